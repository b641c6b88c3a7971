// add-specks: copies raw bgr0 frames from standard input to standard output
// with specks of dust painted in, for the demo's dusty clip.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/makers/add-specks/specks.h"
#include "cli/options.h"

int main(int argc, char** argv) {
    // A leading '-' can't begin a frame size, so something like "--help" gets the usage text.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: add-specks WIDTHxHEIGHT < frames.bgr0 > dusty.bgr0\n", stderr);
        return 2;
    }
    int width = 0;
    int height = 0;
    std::string error;
    if (!ParseFrameSize(argv[1], width, height, error)) {
        std::fprintf(stderr, "add-specks: %s\n", error.c_str());
        return 2;
    }
    // Four bytes per pixel, reused for each frame; PaintSpecks changes it in place before it is
    // written.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    for (std::uint64_t index = 0;; ++index) {
        const std::size_t got = std::fread(frame.data(), 1, frame.size(), stdin);
        // Only an end exactly between two frames stops the loop; a partial frame is an error and
        // is not written out.
        if (got == 0 && std::feof(stdin)) break;
        if (got != frame.size()) {
            std::fprintf(stderr, "add-specks: %s inside frame %llu\n",
                         std::ferror(stdin) ? "read error" : "input ends",
                         static_cast<unsigned long long>(index + 1));
            return 1;
        }
        // The specks depend on the size and the index alone, so a second run over the same input
        // gives the same bytes.
        PaintSpecks(frame.data(), width, height, SpecksForFrame(width, height, index));
        if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) {
            std::fputs("add-specks: cannot write standard output\n", stderr);
            return 1;
        }
    }
    // Catches a failure to write what stdio still holds before success is returned.
    if (std::fflush(stdout) != 0) {
        std::fputs("add-specks: cannot write standard output\n", stderr);
        return 1;
    }
    return 0;
}
