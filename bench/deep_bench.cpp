// Per-frame times of the deep path against the 8-bit path on the same
// pictures, one thread, side by side in one run, and their ratios. Pairs
// of frames, from the real 1080p frames of bench/make-real-frames.sh:
// - "x257 NAME": the grainy 8-bit frames of each --grain file (NAME.bgr0),
//   and the same values times 257 as 16-bit frames;
// - "10-bit grain": the clean photographs at 10 bits with grain of 10-bit
//   precision added (a sum of four uniform numbers, about 6 8-bit levels
//   deviation), as 16-bit frames (the 10 bits repeated into the low ones)
//   and as 10-bit frames, against their top 8 bits as 8-bit frames.
// The deep and the 8-bit run of one case alternate in repetitions, so that
// the machine's load falls on both alike; the summary takes the medians of
// the processor time per frame (on a shared machine wall time also counts
// the time other programs hold the core), and the ratio of the fastest runs.
//
// Four frames of each file are used, from --first-frame (0 by default): the
// fast path was tuned on frames 0 to 3, and figures are quoted from 4 on.
//
//   deep_bench --grain=grain.bgr0 [--grain=coarse-grain.bgr0 ...] --clean=clean.bgr0 [--first-frame=N]
//              [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/raw_frames.h"
#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/preset_table.h"
#include "engine/filter/simd_path.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kMostFrames = 4;

struct BenchCase {
    std::string name;
    FilterConfig config;
};

// The defaults, the presets and larger diameters.
std::vector<BenchCase> BenchCases() {
    std::vector<BenchCase> cases = {{"defaults", {7, 4, 255, 20, 127, 0, 0, 0}}};
    for (const Preset& preset : presetTable) cases.push_back({preset.name, preset.config});
    cases.push_back({"8/8 threshold 0", {8, 8, 255, 0, 127, 0, 0, 0}});
    cases.push_back({"16/16 threshold 0", {16, 16, 255, 0, 127, 0, 0, 0}});
    cases.push_back({"32/32 threshold 0", {32, 32, 255, 0, 127, 0, 0, 0}});
    return cases;
}

using DeepFrame = std::vector<std::uint16_t>;

struct FrameSet {
    std::string name;
    std::vector<RawFrame> eightBit;
    std::vector<DeepFrame> deep;
    int bitDepth;
};

std::vector<FrameSet> frameSets;

DeepFrame EmptyDeepFrame() { return DeepFrame(static_cast<std::size_t>(kWidth) * kHeight * 4); }

int Sample8(std::uint32_t pixel, int channel) { return static_cast<int>(pixel >> (8 * channel) & 0xff); }

// One "x257" set for each file of grainy frames, named after the file.
struct GrainFile {
    std::string name;
    std::vector<RawFrame> frames;
};

void MakeFrameSets(const std::vector<GrainFile>& grainFiles, const std::vector<RawFrame>& clean) {
    for (const GrainFile& file : grainFiles) {
        FrameSet times257{"x257 " + file.name, file.frames, {}, 16};
        for (const RawFrame& frame : file.frames) {
            DeepFrame deep = EmptyDeepFrame();
            for (std::size_t k = 0; k < frame.size(); ++k) {
                for (int channel = 0; channel < 3; ++channel) {
                    deep[4 * k + channel] = static_cast<std::uint16_t>(Sample8(frame[k], channel) * 257);
                }
            }
            times257.deep.push_back(std::move(deep));
        }
        frameSets.push_back(std::move(times257));
    }
    FrameSet grain16{"10-bit grain in 16", {}, {}, 16};
    FrameSet grain10{"10-bit grain", {}, {}, 10};
    std::mt19937 random(4242);
    auto uniform = [&] { return static_cast<double>(random()) / 2147483648.0 - 1.0; };
    for (const RawFrame& frame : clean) {
        RawFrame eightBit(frame.size());
        DeepFrame deep16 = EmptyDeepFrame();
        DeepFrame deep10 = EmptyDeepFrame();
        for (std::size_t k = 0; k < frame.size(); ++k) {
            std::uint32_t pixel = 0;
            for (int channel = 0; channel < 3; ++channel) {
                const double grain = (uniform() + uniform() + uniform() + uniform()) * 20.0;
                const double level = Sample8(frame[k], channel) * 1023.0 / 255.0 + grain;
                const int value = std::clamp(static_cast<int>(level + 0.5), 0, 1023);
                deep10[4 * k + channel] = static_cast<std::uint16_t>(value);
                deep16[4 * k + channel] = static_cast<std::uint16_t>(value << 6 | value >> 4);
                pixel |= static_cast<std::uint32_t>(value >> 2) << (8 * channel);
            }
            eightBit[k] = pixel;
        }
        grain16.eightBit.push_back(eightBit);
        grain10.eightBit.push_back(std::move(eightBit));
        grain16.deep.push_back(std::move(deep16));
        grain10.deep.push_back(std::move(deep10));
    }
    frameSets.push_back(std::move(grain16));
    frameSets.push_back(std::move(grain10));
}

void RunEightBit(benchmark::State& state, const FrameSet& set, const FilterConfig& config) {
    std::vector<std::uint32_t> output(static_cast<std::size_t>(kWidth) * kHeight);
    std::size_t next = 0;
    for (auto _ : state) {
        RawFrame& source = const_cast<RawFrame&>(set.eightBit[next++ % set.eightBit.size()]);
        FilterFrame(MakeFrameView(source.data(), kWidth, kHeight), MakeFrameView(output.data(), kWidth, kHeight),
                    config);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

void RunDeep(benchmark::State& state, const FrameSet& set, const FilterConfig& config) {
    DeepFrame output = EmptyDeepFrame();
    auto scratch = std::make_unique<DeepScratch>();
    std::size_t next = 0;
    for (auto _ : state) {
        DeepFrame& source = const_cast<DeepFrame&>(set.deep[next++ % set.deep.size()]);
        FilterDeepFrameRows(MakeDeepFrameView(source.data(), kWidth, kHeight, set.bitDepth),
                            MakeDeepFrameView(output.data(), kWidth, kHeight, set.bitDepth), config, 0, kHeight,
                            *scratch);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

// Every repetition's time per frame, by benchmark name.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            milliseconds[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
        }
    }
    std::map<std::string, std::vector<double>> milliseconds;
};

std::string BenchName(const char* kind, const FrameSet& set, const BenchCase& c) {
    return std::string(kind) + "/" + set.name + "/" + c.name;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> grainPaths;
    const char* cleanPath = nullptr;
    std::size_t firstFrame = 0;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--grain=", 8) == 0) {
            grainPaths.push_back(argv[k] + 8);
        } else if (std::strncmp(argv[k], "--clean=", 8) == 0) {
            cleanPath = argv[k] + 8;
        } else if (std::strncmp(argv[k], "--first-frame=", 14) == 0) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[k] + 14, &end, 10);
            if (end == argv[k] + 14 || *end != '\0') {
                std::fprintf(stderr, "deep_bench: --first-frame takes a frame number, not %s\n", argv[k] + 14);
                return 1;
            }
            firstFrame = value;
        } else {
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    if (grainPaths.empty() || cleanPath == nullptr) {
        std::fprintf(stderr,
                     "usage: deep_bench --grain=grain.bgr0 --clean=clean.bgr0 [--first-frame=N] [benchmark options]\n");
        return 1;
    }
    std::vector<GrainFile> grain(grainPaths.size());
    std::vector<RawFrame> clean;
    std::vector<std::pair<const char*, std::vector<RawFrame>*>> files = {{cleanPath, &clean}};
    for (std::size_t k = 0; k < grainPaths.size(); ++k) {
        std::string name = grainPaths[k];
        name = name.substr(name.find_last_of('/') + 1);
        grain[k].name = name.substr(0, name.rfind(".bgr0"));
        files.push_back({grainPaths[k], &grain[k].frames});
    }
    for (auto [path, frames] : files) {
        if (!ReadRawFrames(path, kWidth, kHeight, *frames)) {
            std::fprintf(stderr, "deep_bench: %s holds no whole %dx%d bgr0 frames\n", path, kWidth, kHeight);
            return 1;
        }
        if (firstFrame >= frames->size()) {
            std::fprintf(stderr, "deep_bench: %s holds %zu frames, none from frame %zu\n", path, frames->size(),
                         firstFrame);
            return 1;
        }
        frames->erase(frames->begin(), frames->begin() + static_cast<std::ptrdiff_t>(firstFrame));
        if (frames->size() > kMostFrames) frames->resize(kMostFrames);
    }
    MakeFrameSets(grain, clean);
    std::printf("frames: %zu real 1920x1080 per set from frame %zu; path: %s; one thread\n", clean.size(), firstFrame,
                SimdPathName(ActiveSimdPath()));
    if (BuildWorkTables() != 0) {
        std::fprintf(stderr, "deep_bench: out of memory for the work tables\n");
        return 1;
    }
    const std::vector<BenchCase> cases = BenchCases();
    for (const BenchCase& c : cases) {
        for (const FrameSet& set : frameSets) {
            benchmark::RegisterBenchmark(BenchName("8-bit", set, c).c_str(),
                                         [&set, &c](benchmark::State& state) { RunEightBit(state, set, c.config); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(BenchName("deep", set, c).c_str(),
                                         [&set, &c](benchmark::State& state) { RunDeep(state, set, c.config); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-20s %-22s %12s %12s %8s %12s\n", "case", "frames", "8-bit ms", "deep ms", "ratio",
                "ratio of min");
    for (const BenchCase& c : cases) {
        for (const FrameSet& set : frameSets) {
            const auto eightBit = reporter.milliseconds.find(BenchName("8-bit", set, c));
            const auto deep = reporter.milliseconds.find(BenchName("deep", set, c));
            if (eightBit == reporter.milliseconds.end() || deep == reporter.milliseconds.end()) continue;
            const double eightBitMs = Median(eightBit->second);
            const double deepMs = Median(deep->second);
            // The fastest runs are the ones the machine's load disturbed least.
            const double eightBitLeast = *std::min_element(eightBit->second.begin(), eightBit->second.end());
            const double deepLeast = *std::min_element(deep->second.begin(), deep->second.end());
            std::printf("%-20s %-22s %12.1f %12.1f %7.2fx %11.2fx\n", c.name.c_str(), set.name.c_str(),
                        eightBitMs, deepMs, deepMs / eightBitMs, deepLeast / eightBitLeast);
        }
    }
    benchmark::Shutdown();
    ReleaseWorkTables();
    return 0;
}
