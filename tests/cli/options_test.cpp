/*
 * Runs pelk's command line parser on tables of argument lists and checks the resulting Options,
 * the refusals, the range warnings and the help text. Most tests walk a table and parse each row
 * into a fresh Options, with the joined arguments as the trace for a failure. Others parse several
 * lines into one Options on purpose, which shows that a successful parse replaces what an earlier
 * one left. The last tests walk the program's own option and setting tables, so a new option is
 * checked against its modes and the help without a row being added for it, unless it needs a
 * sample value.
 */
#include "cli/options.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/option_table.h"
#include "engine/settings/setting_table.h"
#include "tests/cli/png_fixture.h"

namespace {

// Joins the arguments with single spaces for failure messages only. Nothing is quoted, so an
// argument that contains spaces, such as a whole Config line, can't be told from several
// arguments.
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

// A command line and the complete filter configuration it must give. All rows name in.png and
// out.png, which the loop checks as well.
struct SettingsRow {
    std::vector<std::string> arguments;
    FilterConfig expected;
};

TEST(PelkOptions, SingleOptionsOverrideTheScriptLineWhateverTheOrder) {
    // Each of the eight values differs from the default (7, 4, 255, 20, 127, 0, 0, 0), so a value
    // that was not taken from the line shows up in the comparison.
    const std::string line = "Config(3, 8, 100, 5, 0, 1, 1, 1)";
    // The first row gives the defaults. A --config line replaces all eight values and single
    // options are then laid over it, even when they come first: `--amount 200` before or after the
    // line gives 3, 8, 100, 5, 200, 1, 1, 1. An option given twice keeps its last value, and a
    // bare --debug or --bypass means 1. Values are stored as given, so detection 50 stays 50
    // although the filter's range ends at 32. The lowest int is written as -2147483647 - 1 because
    // 2147483648 does not fit an int before the minus is applied.
    const SettingsRow rows[] = {
        {{"in.png", "out.png"}, MakeConfig(7, 4, 255, 20, 127, 0, 0, 0)},
        {{"--config", line, "in.png", "out.png"}, MakeConfig(3, 8, 100, 5, 0, 1, 1, 1)},
        {{"--config=" + line, "in.png", "out.png"}, MakeConfig(3, 8, 100, 5, 0, 1, 1, 1)},
        {{"--amount", "200", "--config", line, "in.png", "out.png"},
         MakeConfig(3, 8, 100, 5, 200, 1, 1, 1)},
        {{"--config", line, "--amount", "200", "in.png", "out.png"},
         MakeConfig(3, 8, 100, 5, 200, 1, 1, 1)},
        {{"--debug=0", "--bypass=0", "--allow-larger=0", "--config", line, "in.png", "out.png"},
         MakeConfig(3, 8, 100, 5, 0, 0, 0, 0)},
        {{"--debug", "in.png", "out.png"}, MakeConfig(7, 4, 255, 20, 127, 1, 0, 0)},
        {{"--bypass", "--debug=2", "in.png", "out.png"}, MakeConfig(7, 4, 255, 20, 127, 2, 1, 0)},
        {{"in.png", "--detection", "9", "--smoothing=5", "out.png", "--range", "40",
          "--threshold", "-3", "--amount=255"},
         MakeConfig(9, 5, 40, -3, 255, 0, 0, 0)},
        {{"--amount", "10", "--amount", "20", "in.png", "out.png"},
         MakeConfig(7, 4, 255, 20, 20, 0, 0, 0)},
        {{"--config", "Config(1, 1, 1, 1, 1, 1, 1, 1)", "--config", line, "in.png", "out.png"},
         MakeConfig(3, 8, 100, 5, 0, 1, 1, 1)},
        {{"--detection", "50", "--threshold", "-2147483648", "in.png", "out.png"},
         MakeConfig(50, 4, 255, -2147483647 - 1, 127, 0, 0, 0)},
    };
    for (const SettingsRow& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        Options options;
        std::string error;
        ASSERT_TRUE(ParseOptions(row.arguments, options, error)) << error;
        EXPECT_EQ(options.mode, RunMode::Picture);
        EXPECT_EQ(options.inputPath, "in.png");
        EXPECT_EQ(options.outputPath, "out.png");
        EXPECT_EQ(options.config, row.expected);
    }
}

// The same Options is parsed into again and again, so each call must set the mode itself and not
// keep the one before.
TEST(PelkOptions, NamesFilesAndModes) {
    Options options;
    std::string error;
    // After `--` a name that begins with dashes is a file, and a lone `-` is accepted as a file
    // name, not taken for an option.
    ASSERT_TRUE(ParseOptions({"--", "--odd.png", "-"}, options, error)) << error;
    EXPECT_EQ(options.inputPath, "--odd.png");
    EXPECT_EQ(options.outputPath, "-");

    ASSERT_TRUE(ParseOptions({"--debug", "--raw", "640x480"}, options, error)) << error;
    EXPECT_EQ(options.mode, RunMode::Raw);
    EXPECT_EQ(options.rawWidth, 640);
    EXPECT_EQ(options.rawHeight, 480);
    EXPECT_EQ(options.config.debugMode, 1);

    ASSERT_TRUE(ParseOptions({"--raw=2x3"}, options, error)) << error;
    EXPECT_EQ(options.rawWidth, 2);
    EXPECT_EQ(options.rawHeight, 3);

    // Help answers at once: with only in.png beside it, the line would otherwise be refused for
    // its missing output name.
    for (const char* help : {"--help", "-h"}) {
        ASSERT_TRUE(ParseOptions({"in.png", help}, options, error)) << error;
        EXPECT_EQ(options.mode, RunMode::Help);
    }
    ASSERT_TRUE(ParseOptions({"--version"}, options, error)) << error;
    EXPECT_EQ(options.mode, RunMode::Version);
}

// A command line with the thread count and quiet flag it must give; a count of 0 means that
// --threads was not given, since 0 itself is refused as a value.
struct ThreadsRow {
    std::vector<std::string> arguments;
    int threads;
    bool quiet;
};

TEST(PelkOptions, ThreadCountAndQuiet) {
    // Covers both ends of the range, 1 and 256, leading zeros read as decimal (007 is 7), the last
    // of two counts winning, and both options working with --raw too.
    const ThreadsRow rows[] = {
        {{"in.png", "out.png"}, 0, false},
        {{"--threads", "1", "in.png", "out.png"}, 1, false},
        {{"--threads=256", "in.png", "out.png"}, 256, false},
        {{"--threads", "007", "--quiet", "in.png", "out.png"}, 7, true},
        {{"--threads", "3", "--threads", "5", "in.png", "out.png"}, 5, false},
        {{"--quiet", "--raw", "8x8", "--threads", "64"}, 64, true},
    };
    for (const ThreadsRow& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        Options options;
        std::string error;
        ASSERT_TRUE(ParseOptions(row.arguments, options, error)) << error;
        EXPECT_EQ(options.threads, row.threads);
        EXPECT_EQ(options.quiet, row.quiet);
        // Neither option may leak into the filter settings.
        EXPECT_EQ(options.config, DefaultConfig());
    }
}

// Checks that video options are stored as given, and that a later parse into the same Options
// clears them.
TEST(PelkOptions, VideoOptionsAreKeptForTheVideoFile) {
    Options options;
    std::string error;
    // Only the first `=` after the option's name separates key from value.
    // `--codec-option=x265-params=a=b:c=d` therefore gives the key x265-params and the value
    // a=b:c=d, with its own equals signs kept. Repeated codec options add up in the order given,
    // unlike --amount, where the last one wins.
    ASSERT_TRUE(ParseOptions({"--stream", "2", "--frames=100", "--codec", "libx265",
                              "--codec-option", "crf=20", "--codec-option=x265-params=a=b:c=d",
                              "--detection", "5", "in.mkv", "out.mkv"},
                             options, error))
        << error;
    // A video file has no mode of its own: it is parsed in the same mode as a PNG picture.
    EXPECT_EQ(options.mode, RunMode::Picture);
    EXPECT_EQ(options.stream, 2);
    EXPECT_EQ(options.frames, 100);
    EXPECT_EQ(options.codec, "libx265");
    const std::vector<std::pair<std::string, std::string>> codecOptions = {
        {"crf", "20"}, {"x265-params", "a=b:c=d"}};
    EXPECT_EQ(options.codecOptions, codecOptions);
    EXPECT_FALSE(options.lossless);
    EXPECT_TRUE(options.videoOptionsGiven);
    EXPECT_EQ(options.config.detectionDiameter, 5);

    ASSERT_TRUE(ParseOptions({"--lossless", "in.mkv", "out.mkv"}, options, error)) << error;
    EXPECT_TRUE(options.lossless);
    // The 2 and 100 of the first parse are gone: -1 stands for an option that was not given.
    EXPECT_EQ(options.stream, -1);
    EXPECT_EQ(options.frames, -1);
    ASSERT_TRUE(ParseOptions({"in.mkv", "out.mkv"}, options, error)) << error;
    EXPECT_FALSE(options.videoOptionsGiven);
}

// A command line that must be refused and a piece of text that its error has to contain. A piece
// is enough, so the rest of the wording can change without breaking the row.
struct BadArguments {
    std::vector<std::string> arguments;
    const char* errorPart;
};

TEST(PelkOptions, RefusesBadCommandLinesWithOneLineReasons) {
    // An option that needs a value takes the next argument whatever it looks like, so `--amount
    // --debug` complains about the value '--debug' and not about a missing one. Numbers must be
    // whole and fit an int: 2147483648 is one too many. A thread count takes digits only, so even
    // '+4' and ' 4' are refused. Some rows are valid option by option and fail only in
    // combination, such as --lossless with --codec, or --frames with --raw.
    const BadArguments rows[] = {
        {{}, "expected IN and OUT"},
        {{"in.png"}, "got 1 file name"},
        {{"a.png", "b.png", "c.png"}, "got 3 file names"},
        {{"--bogus", "in.png", "out.png"}, "unknown option '--bogus'"},
        {{"-x", "in.png", "out.png"}, "unknown option '-x'"},
        {{"--Detection", "7", "in.png", "out.png"}, "unknown option '--Detection'"},
        {{"in.png", "out.png", "--amount"}, "--amount needs a value"},
        {{"in.png", "out.png", "--config"}, "--config needs a value"},
        {{"--raw"}, "--raw needs a value"},
        {{"--amount", "lots", "in.png", "out.png"}, "'lots' is not a whole number"},
        {{"--amount", "", "in.png", "out.png"}, "'' is not a whole number"},
        {{"--amount", "1.5", "in.png", "out.png"}, "'1.5'"},
        {{"--amount", "2147483648", "in.png", "out.png"}, "'2147483648'"},
        {{"--amount", "--debug", "in.png", "out.png"}, "'--debug'"},
        {{"--debug=yes", "in.png", "out.png"}, "'yes'"},
        {{"--help=1"}, "takes no value"},
        {{"--config", "Config(1, 2)", "in.png", "out.png"}, "--config: Config takes 8 values"},
        {{"--config", "Config(7, 4, 255, 20, 127, 0, 0, 0x1)", "in.png", "out.png"}, "--config:"},
        {{"--raw", "4x4", "frames.bgr0"}, "unexpected 'frames.bgr0'"},
        {{"--raw", "0x4"}, "--raw: width and height must be at least 1"},
        {{"--raw", "4by4"}, "--raw: expected WIDTHxHEIGHT"},
        {{"--threads", "0", "in.png", "out.png"},
         "--threads: expected a thread count from 1 to 256, got '0'"},
        {{"--threads", "-1", "in.png", "out.png"}, "--threads: expected a thread count"},
        {{"--threads=-1", "in.png", "out.png"}, "got '-1'"},
        {{"--threads", "+4", "in.png", "out.png"}, "got '+4'"},
        {{"--threads", "four", "in.png", "out.png"}, "got 'four'"},
        {{"--threads", "4x", "in.png", "out.png"}, "got '4x'"},
        {{"--threads", " 4", "in.png", "out.png"}, "got ' 4'"},
        {{"--threads=", "in.png", "out.png"}, "got ''"},
        {{"--threads", "257", "in.png", "out.png"}, "from 1 to 256, got '257'"},
        {{"--threads", "99999999999999999999", "in.png", "out.png"}, "got '9999"},
        {{"in.png", "out.png", "--threads"}, "option --threads needs a value"},
        {{"--threads", "--quiet", "in.png", "out.png"}, "got '--quiet'"},
        {{"--quiet=1", "in.png", "out.png"}, "option --quiet takes no value"},
        {{"--threads", "4", "--quiet"}, "expected IN and OUT"},
        {{"--frames", "0", "in.mkv", "out.mkv"}, "--frames: expected a frame count from 1 up"},
        {{"--frames", "-3", "in.mkv", "out.mkv"}, "got '-3'"},
        {{"--stream", "one", "in.mkv", "out.mkv"}, "--stream: expected a stream number"},
        {{"--stream", "2147483648", "in.mkv", "out.mkv"}, "got '2147483648'"},
        {{"--codec-option", "crf", "in.mkv", "out.mkv"}, "expected KEY=VALUE"},
        {{"--codec-option", "=20", "in.mkv", "out.mkv"}, "expected KEY=VALUE"},
        {{"--codec=", "in.mkv", "out.mkv"}, "--codec: expected the name of an FFmpeg encoder"},
        {{"--lossless=1", "in.mkv", "out.mkv"}, "option --lossless takes no value"},
        {{"--lossless", "--codec", "libx264", "in.mkv", "out.mkv"}, "give one of them"},
        {{"--frames", "5", "--raw", "4x4"}, "are for video files, not --raw"},
        {{"--analyse", "--start", "0", "in.mkv"}, "of the video options it takes only --stream"},
        {{"--=1", "in.png", "out.png"}, "option -- takes no value"},
    };
    for (const BadArguments& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        Options options;
        // A marker that shows whether a refused line wrote to the caller's Options. Even a line
        // that fails on its last argument, after valid file names, must leave it as it was.
        options.inputPath = "untouched";
        std::string error;
        EXPECT_FALSE(ParseOptions(row.arguments, options, error));
        EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
        // The reason has to stay on one line, including when it quotes what the user typed.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(options.inputPath, "untouched");
    }
}

// A size text and whether it is accepted. The width and height of refused rows are fillers and are
// not compared.
struct SizeRow {
    const char* text;
    bool accepted;
    int width;
    int height;
};

TEST(PelkOptions, FrameSizesArePositiveBoundedAndDigitsOnly) {
    // The limit is on the product: 67108864 pixels, which is 8192 times 8192, so a single row of
    // that length passes while 8193x8192 does not. The large refused sizes would slip through
    // 32-bit arithmetic: 65536 times 65536 wraps to 0, and 4294967297 wraps to 1, which would look
    // like a valid 1x1. Signs, blanks, a capital X and a third number are refused as well.
    const SizeRow rows[] = {
        {"640x480", true, 640, 480},
        {"1x1", true, 1, 1},
        {"8192x8192", true, 8192, 8192},
        {"67108864x1", true, 67108864, 1},
        {"1x67108864", true, 1, 67108864},
        {"0640x0480", true, 640, 480},
        {"8193x8192", false, 0, 0},
        {"67108865x1", false, 0, 0},
        {"65536x65536", false, 0, 0},
        {"4294967296x1", false, 0, 0},
        {"4294967297x4294967297", false, 0, 0},
        {"99999999999999999999999x1", false, 0, 0},
        {"0x480", false, 0, 0},
        {"640x0", false, 0, 0},
        {"-640x480", false, 0, 0},
        {"+640x480", false, 0, 0},
        {"640x-480", false, 0, 0},
        {"640X480", false, 0, 0},
        {"640*480", false, 0, 0},
        {"640x480x1", false, 0, 0},
        {" 640x480", false, 0, 0},
        {"640x480 ", false, 0, 0},
        {"x480", false, 0, 0},
        {"640x", false, 0, 0},
        {"x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const SizeRow& row : rows) {
        // The quotes make a leading or trailing blank, or the empty text, visible in a failure
        // message.
        SCOPED_TRACE(std::string("'") + row.text + "'");
        // No accepted size can be -1, so the value shows whether ParseFrameSize wrote anything.
        int width = -1;
        int height = -1;
        std::string error;
        EXPECT_EQ(ParseFrameSize(row.text, width, height, error), row.accepted) << error;
        if (row.accepted) {
            EXPECT_EQ(width, row.width);
            EXPECT_EQ(height, row.height);
        } else {
            EXPECT_FALSE(error.empty());
            // A good width must not be stored before the height has been checked: 640x0 has to
            // leave -1 here.
            EXPECT_EQ(width, -1);
        }
    }
}

TEST(PelkOptions, WarnsOnlyAboutValuesTheFilterClamps) {
    EXPECT_TRUE(RangeWarnings(DefaultConfig()).empty());
    // The ends of the ranges themselves, 3, 32, 1 and 0, bring no warning. Nor do a threshold of
    // -900 or odd values for the last three settings, since those are not clamped.
    EXPECT_TRUE(RangeWarnings(MakeConfig(3, 32, 1, -900, 0, 5, -1, 7)).empty());

    // Detection, smoothing, range and amount are each one step outside their range, two below and
    // two above. The warnings come in the order of the settings and name the limit that will be
    // used.
    std::vector<std::string> warnings = RangeWarnings(MakeConfig(2, 33, 0, 20, 256, 0, 0, 0));
    // Stops the test on a wrong count, as the lines below index the vector.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], "detection 2 is outside 3 to 32; the filter uses 3");
    EXPECT_EQ(warnings[1], "smoothing 33 is outside 3 to 32; the filter uses 32");
    EXPECT_EQ(warnings[2], "range 0 is outside 1 to 255; the filter uses 1");
    EXPECT_EQ(warnings[3], "amount 256 is outside 0 to 255; the filter uses 255");
}

// Ties the help to the setting table, then looks for fixed pieces of it and checks the width of
// its lines.
TEST(PelkOptions, HelpDescribesEverySettingOfTheTable) {
    const std::string help = HelpText();
    for (const SettingInfo& setting : settingTable) {
        SCOPED_TRACE(setting.option);
        // The two blanks before the dashes are the indent of the option list, which tells an entry
        // from an option mentioned in the middle of a sentence.
        std::size_t at = help.find(std::string("  --") + setting.option);
        ASSERT_NE(at, std::string::npos);
        // The first words of the setting's help follow on the same line.
        std::string opening = std::string(setting.help).substr(0, 12);
        // The search for the description ends at this line's end, so the text of another setting
        // further down can't satisfy it.
        std::size_t lineEnd = help.find('\n', at);
        EXPECT_NE(help.substr(at, lineEnd - at).find(opening), std::string::npos);
    }
    for (const char* part : {"Usage: pelk [options] IN OUT\n", "pelk [options] IN.png OUT.png\n",
                             "  --frames N ", "  --codec NAME ", "  --lossless ", "130, 143 or 129",
                             "--raw WIDTHxHEIGHT < IN.bgr0 > OUT.bgr0\n", "  --config LINE ",
                             "  --raw WIDTHxHEIGHT ", "  --threads N ", "1 to 256",
                             "  --quiet ", "  --version ", "Exit status: 0 on success", "  -n, --no-overwrite ",
                             "2 for a bad command line", "Examples:\n",
                             "    pelk --raw 1920x1080 |\n",
                             "  ffmpeg -i in.mp4"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    std::size_t lineStart = 0;
    while (lineStart < help.size()) {
        std::size_t lineEnd = help.find('\n', lineStart);
        // The length leaves out the newline, so a line may fill 79 columns and still fit a
        // terminal of 80.
        EXPECT_LE(lineEnd - lineStart, 79u) << help.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}

struct ModeLine {
    RunMode mode;
    std::vector<std::string> arguments; // a complete command line of the mode
};

// Every option of the table is taken in the modes its row names and refused,
// with a one-line reason, in the others.
TEST(PelkOptions, EveryOptionIsTakenInItsModesOnly) {
    // Each line is accepted as it stands, so when an option is put in front and the parse fails,
    // the option is the cause. A line that lacked a file name would be refused for that instead
    // and hide a wrong mode.
    const ModeLine modeLines[] = {
        {RunMode::Picture, {"in.mkv", "out.mkv"}},
        {RunMode::Raw, {"--raw", "4x4"}},
        {RunMode::Join, {"--join", "part.mkv", "out.mkv", "--audio-from", "in.mkv"}},
        {RunMode::Analyse, {"--analyse", "in.mkv"}},
    };
    // A value each option accepts; options that choose the mode, end the
    // options or answer at once are left out.
    const std::pair<const char*, const char*> values[] = {
        {"config", "Config(7, 4, 255, 20, 127, 0, 0, 0)"},
        {"preset", "grain"},
        {"stream", "1"},
        {"frames", "5"},
        {"start", "10"},
        {"duration", "5"},
        {"max-pixels", "100000"},
        {"codec", "libx264"},
        {"codec-option", "crf=20"},
        {"jpeg-quality", "4"},
        {"audio-from", "in.mkv"},
        {"threads", "3"},
    };
    // Going through the program's own table means that each mode mask is compared with what the
    // parser really does.
    for (const OptionRow& row : OptionTable()) {
        // The row with the empty name is the bare `--`, which would turn the rest of the line into
        // file names.
        if (row.name.empty() || row.name == "help" || row.name == "version" ||
            row.name == "raw" || row.name == "join" || row.name == "analyse") {
            continue;
        }
        std::vector<std::string> option = {"--" + row.name};
        // Options whose value is not required are tried bare, which also covers those that may
        // take one.
        if (row.value == ValueKind::Required) {
            auto found = std::find_if(std::begin(values), std::end(values),
                                      [&](const auto& value) { return row.name == value.first; });
            // Filter settings need no entry in `values`: 5 is a whole number, which is what they
            // all take. The lookup gives a negative result for options that are not settings.
            if (FindSettingByOption(row.name.c_str()) >= 0) {
                option.push_back("5");
            } else {
                // A new option that requires a value and is not a setting ends the test here until
                // a sample is added to `values`. The check also has to come before `found` is
                // dereferenced.
                ASSERT_NE(found, std::end(values)) << "no value to try --" << row.name << " with";
                option.push_back(found->second);
            }
        }
        for (const ModeLine& line : modeLines) {
            std::vector<std::string> arguments = option;
            // The option stands before the words that choose the mode, so `--frames 5 --raw 4x4`
            // must be refused although --raw is only met later. The verdict may not depend on the
            // order.
            arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
            SCOPED_TRACE(Joined(arguments));
            Options options;
            std::string error;
            // `modes` is a set of bits, one for each mode, and ModeBit picks the bit of this
            // line's mode.
            const bool taken = (row.modes & ModeBit(line.mode)) != 0;
            EXPECT_EQ(ParseOptions(arguments, options, error), taken) << error;
            if (taken) {
                // An accepted option must not change the mode that the rest of the line chose.
                EXPECT_EQ(options.mode, line.mode);
            } else {
                EXPECT_FALSE(error.empty());
                EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            }
        }
    }
}

// Checks the help against the full option table, short names included, where the earlier help test
// covers the settings.
TEST(PelkOptions, HelpListsEveryOptionOfTheTable) {
    const std::string help = HelpText();
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.name);
        // Rebuilds the entry as the help prints it, for example `  -n, --no-overwrite` for an
        // option with a short name and `  --quiet` for one without.
        const std::string written = row.shortName != 0
                                        ? std::string("  -") + row.shortName + ", --" + row.name
                                        : "  --" + row.name;
        // An option without a value is followed by a blank, so the search can't stop at a longer
        // name that begins the same way. It matters most for the row with the empty name, whose
        // bare `  --` would match the first long option in the list. For the others a value
        // follows, in a form that this test leaves open.
        std::size_t at = help.find(written + (row.value == ValueKind::None ? " " : ""));
        ASSERT_NE(at, std::string::npos);
        // The description starts on the option's line or the one after it.
        std::string opening = row.help.substr(0, row.help.find(' '));
        // Lines are at most 79 characters, so 200 characters from the option reach past the end of
        // the following line.
        EXPECT_NE(help.substr(at, 200).find(opening), std::string::npos);
    }
}

} // namespace
