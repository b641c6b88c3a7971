// add-grain: copies raw bgr0 frames from standard input to standard output
// with Gaussian grain of a known strength added, for the quality benchmark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/makers/add-grain/grain.h"
#include "cli/options.h"

namespace {

// Hands back 2, the exit code for bad arguments, so that callers can return it directly; failures
// while frames are copied give 1.
int Usage() {
    std::fputs("usage: add-grain WIDTHxHEIGHT SIGMA [fine|coarse] [SEED] < frames.bgr0 > "
               "grainy.bgr0\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return Usage();
    int width = 0;
    int height = 0;
    std::string error;
    if (!ParseFrameSize(argv[1], width, height, error)) {
        std::fprintf(stderr, "add-grain: %s\n", error.c_str());
        return 2;
    }
    char* end = nullptr;
    const double sigma = std::strtod(argv[2], &end);
    // Text with no number leaves `end` at its start, and trailing text as in "5x" leaves it short
    // of the terminator. The range test is negated so that "nan", which strtod accepts, is refused
    // too: its comparisons are false.
    if (end == argv[2] || *end != '\0' || !(sigma >= 0 && sigma <= 128)) {
        std::fprintf(stderr, "add-grain: SIGMA must be 0 to 128 levels, got '%s'\n", argv[2]);
        return 2;
    }
    GrainSize size = GrainSize::Fine;
    if (argc >= 4) {
        if (std::strcmp(argv[3], "coarse") == 0) {
            size = GrainSize::Coarse;
        } else if (std::strcmp(argv[3], "fine") != 0) {
            return Usage();
        }
    }
    std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
    // One buffer serves every frame. The cast comes first so that the product is worked out in
    // size_t, not int.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    // The index is added to the seed, so neighbouring seeds share grain: seed 5 at index 2 and
    // seed 6 at index 1 both pass 7.
    for (std::uint64_t index = 0;; ++index) {
        const std::size_t got = std::fread(frame.data(), 1, frame.size(), stdin);
        // Input may end only between frames; empty input is therefore a success with no output. A
        // read error that delivers 0 bytes does not set the end-of-file flag and is reported
        // below.
        if (got == 0 && std::feof(stdin)) break;
        if (got != frame.size()) {
            std::fprintf(stderr, "add-grain: %s inside frame %llu\n",
                         std::ferror(stdin) ? "read error" : "input ends",
                         static_cast<unsigned long long>(index + 1));
            return 1;
        }
        // Each frame its own grain.
        AddGrain(frame.data(), width, height, sigma, size, seed + index);
        if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) {
            std::fputs("add-grain: cannot write standard output\n", stderr);
            return 1;
        }
    }
    // Output may still sit in the stdio buffer after the last fwrite, so a failed write can first
    // show up here.
    if (std::fflush(stdout) != 0) {
        std::fputs("add-grain: cannot write standard output\n", stderr);
        return 1;
    }
    return 0;
}
