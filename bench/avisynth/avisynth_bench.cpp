// Times Pelk() in AviSynth+ (built from the vendored source) on the real
// frames: a script that serves the frames from memory as RGB32 and filters
// them, its frames pulled in order as a player or encoder pulls them, on one
// thread or behind Prefetch(threads). Prints the seconds for all frames.
//
//   avisynth_bench FRAMES.bgr0 WIDTHxHEIGHT LOOPS THREADS [CONFIG]
//   avisynth_bench FRAMES.bgr0 WIDTHxHEIGHT LOOPS engine CONFIG
//
// Without CONFIG the script is the source alone (what serving frames costs).
// "engine" times the engine's FilterFrame alone on this thread over the same
// frames in memory, without AviSynth+: what the plugin adds is the rest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/raw_frames.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/frame_filter.h"
#include "engine/settings/script_line.h"
#include "engine/filter/work_tables.h"
#include "tests/avisynth/avs_host.h"

namespace {

int TimeEngine(const std::vector<RawFrame>& frames, int width, int height, int loops,
               const char* line) {
    FilterConfig config{};
    std::string error;
    if (!ParseScriptLine(line, config, error) || BuildWorkTables() != 0) {
        std::fprintf(stderr, "avisynth_bench: %s\n", error.c_str());
        return 1;
    }
    RawFrame output(frames.front().size());
    const auto start = std::chrono::steady_clock::now();
    for (int loop = 0; loop < loops; ++loop) {
        for (const RawFrame& frame : frames) {
            FilterFrame(MakeFrameView(const_cast<std::uint32_t*>(frame.data()), width, height),
                        MakeFrameView(output.data(), width, height), config);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReleaseWorkTables();
    std::printf("%.3f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc < 5 || !ParseFrameSize(argv[2], width, height)) {
        std::fprintf(stderr,
                     "usage: avisynth_bench FRAMES.bgr0 WIDTHxHEIGHT LOOPS THREADS|engine [CONFIG]\n");
        return 2;
    }
    const int loops = std::atoi(argv[3]);
    const bool engineAlone = std::strcmp(argv[4], "engine") == 0;
    const int threads = engineAlone ? 1 : std::atoi(argv[4]);
    std::vector<RawFrame> frames;
    if (loops < 1 || threads < 1 || (engineAlone && argc < 6) ||
        !ReadRawFrames(argv[1], width, height, frames)) {
        std::fprintf(stderr, "avisynth_bench: no frames in %s, or a bad count\n", argv[1]);
        return 1;
    }
    if (engineAlone) return TimeEngine(frames, width, height, loops, argv[5]);
    AvsHost host;
    if (!host.Failure().empty()) {
        std::fprintf(stderr, "avisynth_bench: %s\n", host.Failure().c_str());
        return 1;
    }
    host.AddStoredFrames(frames, width, height);

    const int count = static_cast<int>(frames.size()) * loops;
    std::string script = "StoredFrames(BlankClip(length=" + std::to_string(count) +
                         ", width=" + std::to_string(width) + ", height=" + std::to_string(height) +
                         ", pixel_type=\"RGB32\"))";
    if (argc > 5) script += ".Pelk(config=\"" + std::string(argv[5]) + "\")";
    if (threads > 1) script += ".Prefetch(" + std::to_string(threads) + ")";
    AVS_Clip* clip = nullptr;
    const std::string error = host.Evaluate(script, clip);
    if (!error.empty()) {
        std::fprintf(stderr, "avisynth_bench: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < count; ++n) {
        std::string frameError;
        if (!host.TouchFrame(clip, n, frameError)) {
            std::fprintf(stderr, "avisynth_bench: frame %d: %s\n", n, frameError.c_str());
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    host.Release(clip);
    std::printf("%.3f\n", seconds);
    return 0;
}
