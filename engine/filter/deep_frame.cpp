// FilterDeepFrame and FilterDeepFrameRows: the checks common to every
// instruction set, then the row loop of the path this process runs
// (simd_path.h).
#include "engine/filter/deep_frame.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/filter/deep_levels.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/kernels/deep_rows.h"
#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/simd_path.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/setting_table.h"

namespace {

// Paths without kernels of their own in the build fall through to the portable rows, which are
// compiled in either way.
DeepRowFilter& DeepRowFilterFor(SimdPath path) {
#if defined(PELK_X86_KERNELS)
    if (path == SimdPath::avx2) return kernels_avx2::FilterDeepRows;
    if (path == SimdPath::sse2) return kernels_sse2::FilterDeepRows;
#else
    (void)path;
#endif
    return kernels_portable::FilterDeepRows;
}

}  // namespace

int FilterDeepFrameRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                        int firstRow, int endRow, DeepScratch& scratch) {
    if (!DeepViewsFit(source, output)) return 1;
    // Rows -2 to 9 of a frame 4 high become 0 to 4; a range left empty counts as success, not
    // failure.
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, source.height);
    if (source.width <= 0 || firstRow >= endRow) return 0;
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        // The straightforward rows copy, as fast as anything would.
        FilterDeepReferenceRows(source, output, config, firstRow, endRow);
        return 0;
    }
    // The kernels get the clamped settings, while the copying branch above passes config on as
    // given.
    DeepRowFilterFor(ActiveSimdPath())(source, output, ClampToEngineRanges(config), *tables, firstRow, endRow,
                                       scratch);
    return 0;
}

int FilterDeepFrame(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config) {
    // Checked before allocating, so that views that do not fit take no memory; FilterDeepFrameRows
    // checks again for its direct callers.
    if (!DeepViewsFit(source, output)) return 1;
    // With nothrow a failed allocation gives null and ends as the return value 1, not as an
    // exception.
    std::unique_ptr<DeepScratch> scratch(new (std::nothrow) DeepScratch);
    if (scratch == nullptr) return 1;
    return FilterDeepFrameRows(source, output, config, 0, source.height, *scratch);
}
