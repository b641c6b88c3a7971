// Time per frame of the engine at given settings, one thread, on real 1080p
// frames (bench/make-real-frames.sh), at 8 bits and, with --deep, on the
// same values times 257 as 16-bit frames. Each setting runs once per round
// over the frames; rounds alternate the settings so that the machine's load
// falls on all of them alike, and the fastest round of each counts.
//
//   settings_bench --frames=grain.bgr0 [--first-frame=N] [--frame-count=M] [--rounds=R] [--deep]
//                  [--users] [--sweep] [NAME=D,S,R,T,A,G,B,L ...]
//
// --users adds the settings users run: the defaults, every preset and the
// auto lines for fine grain of 4, 8 and 16 levels and coarse grain of 8.
// --sweep adds all-median discs of every smoothing diameter d from 3 to 32,
// Config(3, d, 255, 0, 255, 0, 0, 0), named "median-d".
//
// Prints one line per setting: its name and milliseconds per frame (8-bit,
// and 16-bit with --deep).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_frames.h"
#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/fast_scratch.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"
#include "engine/analysis/auto_settings.h"
#include "engine/settings/preset_table.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Setting {
    std::string name;
    FilterConfig config;
    double best8 = 1e30;
    double best16 = 1e30;
};

bool ParseSetting(const char* text, Setting& setting) {
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr) return false;
    setting.name.assign(text, equals);
    int values[8];
    if (std::sscanf(equals + 1, "%d,%d,%d,%d,%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3],
                    &values[4], &values[5], &values[6], &values[7]) != 8) {
        return false;
    }
    setting.config = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
    return true;
}

// The auto line for noise of `strength` hundredths of a level.
const AutoSettingsRow& AutoRow(int strength) {
    const AutoSettingsRow* nearest = &autoSettingsTable[0];
    for (const AutoSettingsRow& row : autoSettingsTable) {
        if (std::abs(row.strength - strength) < std::abs(nearest->strength - strength)) nearest = &row;
    }
    return *nearest;
}

void AddUserSettings(std::vector<Setting>& settings) {
    auto add = [&](const std::string& name, const FilterConfig& config) {
        Setting setting;
        setting.name = name;
        setting.config = config;
        settings.push_back(setting);
    };
    FilterConfig defaults;
    SetDefaultConfig(defaults);
    add("defaults", defaults);
    for (const Preset& preset : presetTable) add(preset.name, preset.config);
    for (const int strength : {400, 800, 1600}) {
        add("auto-fine-" + std::to_string(strength / 100), AutoRow(strength).fine);
    }
    add("auto-coarse-8", AutoRow(800).coarse);
}

void AddSweep(std::vector<Setting>& settings) {
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        Setting setting;
        setting.name = "median-" + std::to_string(diameter);
        setting.config = {3, diameter, 255, 0, 255, 0, 0, 0};
        settings.push_back(setting);
    }
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const char* framesPath = nullptr;
    int firstFrame = 0;
    int frameCount = 1 << 30;
    int rounds = 3;
    bool deep = false;
    std::vector<Setting> settings;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        Setting setting;
        if (std::strncmp(arg, "--frames=", 9) == 0) {
            framesPath = arg + 9;
        } else if (std::strncmp(arg, "--first-frame=", 14) == 0) {
            firstFrame = std::atoi(arg + 14);
        } else if (std::strncmp(arg, "--frame-count=", 14) == 0) {
            frameCount = std::atoi(arg + 14);
        } else if (std::strncmp(arg, "--rounds=", 9) == 0) {
            rounds = std::atoi(arg + 9);
        } else if (std::strcmp(arg, "--deep") == 0) {
            deep = true;
        } else if (std::strcmp(arg, "--users") == 0) {
            AddUserSettings(settings);
        } else if (std::strcmp(arg, "--sweep") == 0) {
            AddSweep(settings);
        } else if (ParseSetting(arg, setting)) {
            settings.push_back(setting);
        } else {
            std::fprintf(stderr, "settings_bench: cannot read %s\n", arg);
            return 2;
        }
    }
    std::vector<RawFrame> all;
    if (framesPath == nullptr || !ReadRawFrames(framesPath, kWidth, kHeight, all)) {
        std::fprintf(stderr, "settings_bench: --frames=FILE.bgr0 with whole %dx%d frames is needed\n", kWidth,
                     kHeight);
        return 2;
    }
    std::vector<RawFrame> frames;
    for (int k = firstFrame; k < static_cast<int>(all.size()) && k < firstFrame + frameCount; ++k) {
        frames.push_back(all[k]);
    }
    if (frames.empty()) {
        std::fprintf(stderr, "settings_bench: no frames from %d on\n", firstFrame);
        return 2;
    }
    std::vector<std::vector<std::uint16_t>> deepFrames;
    if (deep) {
        for (const RawFrame& frame : frames) {
            std::vector<std::uint16_t> wide(frame.size() * 4);
            for (std::size_t k = 0; k < frame.size(); ++k) {
                for (int channel = 0; channel < 4; ++channel) {
                    wide[4 * k + channel] = static_cast<std::uint16_t>((frame[k] >> (8 * channel) & 0xffu) * 257);
                }
            }
            deepFrames.push_back(std::move(wide));
        }
    }
    if (BuildWorkTables() != 0) return 1;
    RawFrame output(frames[0].size());
    std::vector<std::uint16_t> deepOutput(frames[0].size() * 4);
    auto scratch = std::make_unique<FilterScratch>();
    auto deepScratch = std::make_unique<DeepScratch>();
    for (int round = 0; round < rounds; ++round) {
        for (Setting& setting : settings) {
            const auto start = std::chrono::steady_clock::now();
            for (RawFrame& frame : frames) {
                FilterFrameRows(MakeFrameView(frame.data(), kWidth, kHeight),
                                MakeFrameView(output.data(), kWidth, kHeight), setting.config, 0, kHeight, *scratch);
            }
            setting.best8 = std::min(setting.best8, Seconds(start) * 1000 / frames.size());
            if (!deep) continue;
            const auto deepStart = std::chrono::steady_clock::now();
            for (auto& frame : deepFrames) {
                FilterDeepFrameRows(MakeDeepFrameView(frame.data(), kWidth, kHeight, 16),
                                    MakeDeepFrameView(deepOutput.data(), kWidth, kHeight, 16), setting.config, 0,
                                    kHeight, *deepScratch);
            }
            setting.best16 = std::min(setting.best16, Seconds(deepStart) * 1000 / deepFrames.size());
        }
    }
    for (const Setting& setting : settings) {
        std::printf("%s %.2f", setting.name.c_str(), setting.best8);
        if (deep) std::printf(" %.2f", setting.best16);
        std::printf("\n");
    }
    ReleaseWorkTables();
    return 0;
}
