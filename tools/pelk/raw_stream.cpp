/*
 * Reads raw frames of four bytes a pixel, filters each and writes it out before reading the next,
 * so one pair of buffers serves the whole run. An end between frames returns true; a read or write
 * fault or a cut frame returns false with the reason in `error`.
 */
#include "tools/pelk/raw_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

bool FilterRawStream(std::FILE* input, std::FILE* output, int width, int height,
                     const FilterConfig& config, ParallelFilter& filter,
                     ProgressLine& progress, std::string& error) {
    // Widened before multiplying, so the product isn't computed in int. A 1920x1080 frame has
    // 2073600 pixels and 8294400 bytes.
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    const std::size_t frameBytes = pixelCount * 4;
    std::vector<std::uint32_t> source(pixelCount);
    std::vector<std::uint32_t> filtered(pixelCount);
    FrameView sourceView = MakeFrameView(source.data(), width, height);
    FrameView outputView = MakeFrameView(filtered.data(), width, height);

    for (long long frame = 1;; ++frame) {
        std::size_t got = std::fread(source.data(), 1, frameBytes, input);
        // A short read can be a fault or the end. Faults are tested first, or one with no bytes
        // read would pass for a normal end.
        if (got < frameBytes && std::ferror(input)) {
            error = "cannot read standard input in frame " + std::to_string(frame) + ": " +
                    std::strerror(errno);
            return false;
        }
        // Input without a single byte therefore succeeds too.
        if (got == 0) return true;
        if (got < frameBytes) {
            error = "standard input ends inside frame " + std::to_string(frame) +
                    " (counting from 1) after " + std::to_string(got) + " of " +
                    std::to_string(frameBytes) + " bytes; " +
                    (frame == 1 ? std::string("no frame was complete")
                                : "the " + std::to_string(frame - 1) +
                                      " complete frames before it were written");
            return false;
        }
        filter.Filter(sourceView, outputView, config);
        // Flushed frame by frame so a pipe downstream sees each one as it is done.
        if (std::fwrite(filtered.data(), 1, frameBytes, output) != frameBytes ||
            std::fflush(output) != 0) {
            error = "cannot write standard output in frame " + std::to_string(frame) + ": " +
                    std::strerror(errno);
            return false;
        }
        progress.FrameDone();
    }
}
