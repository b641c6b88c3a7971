// The built pelk.so through its frei0r entry points, against the engine
// linked into this test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis/auto_settings.h"
#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/filter/frame_filter.h"
#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "engine/filter/work_tables.h"
#include "engine/threads/worker_pool.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/process_threads.h"
#include "tests/engine/test_frames.h"
#include "tests/frei0r/plugin_library.h"
#include "tests/frei0r/rgba_frames.h"

namespace {

// The parameters as the plugin documents them: name, type, the integer
// range 0.0 and 1.0 stand for, and the filter's default.
struct ExpectedParameter {
    const char* name;
    int type;
    // DoubleFor divides by maximum minus minimum, so every row needs a maximum above its minimum.
    // The bounds themselves are legal values: 0.0 selects minimum and 1.0 selects maximum.
    int minimum;
    int maximum;
    int defaultValue;
};

// A row's position is the parameter's frei0r index and also the index given to ConfigField and
// settingTable, so the order matters. Some tests use the numbers directly: 2 for range, 4 for
// amount, 5 for debug.
constexpr ExpectedParameter expectedParameters[] = {
    {"detection", F0R_PARAM_DOUBLE, 3, 32, 7},   {"smoothing", F0R_PARAM_DOUBLE, 3, 32, 4},
    {"range", F0R_PARAM_DOUBLE, 1, 255, 255},    {"threshold", F0R_PARAM_DOUBLE, 0, 255, 20},
    {"amount", F0R_PARAM_DOUBLE, 0, 255, 127},   {"debug", F0R_PARAM_BOOL, 0, 1, 0},
    {"bypass", F0R_PARAM_BOOL, 0, 1, 0},
};
// Has to equal the number of rows above, since the loops index the table with it. The settings
// take indexes 0 to 6, which puts the preset at 7.
constexpr int kParameterCount = 7;
// After the settings, the string naming a preset.
constexpr int kPresetParameter = 7;
// The seven settings and the preset. It is also the first index past the list, which the test of
// outside indexes uses.
constexpr int kPluginParameterCount = 8;

// Linear: detection 7 in 3..32 becomes (7 - 3) / (32 - 3) = 4/29, about 0.1379, and a switch stays
// exactly 0 or 1. The tests compare the result with EXPECT_EQ, so the plugin has to give back an
// equal double, not merely a near one.
double DoubleFor(const ExpectedParameter& parameter, int value) {
    return static_cast<double>(value - parameter.minimum) /
           static_cast<double>(parameter.maximum - parameter.minimum);
}

// The frei0r values of the first seven settings of `config`.
std::vector<double> DoublesFor(const FilterConfig& config) {
    std::vector<double> values;
    for (int k = 0; k < kParameterCount; ++k) {
        // Only the settings a host can give are read; the last member of FilterConfig has no
        // frei0r parameter and is skipped.
        values.push_back(DoubleFor(expectedParameters[k], ConfigField(config, k)));
    }
    return values;
}

// Takes the seven settings in parameter order and leaves the eighth member at 0, the one a host
// has no parameter for.
FilterConfig MakeConfig(int detection, int smoothing, int range, int threshold, int amount,
                        int debug, int bypass) {
    return FilterConfig{detection, smoothing, range, threshold, amount, debug, bypass, 0};
}

// A host's frame for `image`: the picture's unused top byte becomes alpha.
std::vector<std::uint32_t> RgbaFrame(const Image& image) {
    std::vector<std::uint32_t> frame;
    for (std::uint32_t pixel : image.pixels) {
        // The picture holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. For example
        // 0x80FF4020 gives red 0xFF, green 0x40, blue 0x20 and alpha 0x80. The casts to eight bits
        // drop whatever lies above each channel.
        frame.push_back(RgbaWord(Rgba{static_cast<std::uint8_t>(pixel >> 16),
                                      static_cast<std::uint8_t>(pixel >> 8),
                                      static_cast<std::uint8_t>(pixel),
                                      static_cast<std::uint8_t>(pixel >> 24)}));
    }
    return frame;
}

// What the engine makes of `image`, read as it stands, top bytes and all.
std::vector<std::uint32_t> EngineOutput(const Image& image, const FilterConfig& config) {
    // The copy yields a non-const pointer for the view and leaves the caller's image as it was, so
    // one image can serve many configurations.
    Image source = image;
    std::vector<std::uint32_t> output(image.pixels.size());
    FilterFrame(MakeFrameView(source.pixels.data(), image.width, image.height),
                MakeFrameView(output.data(), image.width, image.height), config);
    return output;
}

// One opened library, initialised once, serves the whole suite, while the work tables of the
// engine linked into this test are built and released around each test. The helpers are static, so
// the deleter and the lambdas run on other threads reach the plugin without a fixture object.
// Instances are locals of the tests and so are gone before the library is closed.
class Frei0rPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(OpenPluginLibrary(PELK_FREI0R_PLUGIN, plugin, error)) << error;
        // frei0r's init reports success with 1, unlike BuildWorkTables below, where 0 means
        // success.
        ASSERT_EQ(plugin.init(), 1);
    }
    static void TearDownTestSuite() {
        // Without a handle there is no deinit to call and nothing to close.
        if (plugin.handle == nullptr) return;
        plugin.deinit();
        ClosePluginLibrary(plugin);
    }
    void SetUp() override {
        // A failed assertion in the suite's set-up does not by itself keep the tests from running,
        // so each one checks for the library before calling through its pointers.
        ASSERT_NE(plugin.handle, nullptr);
        // These are the tables of the engine in this test program, which EngineOutput compares
        // against. They say nothing about the plugin's tables, whose life follows its instances.
        ASSERT_EQ(BuildWorkTables(), 0);
    }
    void TearDown() override { ReleaseWorkTables(); }

    // f0r_instance_t is a plain void pointer, so unique_ptr needs to be told how to end one. It
    // does not call the deleter for null, so a refused construct never reaches f0r_destruct.
    struct Destruct {
        void operator()(void* instance) const { plugin.destruct(instance); }
    };
    using Instance = std::unique_ptr<void, Destruct>;

    // Holds null when the plugin refuses the size, so callers check before use. The casts would
    // turn a negative size into a huge one, hence sizes here are zero or more.
    static Instance Construct(int width, int height) {
        return Instance(plugin.construct(static_cast<unsigned>(width),
                                         static_cast<unsigned>(height)));
    }
    static void Set(const Instance& instance, int index, double value) {
        // frei0r hands over parameters by address, and both its number and its switch types are
        // doubles, so one helper serves all seven settings.
        plugin.setParamValue(instance.get(), &value, index);
    }
    static void SetPreset(const Instance& instance, const char* name) {
        char* text = const_cast<char*>(name); // frei0r's string type is not const
        // A string parameter is passed as the address of a char pointer. With a null name the
        // plugin therefore still gets a valid address, and finds a null pointer there.
        plugin.setParamValue(instance.get(), &text, kPresetParameter);
    }
    static std::string GetPreset(const Instance& instance) {
        char* text = nullptr;
        plugin.getParamValue(instance.get(), &text, kPresetParameter);
        // The text is copied into a std::string at once, so later calls to the plugin cannot
        // change a result already taken. Null is replaced because a std::string must not be built
        // from it.
        return text != nullptr ? text : "(null)";
    }
    static double Get(const Instance& instance, int index) {
        // Lies outside 0..1, so no parameter can have it as its value. If the plugin writes
        // nothing, this number comes back, and the test of outside indexes relies on that.
        double value = -12345.0;
        plugin.getParamValue(instance.get(), &value, index);
        return value;
    }
    static void SetAll(const Instance& instance, const FilterConfig& config) {
        const std::vector<double> values = DoublesFor(config);
        // Runs in index order and leaves the preset alone. Called after a preset, it overrides
        // that preset's numbers and both switches.
        for (int k = 0; k < kParameterCount; ++k) Set(instance, k, values[k]);
    }
    // Filters `image` with a fresh instance as a host would and checks colours
    // against the engine and alpha against the input.
    static void ExpectSameAsEngine(const Image& image, const FilterConfig& config) {
        Instance instance = Construct(image.width, image.height);
        ASSERT_NE(instance, nullptr);
        SetAll(instance, config);
        const std::vector<std::uint32_t> input = RgbaFrame(image);
        // Filled with a marker so that pixels the plugin fails to write do not pass for black
        // ones.
        std::vector<std::uint32_t> output(input.size(), 0xdeadbeefu);
        plugin.update(instance.get(), 0.0, input.data(), output.data());
        const std::vector<std::uint32_t> expected = EngineOutput(image, config);
        // An empty string means that no pixel differs. Otherwise the text tells of the first
        // difference and becomes the failure message.
        EXPECT_EQ(FirstColourDifference(output.data(), expected.data(), output.size(),
                                        image.width), "");
        // Alpha is held against the input and not against the engine's output, because the filter
        // has to hand the host's alpha through unchanged.
        EXPECT_EQ(FirstAlphaDifference(output.data(), input.data(), output.size(), image.width),
                  "");
    }

    // Static because the suite-wide set-up and the stateless deleter both use it.
    static PluginLibrary plugin;
};

PluginLibrary Frei0rPlugin::plugin;

TEST_F(Frei0rPlugin, DescribesItselfAsAnRgbaFilterWithEightParameters) {
    f0r_plugin_info_t info{};
    plugin.getPluginInfo(&info);
    EXPECT_STREQ(info.name, "pelk");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, PELK_VERSION_MAJOR);
    EXPECT_EQ(info.minor_version, PELK_VERSION_MINOR);
    EXPECT_EQ(info.num_params, kPluginParameterCount);
    // Asserted first, since the next line builds a std::string from the pointer, which must not be
    // null. The same holds for the explanation.
    ASSERT_NE(info.author, nullptr);
    EXPECT_NE(std::string(info.author), "");
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_NE(std::string(info.explanation), "");
}

TEST_F(Frei0rPlugin, NamesEachParameterWithItsTypeAndTheSettingsHelp) {
    for (int k = 0; k < kParameterCount; ++k) {
        SCOPED_TRACE(expectedParameters[k].name);
        f0r_param_info_t info{};
        plugin.getParamInfo(&info, k);
        EXPECT_STREQ(info.name, expectedParameters[k].name);
        EXPECT_EQ(info.type, expectedParameters[k].type);
        // The help text comes from the engine's own table at the same index, so this also fails if
        // the plugin lists its settings in another order.
        EXPECT_STREQ(info.explanation, settingTable[k].help);
    }
    f0r_param_info_t info{};
    plugin.getParamInfo(&info, kPresetParameter);
    EXPECT_STREQ(info.name, "preset");
    EXPECT_EQ(info.type, F0R_PARAM_STRING);
    ASSERT_NE(info.explanation, nullptr);
    // A preset added to the table has to turn up in the explanation too, because that text is
    // where a host's user learns which names are accepted.
    for (const Preset& preset : presetTable) {
        EXPECT_NE(std::string(info.explanation).find(preset.name), std::string::npos);
    }
}

TEST_F(Frei0rPlugin, ExportsTheFrei0rEntryPointsAndNothingElse) {
    // -D lists the dynamic symbols, the ones a host can find by name, and --defined-only drops
    // those the library merely imports.
    const std::string command = std::string("nm -D --defined-only ") + PELK_FREI0R_PLUGIN;
    FILE* listing = popen(command.c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        char kind = 0;
        char name[400] = {};
        // A line such as "0000000000001139 T f0r_init" gives kind T and name f0r_init. The address
        // is skipped by %*s, which does not count towards the result, so a full line yields 2. The
        // width 399 leaves room for the terminator in name.
        if (std::sscanf(line, "%*s %c %399s", &kind, name) == 2) exported.insert(name);
    }
    // popen succeeds even if the shell cannot find nm. The exit status shows that, and keeps an
    // empty listing from being taken for the library's exports.
    ASSERT_EQ(pclose(listing), 0);
    const std::set<std::string> expected = {
        "f0r_init",           "f0r_deinit",         "f0r_get_plugin_info",
        "f0r_get_param_info", "f0r_construct",      "f0r_destruct",
        "f0r_set_param_value", "f0r_get_param_value", "f0r_update",
        "f0r_update2"};
    // Equality works both ways: a missing entry point fails, and so does an engine symbol left
    // visible, which could clash with one of the host's.
    EXPECT_EQ(exported, expected);
}

TEST_F(Frei0rPlugin, StartsWithTheFiltersDefaults) {
    Instance instance = Construct(8, 8);
    ASSERT_NE(instance, nullptr);
    for (int k = 0; k < kParameterCount; ++k) {
        const ExpectedParameter& parameter = expectedParameters[k];
        SCOPED_TRACE(parameter.name);
        // Threshold, for example, has to read 20/255 before the host has set anything.
        EXPECT_EQ(Get(instance, k), DoubleFor(parameter, parameter.defaultValue));
    }
}

// Every integer's double, given as it stands or printed with nine digits as
// an ffmpeg command line carries it, selects that integer again; halfway
// between two doubles the value rounds to the nearer.
TEST_F(Frei0rPlugin, EveryValueOfEachRangeMapsOntoItselfAndRoundsToNearest) {
    Instance instance = Construct(4, 4);
    ASSERT_NE(instance, nullptr);
    for (int k = 0; k < kParameterCount; ++k) {
        const ExpectedParameter& parameter = expectedParameters[k];
        const double span = parameter.maximum - parameter.minimum;
        for (int value = parameter.minimum; value <= parameter.maximum; ++value) {
            SCOPED_TRACE(std::string(parameter.name) + " = " + std::to_string(value));
            const double exact = DoubleFor(parameter, value);
            Set(instance, k, exact);
            EXPECT_EQ(Get(instance, k), exact);
            char printed[32];
            // Detection 7 is printed as 0.137931034. Times 29 that is 3.999999986, which has to
            // round to 4 and so to 7 again; cutting off the fraction would give 6. Reading must
            // then return the exact 4/29, so the plugin has to answer from the integer it keeps
            // and not from the double it was given.
            std::snprintf(printed, sizeof printed, "%.9g", exact);
            Set(instance, k, std::strtod(printed, nullptr));
            EXPECT_EQ(Get(instance, k), exact);
            // A switch has no values between its two; where it flips is tried with 0.49 and 0.5 in
            // the clamping test.
            if (parameter.type != F0R_PARAM_DOUBLE) continue;
            // For detection 7 this is 4.45/29, about 0.1534, which rounds down to 4 and stays 7.
            // At the maximum the value exceeds 1.0, so there it is clamping that gives the right
            // answer.
            Set(instance, k, (value - parameter.minimum + 0.45) / span);
            EXPECT_EQ(Get(instance, k), exact);
            // For detection 7 the value below is 3.55/29, about 0.1224, which rounds up to 4. At
            // the minimum there is no lower neighbour to round away from, and values below 0.0
            // have their own test.
            if (value > parameter.minimum) {
                Set(instance, k, (value - parameter.minimum - 0.45) / span);
                EXPECT_EQ(Get(instance, k), exact);
            }
        }
    }
}

TEST_F(Frei0rPlugin, ClampsValuesOutsideZeroToOneAndTakesTheDefaultForNaN) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double given;
        const char* expect;  // "min", "max" or "default"
    };
    // The infinities and 1e300 have to be clamped before any conversion to int, because converting
    // a double that does not fit is undefined. NaN compares false with everything, so it needs a
    // branch of its own.
    const Case numberCases[] = {{-0.01, "min"}, {-infinity, "min"}, {-0.0, "min"},
                                {1.01, "max"},  {infinity, "max"},  {1e300, "max"},
                                {nan, "default"}};
    // A switch is on from 0.5 upwards, that value included; everything below is off.
    const Case switchCases[] = {{0.49, "min"}, {-5.0, "min"},  {-infinity, "min"},
                                {0.5, "max"},  {7.0, "max"},   {infinity, "max"},
                                {nan, "default"}};
    Instance instance = Construct(4, 4);
    ASSERT_NE(instance, nullptr);
    for (int k = 0; k < kParameterCount; ++k) {
        const ExpectedParameter& parameter = expectedParameters[k];
        const bool isSwitch = parameter.type == F0R_PARAM_BOOL;
        // Both lists have seven cases. The conditional yields an array the loop can walk only
        // while their lengths are equal; with different lengths both would decay to pointers and
        // the loop would not compile.
        for (const Case& c : isSwitch ? switchCases : numberCases) {
            SCOPED_TRACE(std::string(parameter.name) + " given " + std::to_string(c.given));
            // Start away from the default so that taking it shows.
            Set(instance, k, DoubleFor(parameter, parameter.defaultValue) > 0.5 ? 0.0 : 1.0);
            Set(instance, k, c.given);
            const std::string expect = c.expect;
            // Turns the word into an integer of this parameter's own range, so that one list of
            // cases serves parameters with different limits.
            const int value = expect == "min"   ? parameter.minimum
                              : expect == "max" ? parameter.maximum
                                                : parameter.defaultValue;
            EXPECT_EQ(Get(instance, k), DoubleFor(parameter, value));
        }
    }
}

TEST_F(Frei0rPlugin, IgnoresParameterIndexesOutsideTheList) {
    Instance instance = Construct(4, 4);
    ASSERT_NE(instance, nullptr);
    // One below the list, the first two above it and one far beyond; index 7 is the preset and
    // still valid.
    for (int index : {-1, kPluginParameterCount, kPluginParameterCount + 1, 1000}) {
        SCOPED_TRACE(index);
        // Setting returns nothing, so a value that lands on some parameter by mistake shows only
        // in the check of all settings at the end.
        Set(instance, index, 0.0);
        // The marker from Get survives only if the plugin leaves the caller's variable alone.
        EXPECT_EQ(Get(instance, index), -12345.0);
        f0r_param_info_t info{"untouched", -7, nullptr};
        plugin.getParamInfo(&info, index);
        EXPECT_STREQ(info.name, "untouched");
    }
    for (int k = 0; k < kParameterCount; ++k) {
        EXPECT_EQ(Get(instance, k),
                  DoubleFor(expectedParameters[k], expectedParameters[k].defaultValue));
    }
}

TEST_F(Frei0rPlugin, RefusesFramesWithoutPixels) {
    for (auto size : {std::pair{0, 0}, std::pair{0, 16}, std::pair{16, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        // Either side being zero is enough for refusal. An instance built in spite of that is
        // still destructed, as the temporary owns it.
        EXPECT_EQ(Construct(size.first, size.second), nullptr);
    }
}

// Other tests pick rows by number: 0 for the defaults, 2 for false colours, 4 for bypass, 8 for
// the last row, and k % 4 or k % 9 for a mixture. Keep the order, and change the 9 when the number
// of rows changes.
const FilterConfig filterCases[] = {
    MakeConfig(7, 4, 255, 20, 127, 0, 0),    // the defaults
    MakeConfig(7, 4, 255, 20, 127, 1, 0),    // their false colours
    MakeConfig(5, 12, 60, 0, 255, 1, 0),     // false colours of kept, mean and median
    MakeConfig(5, 12, 60, 40, 64, 0, 0),
    MakeConfig(7, 4, 255, 20, 127, 0, 1),    // bypass
    MakeConfig(16, 9, 100, 10, 200, 1, 1),   // bypass wins over debug
    MakeConfig(3, 3, 1, 0, 0, 0, 0),         // every range at its lower end
    MakeConfig(32, 32, 255, 255, 255, 0, 0), // and at its upper end
    MakeConfig(16, 9, 100, 10, 200, 0, 0),
};

// Width first, then height, so {1, 40} is a single column and {40, 1} a single row. With the
// single pixel they cover frames narrower or lower than the smallest detection value of 3.
const std::pair<int, int> frameSizes[] = {{1, 1}, {2, 3}, {37, 23}, {64, 48}, {1, 40}, {40, 1}};

TEST_F(Frei0rPlugin, FiltersColoursExactlyAsTheEngineAndKeepsAlpha) {
    std::uint32_t seed = 1;
    for (auto [width, height] : frameSizes) {
        // Each size gets a picture from its own seed, 1 to 6, and all nine configurations filter
        // that same picture.
        const Image image = NoisyImage(width, height, seed++);
        for (const FilterConfig& config : filterCases) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " +
                         DescribeConfig(config));
            ExpectSameAsEngine(image, config);
        }
    }
}

// A preset sets the five numbers over whatever the host gave before, keeps
// the switches, and numbers given after it override it, as in pelk.
TEST_F(Frei0rPlugin, APresetNameSetsTheFiveNumbersAndFiltersAsItsLine) {
    const Image image = NoisyImage(37, 23, 5);
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        Instance instance = Construct(image.width, image.height);
        ASSERT_NE(instance, nullptr);
        // No preset counts as chosen until the host names one, even though the numbers start at
        // the defaults.
        EXPECT_EQ(GetPreset(instance), "");
        // Puts the five numbers at one end or the other of their ranges and turns debug on, so
        // that numbers left unset by the preset and a switch changed by it both show up.
        SetAll(instance, MakeConfig(32, 32, 1, 255, 0, 1, 0));
        SetPreset(instance, preset.name);
        EXPECT_EQ(GetPreset(instance), preset.name);
        FilterConfig expected = preset.config;
        // The switch given before the name has to survive it. Bypass was given as 0 and is
        // compared with the preset's own value, so this also expects presets to carry bypass 0.
        expected.debugMode = 1;
        for (int k = 0; k < kParameterCount; ++k) {
            EXPECT_EQ(Get(instance, k), DoubleFor(expectedParameters[k], ConfigField(expected, k)))
                << expectedParameters[k].name;
        }
        Set(instance, 5, 0.0);
        // Given after the name, the range replaces the preset's: 200 in 1..255 is 199/254, about
        // 0.7835. The debug switch just above is turned off in the same way.
        Set(instance, 2, DoubleFor(expectedParameters[2], 200));
        expected.debugMode = 0;
        expected.dynamicRange = 200;
        const std::vector<std::uint32_t> input = RgbaFrame(image);
        std::vector<std::uint32_t> output(input.size());
        plugin.update(instance.get(), 0.0, input.data(), output.data());
        // The vector returned by EngineOutput is a temporary. It lives until the comparison has
        // returned, so taking its data here is sound, but the pointer must not be kept.
        EXPECT_EQ(FirstColourDifference(output.data(), EngineOutput(image, expected).data(),
                                        output.size(), image.width), "");
    }
}

// "auto" measures the first frame after it and keeps what it chose for the
// rest of the clip, even when the host gives the name again; numbers the
// host gives after it stay, as after any preset.
TEST_F(Frei0rPlugin, AutoChoosesTheNumbersFromTheFirstFrameAndKeepsThem) {
    // Both pictures have the same size, because an instance keeps the size it was constructed
    // with.
    const Image grainy = NoisyImage(64, 48, 3);
    const Image flat = MakeImage(64, 48, 0xFF808080u);
    Image viewed = grainy;
    // The engine measures the very picture the plugin will see first, so the two have to arrive at
    // the same numbers.
    FilterConfig expected =
        AutoSettings(EstimateNoise(MakeFrameView(viewed.pixels.data(), 64, 48)));
    // Only the five numbers are chosen by measuring. The switches stay as the host left them, here
    // at their defaults of 0.
    expected.debugMode = 0;
    expected.bypass = 0;
    expected.allowLarger = 0;
    // An amount of 0 would mean the picture gave "auto" nothing to do, and the checks below would
    // prove little.
    ASSERT_NE(expected.medianAmount, 0) << "the grainy frame measured as clean";
    auto updateWith = [](const Instance& instance, const Image& image) {
        const std::vector<std::uint32_t> input = RgbaFrame(image);
        std::vector<std::uint32_t> output(input.size());
        plugin.update(instance.get(), 0.0, input.data(), output.data());
        return output;
    };
    // Reads indexes 0 to 4 only, the settings a preset governs, and leaves out the two switches.
    auto numbers = [](const Instance& instance) {
        std::vector<double> values;
        for (int k = 0; k < 5; ++k) values.push_back(Get(instance, k));
        return values;
    };

    Instance instance = Construct(64, 48);
    ASSERT_NE(instance, nullptr);
    const std::vector<double> before = numbers(instance);
    SetPreset(instance, "auto");
    EXPECT_EQ(GetPreset(instance), "auto");
    // Naming "auto" only marks the choice as pending. There is no picture to measure yet, so the
    // numbers stay at the defaults until the first update.
    EXPECT_EQ(numbers(instance), before) << "measured before any frame";
    // The measured numbers have to apply to this very frame, not just from the next one on.
    const std::vector<std::uint32_t> first = updateWith(instance, grainy);
    EXPECT_EQ(FirstColourDifference(first.data(), EngineOutput(grainy, expected).data(),
                                    first.size(), 64), "");
    const std::vector<double> chosen = numbers(instance);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(chosen[static_cast<std::size_t>(k)],
                  DoubleFor(expectedParameters[k], ConfigField(expected, k)))
            << expectedParameters[k].name;
    }
    // A clean frame next, and the name again: the same numbers, also over
    // numbers the host gives again before it, as MLT does on every frame.
    updateWith(instance, flat);
    SetAll(instance, MakeConfig(3, 3, 9, 9, 9, 0, 0));
    // If the name started a new measurement, the next update would measure the flat frame. Instead
    // it has to put back the numbers chosen earlier, over those SetAll has just written.
    SetPreset(instance, "auto");
    updateWith(instance, flat);
    EXPECT_EQ(numbers(instance), chosen);
    const std::vector<std::uint32_t> later = updateWith(instance, grainy);
    // Compares whole words, alpha included: the same picture has to give the same frame after two
    // flat ones and a change of numbers in between.
    EXPECT_TRUE(later == first);

    Instance ranged = Construct(64, 48);
    SetPreset(ranged, "auto");
    // Given between the name and the first frame, while the measurement is still pending. When the
    // frame arrives, range has to stay 200 and the other four take the measured values.
    Set(ranged, 2, DoubleFor(expectedParameters[2], 200));
    updateWith(ranged, grainy);
    FilterConfig rangedExpected = expected;
    rangedExpected.dynamicRange = 200;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(Get(ranged, k), DoubleFor(expectedParameters[k], ConfigField(rangedExpected, k)))
            << expectedParameters[k].name;
    }
}

TEST_F(Frei0rPlugin, EmptyUnknownOrMissingPresetNamesChangeNothing) {
    Instance instance = Construct(4, 4);
    ASSERT_NE(instance, nullptr);
    SetPreset(instance, "dust");
    // Makes the state differ from a fresh instance's in two ways, a preset name and a number given
    // after it, and both have to survive the names below.
    Set(instance, 4, DoubleFor(expectedParameters[4], 9));
    // The lambda is called on the spot, so the recorded values can be const.
    const std::vector<double> before = [&] {
        std::vector<double> values;
        for (int k = 0; k < kParameterCount; ++k) values.push_back(Get(instance, k));
        return values;
    }();
    // Names have to match to the letter: a capital, a trailing space or a whole configuration line
    // is no preset. The cast gives null the type of the other entries, without which the list's
    // element type could not be deduced.
    for (const char* name : {"", "Dust", "grain ", "Config(7, 4, 255, 20, 127, 0, 0, 0)",
                             static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name != nullptr ? std::string("'") + name + "'" : "null");
        SetPreset(instance, name);
        // A refused name must not be stored either, so the last accepted one is still reported.
        EXPECT_EQ(GetPreset(instance), "dust");
        for (int k = 0; k < kParameterCount; ++k) EXPECT_EQ(Get(instance, k), before[k]);
    }
}

// Red and blue swapped in the picture: the colours must still follow the
// engine, whose false colours do not treat red and blue alike.
TEST_F(Frei0rPlugin, KeepsRedAndBlueApartInTheFalseColours) {
    Image image = NoisyImage(29, 17, 99);
    for (std::uint32_t& pixel : image.pixels) {
        // Alpha and green stay in place while red moves down and blue moves up: 0x80112233 becomes
        // 0x80332211. The shifts bind tighter than &, and & tighter than |, so the unparenthesised
        // shift is masked after it is done.
        pixel = (pixel & 0xff00ff00u) | (pixel >> 16 & 0xffu) | (pixel & 0xffu) << 16;
    }
    // Both have debug on, with different detection, smoothing and range, so the false colours are
    // compared for two sets of numbers.
    for (const FilterConfig& config : {MakeConfig(5, 12, 60, 0, 255, 1, 0),
                                       MakeConfig(9, 6, 200, 30, 100, 1, 0)}) {
        SCOPED_TRACE(DescribeConfig(config));
        ExpectSameAsEngine(image, config);
    }
}

TEST_F(Frei0rPlugin, FiltersInPlaceAndThroughUpdate2AsThroughUpdate) {
    for (auto [width, height] : {std::pair{1, 1}, std::pair{37, 23}}) {
        const Image image = NoisyImage(width, height, 7);
        for (const FilterConfig& config : {filterCases[0], filterCases[2], filterCases[4]}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " +
                         DescribeConfig(config));
            Instance instance = Construct(width, height);
            ASSERT_NE(instance, nullptr);
            SetAll(instance, config);
            const std::vector<std::uint32_t> input = RgbaFrame(image);
            std::vector<std::uint32_t> separate(input.size());
            plugin.update(instance.get(), 0.0, input.data(), separate.data());
            // Input and output are now the same memory. The filter must not read a pixel it has
            // already replaced, or the result drifts from the separate one.
            std::vector<std::uint32_t> inPlace = input;
            plugin.update(instance.get(), 0.5, inPlace.data(), inPlace.data());
            // Whole words are compared, so alpha has to survive filtering in place as well.
            EXPECT_EQ(inPlace, separate);
            std::vector<std::uint32_t> second(input.size());
            // A filter has one input, so the second and third frames are null and must not be
            // read. The time also differs among the three calls, which shows that the picture does
            // not depend on it.
            plugin.update2(instance.get(), 1.0, input.data(), nullptr, nullptr, second.data());
            EXPECT_EQ(second, separate);
        }
    }
}

// Instances of different sizes and settings, used in turn, each filter as
// if alone, also after one of them is gone; the shared tables outlive any
// one instance and come back after the last is gone.
TEST_F(Frei0rPlugin, InstancesKeepTheirOwnSizesAndSettings) {
    // Owns its instance, so a Use can be moved but not copied, and removing one from the vector
    // destructs its instance.
    struct Use {
        int width, height;
        FilterConfig config;
        Instance instance;
    };
    // The vector is local to the round, so every instance of the first round is gone before the
    // second begins. The second then starts with the plugin's shared tables released.
    for (int round = 0; round < 2; ++round) {
        std::vector<Use> uses;
        uses.push_back({31, 9, filterCases[0], nullptr});
        uses.push_back({5, 44, filterCases[2], nullptr});
        uses.push_back({64, 48, filterCases[8], nullptr});
        for (Use& use : uses) {
            use.instance = Construct(use.width, use.height);
            ASSERT_NE(use.instance, nullptr);
            SetAll(use.instance, use.config);
        }
        // The first pass uses all three instances in turn, the second the two that are left.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Use& use : uses) {
                SCOPED_TRACE("round " + std::to_string(round) + ", pass " + std::to_string(pass) +
                             ", " + std::to_string(use.width) + "x" + std::to_string(use.height) +
                             " " + DescribeConfig(use.config));
                const Image image = NoisyImage(use.width, use.height, 40 + pass);
                const std::vector<std::uint32_t> input = RgbaFrame(image);
                std::vector<std::uint32_t> output(input.size());
                plugin.update(use.instance.get(), pass, input.data(), output.data());
                const std::vector<std::uint32_t> expected = EngineOutput(image, use.config);
                EXPECT_EQ(FirstColourDifference(output.data(), expected.data(), output.size(),
                                                use.width), "");
            }
            // Takes out the middle instance after the first pass and the 64x48 one after the
            // second, so the 31x9 instance is the last to go.
            uses.erase(uses.begin() + 1);
        }
    }
}

TEST_F(Frei0rPlugin, InstancesFilterAtTheSameTimeOnSeparateThreads) {
    constexpr int kThreads = 4;
    struct Job {
        Image image;
        FilterConfig config;
        std::vector<std::uint32_t> expected;
        std::vector<std::uint32_t> output;
    };
    std::vector<Job> jobs;
    for (int k = 0; k < kThreads; ++k) {
        // Sizes run from 48x36 to 51x33, each with its own seed and one of the first four
        // configurations, so a mix-up between instances changes the result.
        Job job{NoisyImage(48 + k, 36 - k, 70 + k), filterCases[k % 4], {}, {}};
        job.expected = EngineOutput(job.image, job.config);
        jobs.push_back(std::move(job));
    }
    std::vector<Instance> instances;
    // Every instance is in place before the first thread starts. The threads hold references to
    // both vectors, which must not grow from then on.
    for (const Job& job : jobs) {
        instances.push_back(Construct(job.image.width, job.image.height));
        ASSERT_NE(instances.back(), nullptr);
        SetAll(instances.back(), job.config);
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        // k is captured by value because the loop goes on changing it. Each thread touches only
        // its own job and instance, so no lock is needed here.
        threads.emplace_back([&jobs, &instances, k] {
            Job& job = jobs[k];
            const std::vector<std::uint32_t> input = RgbaFrame(job.image);
            job.output.assign(input.size(), 0);
            for (int frame = 0; frame < 3; ++frame) {
                plugin.update(instances[k].get(), frame, input.data(), job.output.data());
            }
        });
    }
    // Outputs may be read only after the joins. They hold the last of the three frames, which also
    // shows that repeated updates leave no trace.
    for (std::thread& thread : threads) thread.join();
    for (const Job& job : jobs) {
        SCOPED_TRACE(std::to_string(job.image.width) + "x" + std::to_string(job.image.height) +
                     " " + DescribeConfig(job.config));
        EXPECT_EQ(FirstColourDifference(job.output.data(), job.expected.data(),
                                        job.output.size(), job.image.width), "");
    }
}

// Every thread count gives the engine's frame, the workers start with the
// first frame, and none is left once the last instance is gone.
TEST_F(Frei0rPlugin, FiltersTheSameOnEveryThreadCountAndEndsItsWorkersWithTheLastInstance) {
    // The thread calling update works too, so "7" means six workers. A value that is not a number,
    // such as "lots", counts the same as an unset variable.
    const struct {
        const char* value;  // PELK_THREADS
        int workers;        // threads of the plugin's own; -1: "auto" less the caller
    } rows[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"7", 6}, {"64", 63}, {nullptr, -1},
                {"auto", -1}, {"lots", -1}};
    const Image image = NoisyImage(96, 71, 17);
    const std::vector<std::uint32_t> input = RgbaFrame(image);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value == nullptr ? "PELK_THREADS unset"
                                          : std::string("PELK_THREADS=") + row.value);
        ThreadSetting setting(row.value);
        // The second configuration begins after both instances of the first are gone, so the
        // workers have to start afresh after having ended once.
        for (const FilterConfig& config : {filterCases[0], filterCases[8]}) {
            SCOPED_TRACE(DescribeConfig(config));
            // Threads that already exist in the test process are recorded first, so that only
            // later ones are put down to the plugin.
            const std::set<pid_t> before = ProcessThreadIds();
            const std::size_t workers = row.workers >= 0 ? row.workers : AutoThreadCount() - 1;
            Instance first = Construct(image.width, image.height);
            Instance second = Construct(image.width, image.height);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(ThreadsStartedSince(before).size(), 0u) << "started before any frame";
            SetAll(first, config);
            std::vector<std::uint32_t> output(input.size(), 0xdeadbeefu);
            plugin.update(first.get(), 0.0, input.data(), output.data());
            EXPECT_EQ(FirstColourDifference(output.data(), EngineOutput(image, config).data(),
                                            output.size(), image.width), "");
            const std::set<pid_t> started = ThreadsStartedSince(before);
            // Two instances are alive, yet the number is that of one pool: workers are shared and
            // not started per instance.
            EXPECT_EQ(started.size(), workers);
            first.reset();
            // The ids are compared, not just their number, so workers that were stopped and
            // replaced would also be noticed.
            EXPECT_EQ(ThreadsStartedSince(before), started) << "stopped with one instance left";
            second.reset();
            // Each worker's own end, not a count another thread could make up.
            EXPECT_TRUE(ThreadsEnded(started)) << "a worker is left after the last destruct";
            EXPECT_EQ(ThreadsStartedSince(before).size(), 0u);
        }
    }
}

// An editing host builds and destroys instances all the time (a clip
// dropped on the timeline, an effect tried and removed) while other
// instances filter on threads of their own: every frame of either kind
// must still be the engine's, and (under ThreadSanitizer) no construct,
// destruct or update may race with another. The pool's workers help both
// kinds; the churned instances also have sizes and settings of their own.
TEST_F(Frei0rPlugin, InstancesBuiltAndDestroyedWhileOthersFilterGiveTheEnginesFrames) {
    ThreadSetting setting("3");
    // Everything is computed before the threads start and only read afterwards, so the threads
    // share the cases without a lock.
    struct Case {
        Image image;
        FilterConfig config;
        std::vector<std::uint32_t> input;
        std::vector<std::uint32_t> expected;
    };
    std::vector<Case> cases;
    const std::pair<int, int> sizes[] = {{40, 30}, {17, 9}, {33, 21}, {1, 1}, {26, 40}};
    // Cases 0 to 2 go to the long-lived instances and 3 to 9 to the churned ones, so the two kinds
    // never share a picture.
    for (int k = 0; k < 10; ++k) {
        Case c{NoisyImage(sizes[k % 5].first, sizes[k % 5].second, 300 + k), filterCases[k % 9],
               {}, {}};
        c.input = RgbaFrame(c.image);
        c.expected = EngineOutput(c.image, c.config);
        cases.push_back(std::move(c));
    }
    // What went wrong, from any thread; read once all have ended.
    std::mutex faultsMutex;
    // Threads note their trouble here and the main thread reports it, because an ASSERT inside a
    // thread would only leave that thread's function.
    std::vector<std::string> faults;
    auto filterAndCheck = [&](const Instance& instance, const Case& c, double time,
                              const std::string& who) {
        std::vector<std::uint32_t> output(c.input.size(), 0xdeadbeefu);
        plugin.update(instance.get(), time, c.input.data(), output.data());
        const std::string difference = FirstColourDifference(
            output.data(), c.expected.data(), output.size(), c.image.width);
        // The lock is taken only when something is wrong. Locking on every frame would put the
        // threads in step and hide the overlaps this test is after.
        if (!difference.empty()) {
            std::lock_guard<std::mutex> lock(faultsMutex);
            faults.push_back(who + ", " + DescribeConfig(c.config) + ": " + difference);
        }
    };

    constexpr int kLongLived = 3;
    constexpr int kFramesEach = 12;
    constexpr int kChurned = 24;
    std::vector<std::thread> threads;
    for (int k = 0; k < kLongLived; ++k) {
        threads.emplace_back([&, k] {
            const Case& c = cases[k];
            Instance instance = Construct(c.image.width, c.image.height);
            if (instance == nullptr) {
                std::lock_guard<std::mutex> lock(faultsMutex);
                faults.push_back("long-lived instance " + std::to_string(k) + " not built");
                return;
            }
            SetAll(instance, c.config);
            for (int frame = 0; frame < kFramesEach; ++frame) {
                filterAndCheck(instance, c, frame, "long-lived instance " + std::to_string(k) +
                                                       ", frame " + std::to_string(frame));
            }
        });
    }
    threads.emplace_back([&] {
        for (int n = 0; n < kChurned; ++n) {
            // Cycles through the seven remaining cases: n = 0 takes case 3, n = 6 takes case 9 and
            // n = 7 starts again at 3.
            const Case& c = cases[kLongLived + n % (cases.size() - kLongLived)];
            Instance instance = Construct(c.image.width, c.image.height);
            if (instance == nullptr) {
                std::lock_guard<std::mutex> lock(faultsMutex);
                faults.push_back("churned instance " + std::to_string(n) + " not built");
                continue;
            }
            SetAll(instance, c.config);
            // Some are destroyed unused, as a host drops an effect it never showed.
            if (n % 4 == 3) continue;
            filterAndCheck(instance, c, n, "churned instance " + std::to_string(n));
        }
    });
    // After the joins no other thread can touch faults, so it is read without the mutex.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// A host that unloads the plugin without destructing every instance first.
TEST_F(Frei0rPlugin, DeinitEndsTheWorkersOfInstancesLeftBehind) {
    ThreadSetting setting("5");
    const Image image = NoisyImage(40, 30, 4);
    const std::vector<std::uint32_t> input = RgbaFrame(image);
    const std::set<pid_t> before = ProcessThreadIds();
    Instance instance = Construct(image.width, image.height);
    ASSERT_NE(instance, nullptr);
    std::vector<std::uint32_t> output(input.size());
    plugin.update(instance.get(), 0.0, input.data(), output.data());
    const std::set<pid_t> started = ThreadsStartedSince(before);
    // Five threads less the caller's own.
    EXPECT_EQ(started.size(), 4u);
    // Called while the instance is still alive, so the workers have to end by this call and not by
    // the last destruct.
    plugin.deinit();
    EXPECT_TRUE(ThreadsEnded(started));
    // Makes the library usable again for the tests that follow and pairs with the deinit in the
    // suite's tear-down.
    ASSERT_EQ(plugin.init(), 1);
    // The instance still filters, on the caller's thread alone, and goes quietly.
    std::fill(output.begin(), output.end(), 0u);
    // The output was cleared first, so the frame from before deinit cannot pass for this one.
    plugin.update(instance.get(), 1.0, input.data(), output.data());
    // No parameter was set, so the instance runs on the defaults, which are row 0.
    const std::vector<std::uint32_t> expected = EngineOutput(image, filterCases[0]);
    EXPECT_EQ(FirstColourDifference(output.data(), expected.data(), output.size(), image.width),
              "");
    // Although init ran again and the setting still asks for five threads, an instance from before
    // deinit has to filter without starting new workers.
    EXPECT_EQ(ThreadsStartedSince(before).size(), 0u);
    instance.reset();
    EXPECT_EQ(ThreadsStartedSince(before).size(), 0u);
}

}  // namespace
