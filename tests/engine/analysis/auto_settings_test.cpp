#include "engine/analysis/auto_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/reference_filter.h"
#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "engine/filter/work_tables.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/test_frames.h"

namespace {

NoiseEstimate Noise(std::int32_t strength, std::int32_t coarseness = 0,
                    std::int32_t blockiness = 0) {
    return NoiseEstimate{{strength, strength, strength}, coarseness, blockiness, true};
}

bool SameNumbers(const FilterConfig& a, const FilterConfig& b) {
    for (int field = 0; field < 5; ++field) {
        if (ConfigField(a, field) != ConfigField(b, field)) return false;
    }
    return true;
}

TEST(AutoSettings, EachRowOfTheTablesIsWhatItsStrengthGets) {
    for (const AutoSettingsRow& row : autoSettingsTable) {
        SCOPED_TRACE("strength " + std::to_string(row.strength));
        EXPECT_TRUE(SameNumbers(AutoSettings(Noise(row.strength, 0)), row.fine))
            << DescribeConfig(AutoSettings(Noise(row.strength, 0)));
        EXPECT_TRUE(SameNumbers(AutoSettings(Noise(row.strength, 100)), row.coarse))
            << DescribeConfig(AutoSettings(Noise(row.strength, 100)));
    }
    for (const CompressionRow& row : compressionTable) {
        SCOPED_TRACE("blockiness " + std::to_string(row.blockiness));
        if (row.blockiness < kBlocksPlain) continue; // still mixed with the grain's
        EXPECT_TRUE(SameNumbers(AutoSettings(Noise(30, 50, row.blockiness)), row.config))
            << DescribeConfig(AutoSettings(Noise(30, 50, row.blockiness)));
    }
    // Past the last rows, the last rows.
    const AutoSettingsRow& last = autoSettingsTable[kAutoSettingsRows - 1];
    EXPECT_TRUE(SameNumbers(AutoSettings(Noise(25500, 0)), last.fine));
}

// No jump anywhere: from one hundredth of a level to the next, from one
// percent of coarseness or one hundredth of blockiness to the next, the
// diameters and the threshold move by one step at most, the range by three,
// the amount by eight 255ths; and every line is one the dialog can show
// (the threshold apart, which is -1 where the picture is kept).
TEST(AutoSettings, ChangeByLittleStepsAndStayLinesTheDialogShows) {
    struct Walk {
        const char* what;
        NoiseEstimate (*at)(int step);
        int steps;
    };
    const Walk walks[] = {
        {"strength, fine", [](int s) { return Noise(s); }, 3600},
        {"strength, coarse", [](int s) { return Noise(s, 100); }, 3600},
        {"strength, half coarse", [](int s) { return Noise(s, 50); }, 3600},
        {"coarseness at 5 levels", [](int c) { return Noise(500, c); }, 100},
        {"coarseness at 20 levels", [](int c) { return Noise(2000, c); }, 100},
        {"blockiness, clean", [](int b) { return Noise(50, 50, b); }, 600},
        {"blockiness, grain of 4", [](int b) { return Noise(400, 0, b); }, 600},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.what);
        constexpr int kMostStep[5] = {1, 1, 3, 1, 8};
        FilterConfig previous = AutoSettings(walk.at(0));
        for (int step = 1; step <= walk.steps; ++step) {
            const FilterConfig config = AutoSettings(walk.at(step));
            SCOPED_TRACE("step " + std::to_string(step) + ": " + DescribeConfig(config));
            for (int field = 0; field < 5; ++field) {
                ASSERT_LE(std::abs(ConfigField(config, field) - ConfigField(previous, field)),
                          kMostStep[field])
                    << settingTable[field].option << " jumps from " << DescribeConfig(previous);
            }
            const bool larger = config.detectionDiameter > 8 || config.smoothingDiameter > 8;
            ASSERT_EQ(config.allowLarger, larger ? 1 : 0);
            ASSERT_EQ(config.debugMode, 0);
            for (int field = 0; field < 5; ++field) {
                const SettingInfo& setting = settingTable[field];
                const std::int32_t value = ConfigField(config, field);
                if (field == 3 && value == -1) continue;
                ASSERT_GE(value, setting.dialogMin) << setting.option;
                ASSERT_LE(value, larger ? setting.dialogMaxLarger : setting.dialogMax)
                    << setting.option;
            }
            previous = config;
        }
    }
}

// Clean, or not measurable: bypass on, and even with bypass off (as hosts
// that take only the numbers have it) every pixel comes out as it went in,
// on the fast filter and the reference alike.
TEST(AutoSettings, ACleanPictureComesOutUnchanged) {
    ASSERT_EQ(BuildWorkTables(), 0);
    const Image image = NoisyImage(61, 37, 19);
    const NoiseEstimate clean[] = {Noise(0), Noise(kCleanStrength, 100), Noise(40, 0, 10),
                                   NoiseEstimate{{0, 0, 0}, 0, 0, false}};
    for (const NoiseEstimate& estimate : clean) {
        FilterConfig config = AutoSettings(estimate);
        SCOPED_TRACE(DescribeNoise(estimate) + ": " + DescribeConfig(config));
        EXPECT_EQ(config.bypass, 1);
        config.bypass = 0;
        for (bool reference : {false, true}) {
            Image input = image;
            std::vector<std::uint32_t> output(input.pixels.size());
            const FrameView source = MakeFrameView(input.pixels.data(), input.width, input.height);
            const FrameView filtered = MakeFrameView(output.data(), input.width, input.height);
            reference ? FilterFrameReference(source, filtered, config)
                      : FilterFrame(source, filtered, config);
            for (std::size_t i = 0; i < output.size(); ++i) {
                ASSERT_EQ(output[i] & 0xFFFFFFu, input.pixels[i] & 0xFFFFFFu)
                    << (reference ? "reference" : "fast") << " filter, pixel " << i;
            }
        }
    }
    // Just above clean, the filter starts to work, and bypass is off.
    EXPECT_EQ(AutoSettings(Noise(kCleanStrength + 1)).bypass, 0);
    EXPECT_EQ(AutoSettings(Noise(0, 0, kBlocksFaint + 1)).bypass, 0);
    ReleaseWorkTables();
}

TEST(AutoSettings, PresetNamesLookUpTheTableOrAuto) {
    const PresetChoice automatic = LookUpPreset("auto");
    EXPECT_TRUE(automatic.known);
    EXPECT_TRUE(automatic.measures);
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        const PresetChoice choice = LookUpPreset(preset.name);
        EXPECT_TRUE(choice.known);
        EXPECT_FALSE(choice.measures);
        EXPECT_EQ(choice.config, preset.config);
    }
    for (const char* name : {"", "Auto", "auto ", "grain2"}) {
        EXPECT_FALSE(LookUpPreset(name).known) << name;
    }
    EXPECT_FALSE(LookUpPreset(nullptr).known);
    EXPECT_EQ(std::string(PresetNamesWithAuto()), std::string(PresetNames()) + ", auto");
}

} // namespace
