// Pelk.vdf's runProc timed under Wine through the test host, with
// PELK_THREADS unset (the host's thread alone) and set to "auto", side by
// side: each run times both over the same frames, and the ratio of the
// medians is printed with the processor count.
//
//   vdf_bench FRAMES.bgr0 WIDTHxHEIGHT [RUNS]      (a Windows path or Z:...)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/raw_frames.h"
#include "tests/virtualdub/test_host.h"

namespace {

// 16/16, threshold 0: the slow setting users wait for.
const FilterConfig kConfig{16, 16, 255, 0, 127, 0, 0, 0};
constexpr double kTargetOnFifteen = 10;
constexpr int kTargetProcessors = 15;

void Describe(VFBitmap& bitmap, RawFrame& frame, int width, int height) {
    bitmap.data = frame.data();
    bitmap.depth = 32;
    bitmap.w = width;
    bitmap.h = height;
    bitmap.pitch = static_cast<std::ptrdiff_t>(width) * 4;
    bitmap.modulo = 0;
    bitmap.size = bitmap.pitch * height;
}

// Milliseconds per frame of start, one runProc per frame, end; with
// PELK_THREADS as given (null: unset).
double TimePass(testhost::FilterInstance& instance, std::vector<RawFrame>& frames, RawFrame& output,
                int width, int height, const char* threads) {
    SetEnvironmentVariableA("PELK_THREADS", threads);
    Describe(instance.output, output, width, height);
    instance.Start();
    const auto start = std::chrono::steady_clock::now();
    for (RawFrame& frame : frames) {
        Describe(instance.source, frame, width, height);
        instance.Run();
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    instance.End();
    SetEnvironmentVariableA("PELK_THREADS", nullptr);
    return elapsed.count() / static_cast<double>(frames.size());
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc < 3 || !ParseFrameSize(argv[2], width, height)) {
        std::fprintf(stderr, "usage: vdf_bench FRAMES.bgr0 WIDTHxHEIGHT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<RawFrame> frames;
    if (!ReadRawFrames(testhost::WindowsPath(argv[1]).c_str(), width, height, frames)) {
        std::fprintf(stderr, "vdf_bench: no %dx%d frame in %s\n", width, height, argv[1]);
        return 1;
    }
    testhost::HostSession host;
    if (host.Init() != 0) {
        std::fprintf(stderr, "vdf_bench: %s\n", testhost::LoadPelk().error.c_str());
        return 1;
    }
    testhost::FilterInstance instance(*host.Definition());
    instance.Init();
    instance.Config() = kConfig;
    RawFrame output(frames[0].size());

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const int processors = static_cast<int>(system.dwNumberOfProcessors);
    std::printf("Pelk.vdf runProc under Wine: %zu frames of %dx%d, %d processors, "
                "median of %d runs\n", frames.size(), width, height, processors, runs);
    std::vector<double> unsetTimes;
    std::vector<double> autoTimes;
    for (int run = 0; run < runs; ++run) {
        unsetTimes.push_back(TimePass(instance, frames, output, width, height, nullptr));
        autoTimes.push_back(TimePass(instance, frames, output, width, height, "auto"));
    }
    const double ratio = Median(unsetTimes) / Median(autoTimes);
    const double target =
        kTargetOnFifteen * std::min(processors, kTargetProcessors) / kTargetProcessors;
    std::printf("16/16 threshold 0: PELK_THREADS unset %.1f ms/frame, auto %.1f ms/frame, "
                "%.2fx (target >=%.1fx: %s)\n", Median(unsetTimes), Median(autoTimes), ratio,
                target, ratio >= target ? "met" : "MISSED");
    return 0;
}
