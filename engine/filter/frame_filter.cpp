// FilterFrame and FilterFrameRows: the checks common to every instruction
// set, then the row loop of the path this process runs (simd_path.h).
#include "engine/filter/frame_filter.h"

#include <algorithm>
#include <cstring>

#include "engine/filter/kernels/filter_rows.h"
#include "engine/filter/simd_path.h"
#include "engine/settings/setting_table.h"

namespace {

// The pixels as they are, the unused byte 0 as PackPixel leaves it: whole
// words of a row at a time, which compilers vectorise (the engine reads a
// pixel's bytes blue, green, red from a little-endian word throughout).
void CopyRows(const FrameView& source, const FrameView& output, int firstRow, int endRow) {
    const auto width = static_cast<std::size_t>(source.width);
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* from = PixelBytes(source, 0, y);
        std::uint8_t* to = reinterpret_cast<std::uint8_t*>(output.pixels) + y * output.pitch;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from + 4 * x, sizeof pixel);
            pixel &= 0xffffffu;
            std::memcpy(to + 4 * x, &pixel, sizeof pixel);
        }
    }
}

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

int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config) {
    FilterScratch scratch;
    return FilterFrameRows(source, output, config, 0, source.height, scratch);
}
