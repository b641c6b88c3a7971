/*
 * Turns the command line into Options in fixed steps, each relying on the ones before.
 * ReadArguments stores values and file names in GivenArguments and marks the rows used, ChooseMode
 * derives the mode from them, and CheckOptionsFitMode refuses options foreign to that mode.
 * ResolveValues then settles values that depend on each other, and one Complete function for the
 * mode checks the file names. A step that fails returns false and ends the parse, and the caller's
 * Options change only on success.
 */
#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "engine/host/settings_from_arguments.h"
#include "engine/settings/setting_table.h"
#include "engine/threads/worker_pool.h"
#include "cli/option_table.h"
#include "cli/picture.h"

namespace {

// The pointer leads into `table`, and ReadArguments works out the row's index from it, so the
// table must not change meanwhile. An empty name finds the row of "--".
const OptionRow* FindOption(const std::vector<OptionRow>& table, const std::string& name) {
    for (const OptionRow& row : table) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

const OptionRow* FindShortOption(const std::vector<OptionRow>& table, char shortName) {
    for (const OptionRow& row : table) {
        if (row.shortName != 0 && row.shortName == shortName) return &row;
    }
    return nullptr;
}

// Reads every argument into `given`, noting in `seen` (by table index) which
// options were given; stops early at --help or --version.
bool ReadArguments(const std::vector<OptionRow>& table, const std::vector<std::string>& arguments,
                   GivenArguments& given, std::vector<bool>& seen, std::string& error) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A file name is "-" by itself, an argument that does not start with a dash, even an empty
        // one, or anything after "--", which is how a file called -x can be named.
        if (given.optionsEnded || argument == "-" || argument.rfind('-', 0) != 0) {
            given.files.push_back(argument);
            continue;
        }
        const bool isLong = argument.rfind("--", 0) == 0;
        std::string name = isLong ? argument.substr(2) : argument;
        std::optional<std::string> inlineValue;
        // Cuts at the first equals sign, and in long options alone: --codec-option=crf=20 gives
        // the name codec-option and the value crf=20. A short option keeps its whole text, so -n=1
        // and joined letters such as -nh are unknown options.
        if (std::size_t equals = name.find('='); isLong && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionRow* row = isLong                  ? FindOption(table, name)
                               : argument.size() == 2 ? FindShortOption(table, argument[1])
                                                      : nullptr;
        if (row == nullptr) {
            error = "unknown option '" + (isLong ? "--" + name : argument) + "'";
            return false;
        }

        std::string value;
        switch (row->value) {
        case ValueKind::None:
            if (inlineValue) {
                error = "option --" + row->name + " takes no value";
                return false;
            }
            break;
        case ValueKind::Required:
            if (inlineValue) {
                value = *inlineValue;
            } else if (index + 1 < arguments.size()) {
                // Takes the next argument whatever it looks like: --stream --quiet hands "--quiet"
                // to TakeStream, which refuses it. Moving the index on keeps the value from being
                // read again as an option or a file name.
                value = arguments[++index];
            } else {
                error = "option --" + row->name + " needs a value";
                return false;
            }
            break;
        case ValueKind::Optional:
            // The next argument is not looked at: in "--name 0" the 0 becomes a file name, so a
            // switch is turned off with --name=0.
            value = inlineValue.value_or("1"); // a switch given alone turns on
            break;
        }
        if (!row->take(value, given, error)) return false;
        seen[static_cast<std::size_t>(row - table.data())] = true;
        if (given.answer) return true;
    }
    return true;
}

// The order decides which option is blamed when several modes are asked for: --join with --raw is
// Join, and --raw is then refused. Help and Version do not come from here, since ParseOptions has
// answered them before.
RunMode ChooseMode(const GivenArguments& given) {
    if (given.join) return RunMode::Join;
    if (given.analyse) return RunMode::Analyse;
    if (given.rawSize) return RunMode::Raw;
    return RunMode::Picture;
}

// Why `row`, given on the command line, has no place in `mode`.
std::string OutOfModeReason(const std::vector<OptionRow>& table, const OptionRow& row,
                            RunMode mode) {
    // One sentence serves for Join, because each row refused there is a setting, --analyse, --raw
    // or a video option.
    if (mode == RunMode::Join) {
        return "--join copies the parts' video as it is; the settings, --raw and the video "
               "options are for making the parts";
    }
    // --join itself always leads to Join mode, so what remains here is --audio-from or
    // --mixed-settings given without it.
    if (row.section == OptionSection::Join) {
        return row.name == "audio-from" ? "--audio-from names the input of --join"
                                        : "--" + row.name + " is for --join";
    }
    if (mode == RunMode::Analyse) {
        switch (row.section) {
        case OptionSection::Settings:
            // Of this section just --config and --preset get here, because --analyse and the
            // single settings carry the Analyse bit.
            return "--analyse chooses the settings itself; it takes no --config or --preset";
        case OptionSection::Raw:
            return "--analyse measures a picture or a video file, not --raw frames";
        case OptionSection::Video:
            return "--analyse writes nothing; of the video options it takes only --stream";
        default:
            if (row.name == "no-overwrite") return "--analyse writes nothing; -n is for filtering";
        }
    }
    if (mode == RunMode::Raw) {
        if (row.section == OptionSection::Video) {
            // No video option fits Raw, so the message can name the whole section and not just the
            // option refused.
            return OptionNames(table, OptionSection::Video) + " are for video files, not --raw";
        }
        if (row.name == "no-overwrite") {
            return "--no-overwrite is for OUT files; --raw writes standard output";
        }
    }
    return "--" + row.name + " does not go with the other options given";
}

// Refuses the first option, in table order, that `mode` does not take.
bool CheckOptionsFitMode(const std::vector<OptionRow>& table, const std::vector<bool>& seen,
                         RunMode mode, std::string& error) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (seen[i] && (table[i].modes & ModeBit(mode)) == 0) {
            error = OutOfModeReason(table, table[i], mode);
            return false;
        }
    }
    return true;
}

// The settings, threads and encoder from options that depend on each other.
bool ResolveValues(const std::vector<OptionRow>& table, const std::vector<bool>& seen,
                   const GivenArguments& given, Options& parsed, std::string& error) {
    // Each gives all eight settings, so pelk takes one of them; the order of
    // the settings is otherwise every front end's.
    if (given.configLine && given.presetName) {
        error = "--config and --preset both give all eight settings; give one of them";
        return false;
    }
    SettingArguments arguments;
    arguments.presetArgument = "--preset";
    arguments.configArgument = "--config";
    arguments.hasPreset = given.presetName.has_value();
    if (given.presetName) arguments.preset = *given.presetName;
    arguments.hasConfig = given.configLine.has_value();
    if (given.configLine) arguments.config = *given.configLine;
    for (int i = 0; i < kConfigFieldCount; ++i) {
        // The optional tells whether a setting was given, so one given as 0 is passed on too.
        if (!given.singleValues[i]) continue;
        arguments.named.given[i] = true;
        arguments.named.value[i] = *given.singleValues[i];
    }
    // parsed.config holds the values from SetDefaultConfig when this is called. autoPreset goes
    // through this call before CompleteRaw reads it and CompleteAnalyse sets it, so the call must
    // stay ahead of both.
    if (!SettingsBeforeMeasure(arguments, parsed.config, parsed.autoPreset, error)) return false;
    parsed.singleSettings = arguments.named;
    if (given.threadCount && !ParseThreadCount(*given.threadCount, parsed.threads, error)) {
        error = "--threads: " + error;
        return false;
    }
    if (parsed.lossless && !parsed.codec.empty()) {
        error = "--lossless and --codec both choose the encoder; give one of them";
        return false;
    }
    // Goes by section, so --stream and --max-pixels count here as much as the encoder options do.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (seen[i] && table[i].section == OptionSection::Video) parsed.videoOptionsGiven = true;
    }
    // A duration counts from the start, whichever came first.
    if (parsed.range.end >= 0) parsed.range.end += parsed.range.start;
    return true;
}

bool CompleteJoin(const GivenArguments& given, Options& parsed, std::string& error) {
    if (!given.audioFrom) {
        error = "--join needs --audio-from IN, the video the parts were cut from";
        return false;
    }
    // One part and OUT are the least. The last name is OUT and those before it are the parts, in
    // the order given: a.mkv b.mkv out.mkv gives the parts a.mkv and b.mkv.
    if (given.files.size() < 2) {
        error = "--join expected PART... and OUT";
        return false;
    }
    parsed.outputPath = given.files.back();
    parsed.partPaths.assign(given.files.begin(), given.files.end() - 1);
    parsed.inputPath = *given.audioFrom;
    return true;
}

bool CompleteAnalyse(const GivenArguments& given, Options& parsed, std::string& error) {
    if (given.files.size() != 1) {
        error = given.files.empty() ? "--analyse expects IN"
                                    : "--analyse expects only IN, got " +
                                          std::to_string(given.files.size()) + " file names";
        return false;
    }
    parsed.inputPath = given.files[0];
    // Set here because --preset is refused with --analyse, so the command line has no other way to
    // ask for the measurement.
    parsed.autoPreset = true;
    return true;
}

bool CompleteRaw(const GivenArguments& given, Options& parsed, std::string& error) {
    if (parsed.autoPreset) {
        error = "--preset auto measures a picture or a video file; for --raw frames, run "
                "pelk --analyse on a picture or clip of them and pass its line to --config";
        return false;
    }
    // A lone "-" counts as a file name in ReadArguments, so it is refused here as well.
    if (!given.files.empty()) {
        error = "--raw reads standard input and writes standard output; unexpected '" +
                given.files.front() + "'";
        return false;
    }
    // rawSize has a value here, since ChooseMode gives Raw only when it is set.
    if (!ParseFrameSize(*given.rawSize, parsed.rawWidth, parsed.rawHeight, error)) {
        error = "--raw: " + error;
        return false;
    }
    return true;
}

bool CompletePicture(const GivenArguments& given, Options& parsed, std::string& error) {
    if (given.files.size() != 2) {
        error = given.files.empty() ? "expected IN and OUT"
                                    : "expected IN and OUT, got " +
                                          std::to_string(given.files.size()) + " file name" +
                                          (given.files.size() == 1 ? "" : "s");
        return false;
    }
    parsed.inputPath = given.files[0];
    parsed.outputPath = given.files[1];
    return true;
}

} // namespace

// The automatic count goes in for the case that PELK_THREADS sets no number. The help of --threads
// shows the result.
int DefaultThreadCount() { return EnvironmentThreadCount(AutoThreadCount()); }

bool ParseThreadCount(std::string_view text, int& threads, std::string& error) {
    // Written in advance, so that each failing return has its reason, and cleared on success. A
    // failure leaves `threads` as it was.
    error = "expected a thread count from 1 to " + std::to_string(kMaxThreads) + ", got '" +
            std::string(text) + "'";
    // Digits only: from_chars alone would take a sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    std::int32_t value = 0;
    auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || stop != text.data() + text.size() || value < 1 ||
        value > kMaxThreads) {
        return false;
    }
    threads = value;
    error.clear();
    return true;
}

bool ParseFrameSize(std::string_view text, int& width, int& height, std::string& error) {
    error = "expected WIDTHxHEIGHT such as 1920x1080, got '" + std::string(text) + "'";
    // A second x lands in the height text and fails the digit check: 64x64x2 splits into "64" and
    // "64x2".
    std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return false;
    std::string_view widthText = text.substr(0, cross);
    std::string_view heightText = text.substr(cross + 1);
    // Digits only: from_chars alone would take a sign or stop early.
    for (std::string_view part : {widthText, heightText}) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
    }
    std::uint64_t parsedWidth = 0;
    std::uint64_t parsedHeight = 0;
    auto [widthEnd, widthFailure] =
        std::from_chars(widthText.data(), widthText.data() + widthText.size(), parsedWidth);
    auto [heightEnd, heightFailure] =
        std::from_chars(heightText.data(), heightText.data() + heightText.size(), parsedHeight);
    // Must be known before the test for zero: on overflow from_chars leaves the number at its
    // initial 0, so 99999999999999999999x2 would otherwise be reported as having a width of 0.
    bool tooLarge = widthFailure == std::errc::result_out_of_range ||
                    heightFailure == std::errc::result_out_of_range ||
                    parsedWidth > static_cast<std::uint64_t>(kMaxPicturePixels) ||
                    parsedHeight > static_cast<std::uint64_t>(kMaxPicturePixels);
    if (!tooLarge && (parsedWidth == 0 || parsedHeight == 0)) {
        error = "width and height must be at least 1, got '" + std::string(text) + "'";
        return false;
    }
    // tooLarge is tested first, so IsAcceptedSize is asked only about sides from 1 to
    // kMaxPicturePixels.
    if (tooLarge || !IsAcceptedSize(static_cast<std::int64_t>(parsedWidth),
                                    static_cast<std::int64_t>(parsedHeight))) {
        error = "size '" + std::string(text) + "' is larger than the " +
                std::to_string(kMaxPicturePixels) + " pixels pelk accepts";
        return false;
    }
    width = static_cast<int>(parsedWidth);
    height = static_cast<int>(parsedHeight);
    error.clear();
    return true;
}

bool ParseOptions(const std::vector<std::string>& arguments, Options& options,
                  std::string& error) {
    const std::vector<OptionRow> table = OptionTable();
    GivenArguments given;
    // The defaults go in before anything is read, since ResolveValues works on a copy of this
    // config.
    SetDefaultConfig(given.options.config);
    std::vector<bool> seen(table.size(), false);
    if (!ReadArguments(table, arguments, given, seen, error)) return false;
    if (given.answer) {
        // Starts from fresh Options, so nothing read before --help, such as --quiet, gets into the
        // answer.
        options = Options{};
        options.mode = *given.answer;
        return true;
    }

    const RunMode mode = ChooseMode(given);
    if (!CheckOptionsFitMode(table, seen, mode, error)) return false;
    // In this copy range.end is still a length, or negative without --duration. ResolveValues
    // makes it an end by adding the start, so it must run just once on the copy.
    Options parsed = given.options;
    if (!ResolveValues(table, seen, given, parsed, error)) return false;
    bool complete = false;
    switch (mode) {
    case RunMode::Join:
        complete = CompleteJoin(given, parsed, error);
        break;
    case RunMode::Analyse:
        complete = CompleteAnalyse(given, parsed, error);
        break;
    case RunMode::Raw:
        complete = CompleteRaw(given, parsed, error);
        break;
    case RunMode::Picture:
    // ChooseMode returns neither Help nor Version; they are listed so that the switch names them
    // too.
    case RunMode::Help:
    case RunMode::Version:
        complete = CompletePicture(given, parsed, error);
        break;
    }
    if (!complete) return false;
    parsed.mode = mode;
    options = parsed;
    return true;
}
