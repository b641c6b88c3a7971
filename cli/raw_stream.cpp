#include "cli/raw_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/frame_writer.h"

namespace {

// Why reading frame `frame` stopped after `got` bytes, or "" at the clean end.
std::string ReadFailure(std::FILE* input, long long frame, std::size_t got,
                        std::size_t frameBytes) {
    if (std::ferror(input)) {
        return "cannot read standard input in frame " + std::to_string(frame) + ": " +
               std::strerror(errno);
    }
    if (got == 0) return "";
    return "standard input ends inside frame " + std::to_string(frame) +
           " (counting from 1) after " + std::to_string(got) + " of " +
           std::to_string(frameBytes) + " bytes; " +
           (frame == 1 ? std::string("no frame was complete")
                       : "the " + std::to_string(frame - 1) +
                             " complete frames before it were written");
}

} // namespace

bool FilterRawStream(std::FILE* input, std::FILE* output, int width, int height,
                     const FilterConfig& config, WorkerPool& filter,
                     ProgressLine& progress, std::string& error) {
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    const std::size_t frameBytes = pixelCount * 4;
    std::vector<std::uint32_t> source(pixelCount);
    std::vector<std::uint32_t> filtered(pixelCount);
    const FrameView sourceView = MakeFrameView(source.data(), width, height);
    // Frame k goes out while frame k + 1 is read and filtered.
    FrameWriter writer(output, frameBytes);

    for (long long frame = 1;; ++frame) {
        std::size_t got = std::fread(source.data(), 1, frameBytes, input);
        if (got < frameBytes) {
            // A failed write of an earlier frame is the first fault to report.
            if (!writer.Finish(error)) return false;
            error = ReadFailure(input, frame, got, frameBytes);
            return error.empty();
        }
        filter.Filter(sourceView, MakeFrameView(filtered.data(), width, height), config);
        // The writer hands back another buffer for the next frame.
        if (!writer.Write(filtered, frame)) {
            writer.Finish(error);
            return false;
        }
        progress.FrameDone();
    }
}
