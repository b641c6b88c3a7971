// The two ways of filtering a frame; every frame test runs both, since the
// fast one must give exactly what the straightforward one gives.
#pragma once

#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/reference_filter.h"

struct FilterVariant {
    const char* name;
    int (*filter)(const FrameView& source, const FrameView& output, const FilterConfig& config);
};

inline constexpr FilterVariant kFilterVariants[] = {
    {"FilterFrameReference", FilterFrameReference},
    {"FilterFrame", FilterFrame},
};
