// The fast deep filter's row loop, compiled once per instruction set;
// FilterDeepFrameRows picks one copy per call (simd_path.h).
#pragma once

#include "engine/frame/deep_frame_view.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/filter_config.h"

// Filters rows firstRow to endRow - 1, both inside the frame and firstRow <
// endRow, of views that fit, with settings already clamped into the engine
// ranges and bypass off.
using DeepRowFilter = void(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& clamped,
                           const WorkTables& tables, int firstRow, int endRow, DeepScratch& scratch);

namespace kernels_portable {
DeepRowFilter FilterDeepRows;
}
namespace kernels_sse2 {
DeepRowFilter FilterDeepRows;
}
namespace kernels_avx2 {
DeepRowFilter FilterDeepRows;
}
