// The fast filter's row loop, compiled once per instruction set; FilterFrameRows
// picks one copy per call (simd_path.h).
#pragma once

#include "engine/filter/fast_scratch.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/work_tables.h"

// Filters rows firstRow to endRow - 1, both inside the frame and firstRow <
// endRow, with settings already clamped into the engine ranges and bypass off.
using RowFilter = void(const FrameView& source, const FrameView& output, const FilterConfig& clamped,
                       const WorkTables& tables, int firstRow, int endRow, FilterScratch& scratch);

namespace kernels_portable {
RowFilter FilterRows;
}
namespace kernels_sse2 {
RowFilter FilterRows;
}
namespace kernels_avx2 {
RowFilter FilterRows;
}
