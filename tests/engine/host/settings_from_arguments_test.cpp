// The order every front end takes its settings in: the defaults, then the
// preset, then the script line, then the settings given by name.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/analysis/auto_settings.h"
#include "engine/host/settings_from_arguments.h"
#include "engine/settings/preset_table.h"
#include "engine/settings/script_line.h"
#include "tests/engine/describe_config.h"

namespace {

// A setting addressed by its place in FilterConfig. The value is 64 bits wide so that a row can
// hold numbers just outside the 32-bit range, which the code must refuse and not wrap.
struct NamedValue {
    int index = -1; // -1: none
    std::int64_t value = 0;
};

struct ArgumentCase {
    const char* name;
    const char* preset; // null: not given
    const char* line;   // null: not given
    // Slots a row leaves out keep index -1 and count as not given, so {{1, 5}} sets field 1 alone.
    NamedValue named[2];
};

// Turns a row into the arguments a front end would pass. The names used in error messages keep
// their defaults here; the tests that need a host's own names set them afterwards.
SettingArguments ArgumentsOf(const ArgumentCase& row) {
    SettingArguments arguments;
    arguments.hasPreset = row.preset != nullptr;
    if (row.preset != nullptr) arguments.preset = row.preset;
    arguments.hasConfig = row.line != nullptr;
    if (row.line != nullptr) arguments.config = row.line;
    for (const NamedValue& named : row.named) {
        // This must come before the index is used, since -1 would address memory ahead of the
        // arrays.
        if (named.index < 0) continue;
        arguments.named.given[named.index] = true;
        arguments.named.value[named.index] = named.value;
    }
    return arguments;
}

FilterConfig Defaults() {
    FilterConfig config;
    SetDefaultConfig(config);
    return config;
}

// Works on its own copy, so calls can be nested and the inner one is applied first:
// With(With(config, 0, 9), 7, 0) changes fields 0 and 7 and leaves the rest.
FilterConfig With(FilterConfig config, int index, std::int32_t value) {
    ConfigField(config, index) = value;
    return config;
}

// Reads the line over the defaults. A line that fails to parse is reported as a test failure, but
// the function still returns.
FilterConfig Line(const char* line) {
    FilterConfig config = Defaults();
    std::string error;
    EXPECT_TRUE(ParseScriptLine(line, config, error)) << error;
    return config;
}

// Unlike the defaults and every preset in each field, so that a step
// skipped or taken in the wrong order shows.
constexpr const char* kLine = "Config(2, 3, 99, 17, 201, 1, 0, 1)";
// Taken from the preset table itself, so the expected values follow the table when the preset
// changes.
const FilterConfig& Grain() { return FindPreset("grain")->config; }

// Settings no front end could mistake for the defaults, a preset or kLine.
constexpr FilterConfig kSentinel = {11, 12, 13, 14, 15, 16, 17, 18};

// An estimate with the same strength in every channel and marked as measured; any other field is
// zero.
NoiseEstimate Estimate(std::int32_t strength, std::int32_t coarseness) {
    NoiseEstimate estimate{};
    for (std::int32_t& channel : estimate.strength) channel = strength;
    estimate.coarseness = coarseness;
    estimate.measured = true;
    return estimate;
}

// Each row adds a later source over an earlier one, so the expected value shows which one won and
// which fields it left alone.
TEST(SettingsBeforeMeasure, TakesDefaultsThenPresetThenLineThenNamedSettings) {
    struct Case {
        ArgumentCase arguments;
        FilterConfig expected;
        bool measureNeeded;
    };
    // For example, kLine gives 2, 3, 99, 17, 201, 1, 0, 1, and the names 0=9 and 7=0 over it give
    // 9, 3, 99, 17, 201, 1, 0, 0. A name needs only to fit 32 bits here: -70 is kept as given. A
    // measure is needed only for "auto" without a line.
    const Case cases[] = {
        {{"nothing given", nullptr, nullptr, {}}, Defaults(), false},
        {{"a preset", "grain", nullptr, {}}, Grain(), false},
        {{"a line over a preset", "grain", kLine, {}}, Line(kLine), false},
        {{"a name over a line", nullptr, kLine, {{2, 40}}}, With(Line(kLine), 2, 40), false},
        {{"a name over a preset", "grain", nullptr, {{0, 9}}}, With(Grain(), 0, 9), false},
        {{"names over a line over a preset", "grain", kLine, {{0, 9}, {7, 0}}},
         With(With(Line(kLine), 0, 9), 7, 0), false},
        {{"a name outside the engine's range, kept", nullptr, nullptr, {{3, -70}}},
         With(Defaults(), 3, -70), false},
        {{"a name at the 32-bit ends", nullptr, nullptr, {{2, -2147483648LL}, {4, 2147483647}}},
         With(With(Defaults(), 2, -2147483647 - 1), 4, 2147483647), false},
        {{"auto", "auto", nullptr, {}}, Defaults(), true},
        {{"auto with names, until measured", "auto", nullptr, {{1, 5}}}, With(Defaults(), 1, 5),
         true},
        {{"a line replaces what auto would choose", "auto", kLine, {{1, 5}}},
         With(Line(kLine), 1, 5), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.name);
        FilterConfig config = kSentinel;
        // Starts as the wrong answer, so the call has to write the flag whichever way it goes.
        bool measureNeeded = !row.measureNeeded;
        std::string error;
        ASSERT_TRUE(SettingsBeforeMeasure(ArgumentsOf(row.arguments), config, measureNeeded, error))
            << error;
        EXPECT_EQ(config, row.expected) << DescribeConfig(config);
        EXPECT_EQ(measureNeeded, row.measureNeeded);
    }
}

// A refusal must start with the argument's name as the user typed it, which differs between a
// script and the command line, and must leave the caller's settings as they were.
TEST(SettingsBeforeMeasure, RefusesBadArgumentsByTheHostsNamesAndKeepsTheSettings) {
    const std::string presets = PresetNamesWithAuto();
    const std::string notInt32 = " is not a whole number from -2147483648 to 2147483647";
    struct Case {
        ArgumentCase arguments;
        const char* presetArgument; // null: the script's own names
        const char* configArgument;
        std::string error;
        // False where only the start of the message matters here, such as the reasons that come
        // from reading the script line.
        bool whole; // the whole reason, else its beginning
    };
    // The refused numbers lie just outside the range, 2147483648 and -2147483649, beside the
    // 32-bit ends that the test above accepts. Some rows pair the bad argument with a good preset
    // or line, so that a refusal after earlier steps succeeded is covered too.
    const Case cases[] = {
        {{"unknown preset", "fog", nullptr, {}}, nullptr, nullptr,
         "preset: unknown preset 'fog'; the presets are " + presets, true},
        {{"unknown preset, command line", "fog", nullptr, {}}, "--preset", "--config",
         "--preset: unknown preset 'fog'; the presets are " + presets, true},
        {{"preset names are whole words", "grain ", nullptr, {}}, nullptr, nullptr,
         "preset: unknown preset 'grain '", false},
        {{"empty preset", "", nullptr, {}}, nullptr, nullptr, "preset: unknown preset ''", false},
        {{"short line", nullptr, "Config(1, 2)", {}}, nullptr, nullptr,
         "config: Config takes 8 values", false},
        {{"short line, command line", "auto", "Config(1, 2)", {}}, "--preset", "--config",
         "--config: Config takes 8 values", false},
        {{"a bad line over a good preset", "grain", "Config(", {}}, nullptr, nullptr, "config: ",
         false},
        {{"a name past 32 bits", nullptr, nullptr, {{0, 2147483648LL}}}, nullptr, nullptr,
         ScriptArgumentName(0) + "=2147483648" + notInt32, true},
        {{"a name below 32 bits", "grain", kLine, {{7, -2147483649LL}}}, nullptr, nullptr,
         ScriptArgumentName(7) + "=-2147483649" + notInt32, true},
        {{"a name past 32 bits with auto", "auto", nullptr, {{4, 1LL << 40}}}, nullptr, nullptr,
         ScriptArgumentName(4) + "=" + std::to_string(1LL << 40) + notInt32, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.name);
        SettingArguments arguments = ArgumentsOf(row.arguments);
        // Without a name in the row the defaults stay, and the expected messages then begin with
        // "preset" or "config".
        if (row.presetArgument != nullptr) arguments.presetArgument = row.presetArgument;
        if (row.configArgument != nullptr) arguments.configArgument = row.configArgument;
        FilterConfig config = kSentinel;
        bool measureNeeded = false;
        std::string error;
        EXPECT_FALSE(SettingsBeforeMeasure(arguments, config, measureNeeded, error));
        if (row.whole) {
            EXPECT_EQ(error, row.error);
        } else {
            // With 0 as the start position rfind can match only at the beginning, which makes this
            // a test for a prefix.
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        }
        // Settings are taken whole or not at all: a good "grain" followed by a bad line must not
        // leave the preset's values behind.
        EXPECT_EQ(config, kSentinel) << DescribeConfig(config);
    }
}

// The second half of taking settings when a measure was needed: the estimate chooses all the
// fields, then the named ones replace theirs.
TEST(SettingsAfterMeasure, PutsTheNamedSettingsOverWhatFitsTheNoise) {
    // A quiet clip and a noisy one choose differently, so that settings
    // that ignore the estimate show.
    const NoiseEstimate quiet = Estimate(30, 0);
    const NoiseEstimate noisy = Estimate(900, 60);
    // Without this difference the loop below would prove nothing about the estimate being used.
    ASSERT_NE(AutoSettings(quiet), AutoSettings(noisy));
    for (const NoiseEstimate& estimate : {quiet, noisy}) {
        NamedSettings named;
        named.given[2] = true;
        named.value[2] = 77;
        named.given[5] = true;
        named.value[5] = 1;
        FilterConfig config = kSentinel;
        std::string error;
        ASSERT_TRUE(SettingsAfterMeasure(named, estimate, config, error)) << error;
        EXPECT_EQ(config, With(With(AutoSettings(estimate), 2, 77), 5, 1))
            << DescribeConfig(config);

        // 8589934592 does not fit 32 bits. Fields 2 and 5 are still given and valid, so this also
        // shows that one bad name refuses the whole set.
        named.value[6] = 1LL << 33;
        named.given[6] = true;
        config = kSentinel;
        EXPECT_FALSE(SettingsAfterMeasure(named, estimate, config, error));
        EXPECT_EQ(error.rfind(ScriptArgumentName(6) + "=", 0), 0u) << error;
        EXPECT_EQ(config, kSentinel);
    }
}

// Runs both steps through the single entry point, with a measure that counts its calls, since
// reading a clip for settings nobody asked to fit would be wasted work.
TEST(SettingsFromArguments, MeasuresOnlyForAutoWithoutALine) {
    const NoiseEstimate noisy = Estimate(700, 40);
    struct Case {
        ArgumentCase arguments;
        std::optional<FilterConfig> expected; // null: what the measure chooses, names over it
        bool measured;
    };
    const Case cases[] = {
        {{"auto", "auto", nullptr, {}}, std::nullopt, true},
        {{"auto with a name", "auto", nullptr, {{3, 1}}}, std::nullopt, true},
        {{"auto and a line", "auto", kLine, {}}, Line(kLine), false},
        {{"a named preset", "grain", nullptr, {}}, Grain(), false},
        {{"no preset", nullptr, nullptr, {{0, 3}}}, With(Defaults(), 0, 3), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.name);
        const SettingArguments arguments = ArgumentsOf(row.arguments);
        // Counted apart from the `measured` flag, so that the flag cannot claim a measure that did
        // not run, or hide one that did.
        int asked = 0;
        const NoiseMeasure measure = [&](NoiseEstimate& estimate, std::string&) {
            ++asked;
            estimate = noisy;
            return true;
        };
        // Builds the answer for the rows without one: the automatic settings for this estimate
        // with the row's names over them. "auto with a name" thus expects AutoSettings(noisy) with
        // field 3 set to 1.
        FilterConfig expected = AutoSettings(noisy);
        for (const NamedValue& named : row.arguments.named) {
            if (named.index >= 0) {
                ConfigField(expected, named.index) = static_cast<std::int32_t>(named.value);
            }
        }
        // This replaces the names applied above as well, so a row with its own answer has to
        // include them, as With(Defaults(), 0, 3) does.
        if (row.expected) expected = *row.expected;
        FilterConfig config = kSentinel;
        bool measured = !row.measured;
        NoiseEstimate estimate{};
        std::string error;
        ASSERT_TRUE(SettingsFromArguments(arguments, measure, config, measured, estimate, error))
            << error;
        EXPECT_EQ(config, expected) << DescribeConfig(config);
        EXPECT_EQ(measured, row.measured);
        EXPECT_EQ(asked, row.measured ? 1 : 0);
    }
}

// The measure's own reason is kept, with the argument that asked for the measure put before it.
TEST(SettingsFromArguments, AFailedMeasureNamesAutoAndKeepsTheSettings) {
    const NoiseMeasure failing = [](NoiseEstimate&, std::string& error) {
        error = "the clip has no frames";
        return false;
    };
    SettingArguments arguments = ArgumentsOf({"auto", "auto", nullptr, {{1, 4}}});
    FilterConfig config = kSentinel;
    // Starts true to show that a failed measure clears it.
    bool measured = true;
    NoiseEstimate estimate{};
    std::string error;
    EXPECT_FALSE(SettingsFromArguments(arguments, failing, config, measured, estimate, error));
    EXPECT_EQ(error, "preset=\"auto\": the clip has no frames");
    EXPECT_FALSE(measured);
    EXPECT_EQ(config, kSentinel);

    // An argument the script got wrong is told before the clip is read.
    arguments.named.value[1] = 1LL << 32;
    // Field 1 is still marked as given, so only its value changed, to 4294967296. The measure
    // would fail too, so the message shows which of the two was checked first.
    EXPECT_FALSE(SettingsFromArguments(arguments, failing, config, measured, estimate, error));
    EXPECT_EQ(error.rfind(ScriptArgumentName(1) + "=4294967296", 0), 0u) << error;
}

} // namespace
