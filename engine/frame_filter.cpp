#include "engine/frame_filter.h"

int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config) {
    return FilterFrameReference(source, output, config);
}
