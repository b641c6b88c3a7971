// FilterFrame and FilterFrameRows: the checks common to every instruction
// set, then the row loop of the path this process runs (simd_path.h).
#include "engine/frame_filter.h"

#include <algorithm>

#include "engine/filter_rows.h"
#include "engine/simd_path.h"

namespace {

// Goes pixel by pixel through PackPixel rather than copying whole rows, so the unused byte comes
// out 0: blue 10, green 20, red 30 is stored as 0x001E140A whatever the fourth byte held.
void CopyRows(const FrameView& source, const FrameView& output, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const std::uint8_t* centre = PixelBytes(source, x, y);
            StorePixel(output, x, y, PackPixel(centre[2], centre[1], centre[0]));
        }
    }
}

// Every path without a kernel compiled in falls through to the portable one, so a result always
// exists.
RowFilter& RowFilterFor(SimdPath path) {
#if defined(PELK_X86_KERNELS)
    if (path == SimdPath::avx2) return kernels_avx2::FilterRows;
    if (path == SimdPath::sse2) return kernels_sse2::FilterRows;
#else
    (void)path;
#endif
    return kernels_portable::FilterRows;
}

}  // namespace

int FilterFrameRows(const FrameView& source, const FrameView& output, const FilterConfig& config,
                    int firstRow, int endRow, FilterScratch& scratch) {
    // Rows outside the frame are dropped: -2 to 9 on a height of 4 becomes 0 to 4. Only the
    // source's height is consulted, so the output must be as large.
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, source.height);
    if (source.width <= 0 || firstRow >= endRow) return 0;
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        CopyRows(source, output, firstRow, endRow);
        return 0;
    }
    RowFilterFor(ActiveSimdPath())(source, output, ClampToEngineRanges(config), *tables, firstRow, endRow,
                                   scratch);
    return 0;
}

// The scratch lives for this call only; FilterFrameRows lets a caller reuse one.
int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config) {
    FilterScratch scratch;
    return FilterFrameRows(source, output, config, 0, source.height, scratch);
}
