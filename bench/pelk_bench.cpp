// Per-frame times of the fast and the straightforward filter on 1920 x 1080
// frames, for five settings, and their ratios. The frames are generated
// noisy natural-looking content, or real pictures read from a raw stream.
// The straightforward filter runs on a crop from the middle of the frame
// where a whole frame would take too long; its time is scaled per pixel.
// The fast filter runs on the path simd_path.h picks (PELK_SIMD chooses).
//
//   pelk_bench [--frames=FILE.bgr0] [Google Benchmark options]
//   pelk_bench --write-gbrp=FILE   writes the generated frames as raw planar
//                                  G, B, R (for timing other filters on
//                                  them) and exits
//
// FILE.bgr0 holds whole 1920 x 1080 frames, 4 bytes a pixel in the order
// blue, green, red, unused (ffmpeg's bgr0, as bench/make-real-frames.sh
// writes it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_frames.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/reference_filter.h"
#include "engine/filter/simd_path.h"
#include "engine/filter/work_tables.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 3;

struct BenchCase {
    const char* name;
    FilterConfig config;
    int cropWidth;  // of the reference run; the whole frame when it equals kWidth
    int cropHeight;
    double target;  // the least ratio of reference to fast time aimed at; 0 for none
};

const BenchCase kCases[] = {
    {"1 defaults", {7, 4, 255, 20, 127, 0, 0, 0}, kWidth, kHeight, 10},
    {"2 diameters 8/8 threshold 0", {8, 8, 255, 0, 127, 0, 0, 0}, 480, 270, 0},
    {"3 diameters 16/16 threshold 0", {16, 16, 255, 0, 127, 0, 0, 0}, 240, 136, 300},
    {"4 diameters 32/32 threshold 0", {32, 32, 255, 0, 127, 0, 0, 0}, 128, 72, 1000},
    {"5 debug at defaults", {7, 4, 255, 20, 127, 1, 0, 0}, kWidth, kHeight, 0},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// Frames read with --frames, or none for the generated ones.
std::vector<std::vector<std::uint32_t>> realFrames;

const std::vector<std::vector<std::uint32_t>>& Frames() {
    static const std::vector<std::vector<std::uint32_t>> frames = [] {
        if (!realFrames.empty()) return realFrames;
        std::vector<std::vector<std::uint32_t>> made;
        for (int k = 0; k < kFrames; ++k) made.push_back(MakeBenchFrame(kWidth, kHeight, 1000 + k));
        return made;
    }();
    return frames;
}

// Whole frames of a raw bgr0 stream; false when the file cannot be read or
// holds no whole frame, or ends inside one.
bool ReadFrames(const char* path, std::vector<std::vector<std::uint32_t>>& frames) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<std::uint8_t> bytes(pixels * 4);
    std::size_t got = 0;
    while ((got = std::fread(bytes.data(), 1, bytes.size(), file)) == bytes.size()) {
        std::vector<std::uint32_t> frame(pixels);
        std::memcpy(frame.data(), bytes.data(), bytes.size());
        frames.push_back(std::move(frame));
    }
    const bool clean = got == 0 && std::ferror(file) == 0;
    std::fclose(file);
    return clean && !frames.empty();
}

// The middle cropWidth x cropHeight pixels of a frame, as a frame of their own.
std::vector<std::uint32_t> Crop(const std::vector<std::uint32_t>& frame, int cropWidth,
                                int cropHeight) {
    std::vector<std::uint32_t> crop(static_cast<std::size_t>(cropWidth) * cropHeight);
    const int left = (kWidth - cropWidth) / 2;
    const int top = (kHeight - cropHeight) / 2;
    for (int y = 0; y < cropHeight; ++y) {
        std::memcpy(&crop[static_cast<std::size_t>(y) * cropWidth],
                    &frame[static_cast<std::size_t>(top + y) * kWidth + left], cropWidth * 4);
    }
    return crop;
}

void RunFilter(benchmark::State& state, const BenchCase& benchCase, bool reference) {
    const int width = reference ? benchCase.cropWidth : kWidth;
    const int height = reference ? benchCase.cropHeight : kHeight;
    std::vector<std::vector<std::uint32_t>> sources;
    for (const auto& frame : Frames()) sources.push_back(Crop(frame, width, height));
    std::vector<std::uint32_t> output(static_cast<std::size_t>(width) * height);
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<std::uint32_t>& source = sources[next++ % sources.size()];
        const FrameView sourceView = MakeFrameView(source.data(), width, height);
        const FrameView outputView = MakeFrameView(output.data(), width, height);
        if (reference) {
            FilterFrameReference(sourceView, outputView, benchCase.config);
        } else {
            FilterFrame(sourceView, outputView, benchCase.config);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.counters["frame_scale"] =
        static_cast<double>(kWidth) * kHeight / (static_cast<double>(width) * height);
}

// Collects each benchmark's time per whole 1080p frame, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto scale = run.counters.find("frame_scale");
            const double factor = scale == run.counters.end() ? 1.0 : scale->second.value;
            frameMilliseconds[run.run_name.function_name] = run.GetAdjustedRealTime() * factor;
        }
    }
    std::map<std::string, double> frameMilliseconds;
};

std::string BenchName(const char* path, int index) {
    return std::string(path) + "/case" + std::to_string(index + 1);
}

void PrintSummary(const SummaryReporter& reporter) {
    std::printf("\n%-32s %12s %16s %10s %8s\n", "case (1920x1080)", "fast ms", "reference ms",
                "ratio", "target");
    for (int index = 0; index < kCaseCount; ++index) {
        const BenchCase& c = kCases[index];
        const auto fast = reporter.frameMilliseconds.find(BenchName("fast", index));
        const auto reference = reporter.frameMilliseconds.find(BenchName("reference", index));
        if (fast == reporter.frameMilliseconds.end()) continue;
        std::printf("%-32s %12.1f", c.name, fast->second);
        if (reference != reporter.frameMilliseconds.end()) {
            const double ratio = reference->second / fast->second;
            char target[32] = "";
            if (c.target > 0) {
                std::snprintf(target, sizeof target, ">=%.0fx %s", c.target,
                              ratio >= c.target ? "met" : "MISSED");
            }
            std::printf(" %16.0f %9.0fx %s", reference->second, ratio, target);
            if (c.cropWidth != kWidth) std::printf("  (reference on %dx%d)", c.cropWidth, c.cropHeight);
        }
        std::printf("\n");
    }
    for (int index = 0; index < kCaseCount; ++index) {
        const auto fast = reporter.frameMilliseconds.find(BenchName("fast", index));
        if (fast != reporter.frameMilliseconds.end()) {
            std::printf("fast_ms_case%d %.2f\n", index + 1, fast->second);
        }
    }
}

// Planar G, B, R bytes, frame after frame, as ffmpeg's gbrp reads them.
int WriteGbrp(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "pelk_bench: cannot write %s\n", path);
        return 1;
    }
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(kWidth) * kHeight);
    bool written = true;
    for (const auto& frame : Frames()) {
        for (const int shift : {8, 0, 16}) {
            for (std::size_t k = 0; k < frame.size(); ++k) {
                plane[k] = static_cast<std::uint8_t>(frame[k] >> shift);
            }
            written = written && std::fwrite(plane.data(), 1, plane.size(), file) == plane.size();
        }
    }
    written = std::fclose(file) == 0 && written;
    if (!written) std::fprintf(stderr, "pelk_bench: writing %s failed\n", path);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--write-gbrp=", 13) == 0) return WriteGbrp(argv[k] + 13);
    }
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--frames=", 9) != 0) {
            argv[kept++] = argv[k];
            continue;
        }
        if (!ReadFrames(argv[k] + 9, realFrames)) {
            std::fprintf(stderr, "pelk_bench: %s holds no whole %dx%d bgr0 frames\n", argv[k] + 9, kWidth,
                         kHeight);
            return 1;
        }
    }
    argc = kept;
    std::printf("frames: %s, %zu; path: %s\n", realFrames.empty() ? "generated" : "real",
                realFrames.empty() ? static_cast<std::size_t>(kFrames) : realFrames.size(),
                SimdPathName(ActiveSimdPath()));
    if (BuildWorkTables() != 0) {
        std::fprintf(stderr, "pelk_bench: out of memory for the work tables\n");
        return 1;
    }
    for (int index = 0; index < kCaseCount; ++index) {
        const BenchCase& c = kCases[index];
        benchmark::RegisterBenchmark(BenchName("fast", index).c_str(),
                                     [&c](benchmark::State& state) { RunFilter(state, c, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(BenchName("reference", index).c_str(),
                                     [&c](benchmark::State& state) { RunFilter(state, c, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Frames();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    ReleaseWorkTables();
    return 0;
}
