// The presets: what pelk --preset makes of them, and that the help file and
// the presets guide show exactly the lines of the preset table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "tests/engine/describe_config.h"
#include "tests/cli/png_fixture.h"
#include "cli/options.h"
#include "engine/settings/script_line.h"

namespace {

// Uses EXPECT because googletest's ASSERT macros need a function that returns void. After a failed
// parse the test is marked as failed but still gets a config to compare.
FilterConfig ParsedConfig(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    EXPECT_TRUE(ParseOptions(arguments, options, error)) << error;
    return options.config;
}

// An unknown name fails the test and yields a zeroed config, so callers can go on without a null
// check.
FilterConfig PresetConfig(const char* name) {
    const Preset* preset = FindPreset(name);
    EXPECT_NE(preset, nullptr) << name;
    return preset != nullptr ? preset->config : FilterConfig{};
}

// Tries both spellings, "--preset NAME" and "--preset=NAME", the second with raw input and no file
// names. The whole config must match, so a preset has to set every field.
TEST(PelkPresets, EachNameGivesItsLine) {
    ASSERT_GE(kPresetCount, 3);
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(ParsedConfig({"--preset", preset.name, "in.png", "out.png"}), preset.config);
        EXPECT_EQ(ParsedConfig({std::string("--preset=") + preset.name, "--raw", "4x4"}),
                  preset.config);
    }
    // The loop above takes its names from the table and would not notice a renamed preset. These
    // three names are therefore written out.
    for (const char* name : {"grain", "compression", "dust"}) {
        EXPECT_NE(FindPreset(name), nullptr) << name;
    }
}

struct OverrideRow {
    std::vector<std::string> arguments;
    FilterConfig expected;
};

// A single setting wins whether it stands before or after the preset, so presets can't simply be
// applied in the order of the arguments. A second preset replaces the first completely: the last
// row expects compression's values with amount 9 and nothing left from grain.
TEST(PelkPresets, SingleSettingsOverrideThePresetAndTheLastPresetCounts) {
    FilterConfig grainRange40 = PresetConfig("grain");
    grainRange40.dynamicRange = 40;
    FilterConfig dustDebug = PresetConfig("dust");
    dustDebug.debugMode = 1;
    FilterConfig compressionAmount9 = PresetConfig("compression");
    compressionAmount9.medianAmount = 9;
    const OverrideRow rows[] = {
        {{"--preset", "grain", "--range", "40"}, grainRange40},
        {{"--range", "40", "--preset", "grain"}, grainRange40},
        {{"--preset", "dust", "--debug"}, dustDebug},
        {{"--preset", "grain", "--preset", "compression", "--amount=9"}, compressionAmount9},
    };
    for (const OverrideRow& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        // The file names are added here so that the rows hold just the arguments that matter.
        arguments.insert(arguments.end(), {"in.png", "out.png"});
        std::string text;
        for (const std::string& argument : arguments) text += argument + " ";
        SCOPED_TRACE(text);
        EXPECT_EQ(ParsedConfig(arguments), row.expected);
    }
}

// Names must match exactly: a capital letter, a trailing space or an empty value is refused, and
// so is a settings line given in place of a name. The message has to list every preset, so the
// user can pick one.
TEST(PelkPresets, UnknownNamesAndConfigBesideAPresetAreUsageErrors) {
    const std::vector<std::string> rows[] = {
        {"--preset", "Grain", "in.png", "out.png"},
        {"--preset=", "in.png", "out.png"},
        {"--preset", "grain ", "in.png", "out.png"},
        {"--preset", "Config(7, 4, 255, 20, 127, 0, 0, 0)", "in.png", "out.png"},
    };
    for (const std::vector<std::string>& arguments : rows) {
        SCOPED_TRACE(arguments[0] + " '" + arguments[1] + "'");
        Options options;
        // A marker for the check below: each row also gives "in.png", so a parser that stored
        // arguments before it failed would overwrite it.
        options.inputPath = "untouched";
        std::string error;
        EXPECT_FALSE(ParseOptions(arguments, options, error));
        // rfind with position 0 matches at the start only, so this asks whether the message begins
        // with the text.
        EXPECT_EQ(error.rfind("--preset: unknown preset '", 0), 0u) << error;
        for (const Preset& preset : presetTable) {
            EXPECT_NE(error.find(preset.name), std::string::npos) << error;
        }
        EXPECT_EQ(options.inputPath, "untouched");
    }
    Options options;
    std::string error;
    // As the last argument, --preset has nothing after it to take as its name, which is a
    // different error from an unknown name.
    EXPECT_FALSE(ParseOptions({"in.png", "out.png", "--preset"}, options, error));
    EXPECT_NE(error.find("--preset needs a value"), std::string::npos) << error;
    // Both give every setting, so neither order could say which one is meant.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--config", "Config(3, 8, 100, 5, 0, 1, 1, 1)", "--preset",
                                   "dust", "in.png", "out.png"},
          std::vector<std::string>{"--preset=dust", "--config=Config(3, 8, 100, 5, 0, 1, 1, 1)",
                                   "in.png", "out.png"}}) {
        EXPECT_FALSE(ParseOptions(arguments, options, error));
        EXPECT_NE(error.find("--config and --preset"), std::string::npos) << error;
    }
    EXPECT_NE(HelpText().find(std::string("  --preset NAME ")), std::string::npos);
}

// A preset is a line the dialog can show and a user can save: debug mode
// and bypass off, every number inside what the dialog offers, with "Allow
// larger diameters" on exactly when a diameter needs it.
TEST(PelkPresets, EveryPresetIsALineTheDialogCanShow) {
    std::map<std::string, int> names;
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        // The map creates a count of 0 the first time it sees a name, so a second preset of the
        // same name finds 1 here.
        EXPECT_EQ(names[preset.name]++, 0) << "named twice";
        const FilterConfig& config = preset.config;
        EXPECT_EQ(config.debugMode, 0);
        EXPECT_EQ(config.bypass, 0);
        // Equality is wanted in both directions: diameters 8 and 9 need the flag, while 8 and 8
        // must leave it off.
        const bool larger = config.detectionDiameter > 8 || config.smoothingDiameter > 8;
        EXPECT_EQ(config.allowLarger, larger ? 1 : 0);
        // These are the five numeric settings; the three switches were checked above. One index
        // serves settingTable and ConfigField, so both must keep the same order.
        for (int k = 0; k < 5; ++k) {
            const SettingInfo& setting = settingTable[k];
            const std::int32_t value = ConfigField(config, k);
            EXPECT_GE(value, setting.dialogMin) << setting.option;
            EXPECT_LE(value, config.allowLarger ? setting.dialogMaxLarger : setting.dialogMax)
                << setting.option;
        }
    }
}

// A file that can't be opened gives an empty string and no error. The callers notice because the
// section or the rows they look for are then absent.
std::string ReadTextFile(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The lines of the help file's "Starting points" section, up to the next heading.
std::vector<std::string> StartingPointLines(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream stream(help);
    std::string line;
    std::string previous;
    bool inside = false;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back(); // the file has Windows line ends
        const bool underline = !line.empty() && line.find_first_not_of('-') == std::string::npos;
        if (underline) {
            // The next heading's text was already stored as an ordinary line before its dashes
            // were read, so it has to be taken out again.
            if (inside && !lines.empty()) lines.pop_back(); // the next heading
            if (inside) break;
            inside = previous == "Starting points";
        } else if (inside) {
            lines.push_back(line);
        }
        previous = line;
    }
    return lines;
}

// Checks both directions: every preset must appear with the table's values, and the section may
// not recommend a line that is no preset's.
TEST(PelkPresets, TheHelpFileRecommendsExactlyThePresetLines) {
    const std::vector<std::string> lines = StartingPointLines(ReadTextFile(PELK_HELP_FILE));
    ASSERT_FALSE(lines.empty()) << "no \"Starting points\" section in " << PELK_HELP_FILE;
    // Each starting point names its preset ("... preset \"grain\"") and
    // gives its line on the next line; no other line stands on its own.
    std::map<std::string, FilterConfig> shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find("preset \"");
        // Lines with "pelk --preset" are left out here because they show a command and introduce
        // no settings line.
        if (at != std::string::npos && lines[i].find("pelk --preset") == std::string::npos) {
            // Skips the 8 characters of `preset "`. If that text starts at 20, the name starts at
            // 28, and for "grain" the closing quote at 33 gives a length of 5.
            const std::size_t begin = at + 8;
            const std::string name = lines[i].substr(begin, lines[i].find('"', begin) - begin);
            ASSERT_LT(i + 1, lines.size()) << name;
            FilterConfig config{};
            std::string error;
            EXPECT_TRUE(ParseScriptLine(lines[i + 1], config, error))
                << name << ": " << lines[i + 1] << ": " << error;
            EXPECT_EQ(shown.count(name), 0u) << name << " shown twice";
            shown[name] = config;
            // Steps over the settings line just read; otherwise the next round would report it as
            // belonging to no preset.
            ++i;
        } else {
            // Prose may mention other settings, but a line of its own is a
            // recommendation and must be a preset's.
            const std::size_t text = lines[i].find_first_not_of(' ');
            // The npos test has to come first, because compare() throws for a position past the
            // end, as on a blank line. Indented lines are caught too, since the comparison starts
            // at the first character that is no space.
            EXPECT_FALSE(text != std::string::npos && lines[i].compare(text, 7, "Config(") == 0)
                << "a line that belongs to no preset: " << lines[i];
        }
    }
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        // Must stop the test here: shown[...] below would insert an empty entry for an absent name
        // and so distort the size check at the end.
        ASSERT_EQ(shown.count(preset.name), 1u) << "the help file does not show it";
        EXPECT_EQ(shown[preset.name], preset.config)
            << "the help file shows " << DescribeConfig(shown[preset.name]) << ", the table "
            << DescribeConfig(preset.config);
    }
    // With every preset found above, a larger size means that the help file names a preset the
    // table lacks.
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(kPresetCount));
}

// The guide's table of presets, "| `grain` | `Config(6, 6, ...)` | fine film
// grain, ... |": a row for each preset with its line and what it is for.
TEST(PelkPresets, ThePresetsGuideShowsThePresetLines) {
    std::istringstream guide(ReadTextFile(PELK_PRESETS_GUIDE));
    std::map<std::string, std::pair<FilterConfig, std::string>> shown;
    std::string line;
    while (std::getline(guide, line)) {
        // Takes only rows that start with a backquoted name and have a cell starting with a
        // backquoted settings line, which passes over prose, the header row and its separator.
        if (line.rfind("| `", 0) != 0 || line.find("| `Config(") == std::string::npos) continue;
        std::vector<std::string> cells;
        // Dropping the leading bar keeps the first cell from being empty, so cells 0, 1 and 2 are
        // name, settings line and purpose.
        std::istringstream row(line.substr(1));
        std::string cell;
        while (std::getline(row, cell, '|')) {
            // Trims blanks and backquotes from both ends: in " `grain` " the first kept character
            // is at 2 and the last at 6, giving 5 characters. A cell with nothing else in it gives
            // npos and becomes empty.
            const std::size_t first = cell.find_first_not_of(" `");
            const std::size_t last = cell.find_last_not_of(" `");
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        // Stops before cells[1] and cells[2] are read from a row that is too short.
        ASSERT_GE(cells.size(), 3u) << line;
        FilterConfig config{};
        std::string error;
        EXPECT_TRUE(ParseScriptLine(cells[1], config, error)) << line << ": " << error;
        EXPECT_EQ(shown.count(cells[0]), 0u) << cells[0] << " shown twice";
        shown[cells[0]] = {config, cells[2]};
    }
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        ASSERT_EQ(shown.count(preset.name), 1u) << "no row in " << PELK_PRESETS_GUIDE;
        EXPECT_EQ(shown[preset.name].first, preset.config)
            << "the guide shows " << DescribeConfig(shown[preset.name].first) << ", the table "
            << DescribeConfig(preset.config);
        // Just the beginning has to match, so the guide may add more after the table's own
        // description.
        EXPECT_EQ(shown[preset.name].second.rfind(preset.damage, 0), 0u)
            << "the guide says it is for \"" << shown[preset.name].second << "\", the table \""
            << preset.damage << "\"";
    }
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(kPresetCount)) << "a row for no preset";
}

} // namespace
