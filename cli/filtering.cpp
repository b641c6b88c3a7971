#include "cli/filtering.h"

Picture FilterPicture(const Picture& source, const FilterConfig& config, WorkerPool& filter) {
    Picture result = source;
    // The engine only reads the source view; FrameView has one pixel type for both.
    FrameView input = MakeFrameView(const_cast<std::uint32_t*>(source.pixels.data()),
                                    source.width, source.height);
    FrameView output = MakeFrameView(result.pixels.data(), result.width, result.height);
    filter.Filter(input, output, config);
    return result;
}
