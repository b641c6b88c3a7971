// The options of pelk, one row each. The parser, the checks of each mode and
// the help text (and with it the manual page) all read these rows, so an
// option is added in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

enum class ValueKind {
    None,     // --name alone; --name=VALUE is refused
    Required, // --name VALUE or --name=VALUE
    Optional, // --name alone means 1; --name=VALUE gives one
};

// The help text's sections, in the order it shows them. An option refused in
// a mode is refused with the reason its section gives there.
enum class OptionSection {
    Settings, // the filter's eight settings and what chooses them
    Raw,
    Video,
    Join,
    Other,
};

// A set of RunModes, one bit each.
using ModeSet = unsigned;

constexpr ModeSet ModeBit(RunMode mode) { return 1u << static_cast<unsigned>(mode); }

// The arguments as read, before the mode is chosen and the values that
// depend on each other are checked.
struct GivenArguments {
    Options options; // the fields an option sets on its own
    std::optional<std::string> configLine;
    std::optional<std::string> presetName;
    std::optional<std::int32_t> singleValues[kConfigFieldCount];
    std::optional<std::string> rawSize;
    std::optional<std::string> threadCount;
    std::optional<std::string> audioFrom;
    bool analyse = false;
    bool join = false;
    std::optional<RunMode> answer; // --help or --version: that and nothing else
    bool optionsEnded = false;     // after "--" every argument is a file name
    std::vector<std::string> files;
};

// Stores an option's value in `given`; on a bad value returns false with a
// one-line reason.
using TakeOption =
    std::function<bool(const std::string& value, GivenArguments& given, std::string& error)>;

struct OptionRow {
    std::string name;      // after the two dashes; "" for "--", which ends the options
    char shortName;        // the one-letter form after a single dash, or 0
    ValueKind value;
    std::string valueName; // the value in the help, such as N or LINE
    ModeSet modes;         // the modes that take the option
    OptionSection section;
    TakeOption take;
    std::string help;      // the help text's description, one paragraph
};

// Every option in the order the help text lists them.
std::vector<OptionRow> OptionTable();

// "--stream, --frames ... and --lossless": the options of `section`.
std::string OptionNames(const std::vector<OptionRow>& table, OptionSection section);
