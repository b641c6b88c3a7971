// FilterDeepFrame and FilterDeepFrameRows: the checks common to every
// instruction set, the level arithmetic both deep paths share, then the row
// loop of the path this process runs (simd_path.h).
#include "engine/filter/deep_frame.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/kernels/deep_rows.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/simd_path.h"
#include "engine/filter/work_tables.h"

namespace {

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

bool DeepViewsFit(const DeepFrameView& source, const DeepFrameView& output) {
    return source.bitDepth >= kMinDeepBitDepth && source.bitDepth <= kMaxDeepBitDepth &&
           output.bitDepth == source.bitDepth && output.width == source.width &&
           output.height == source.height;
}

int DeepLevelDifference(int difference, int maxSample) {
    // Shifted by 2 * maxSample to divide a number that is never negative:
    // the quotient then rounds down as the signed one should.
    const int shifted = (difference + 2 * maxSample) * 255;
    return shifted / maxSample - 2 * 255;
}

int DeepDeviation(const int* differences, int maxSample) {
    int deviation = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int difference = std::clamp(differences[channel], -2 * maxSample, 2 * maxSample);
        deviation = std::max(deviation, std::abs(DeepLevelDifference(difference, maxSample)));
    }
    return std::min(deviation, 256);
}

double DeepBlendFactor(int amount) {
    // Summed step by step as the blend table's rows are, so that the factor
    // is bit for bit the one behind the 8-bit row.
    const double step = 1.0 / 255.0;
    double factor = 0.0;
    for (int row = 0; row < amount; ++row) factor += step;
    return factor;
}

int FilterDeepFrameRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                        int firstRow, int endRow, DeepScratch& scratch) {
    if (!DeepViewsFit(source, output)) return 1;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, source.height);
    if (source.width <= 0 || firstRow >= endRow) return 0;
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        // The straightforward rows copy, as fast as anything would.
        FilterDeepReferenceRows(source, output, config, firstRow, endRow);
        return 0;
    }
    DeepRowFilterFor(ActiveSimdPath())(source, output, ClampToEngineRanges(config), *tables, firstRow, endRow,
                                       scratch);
    return 0;
}

int FilterDeepFrame(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config) {
    if (!DeepViewsFit(source, output)) return 1;
    std::unique_ptr<DeepScratch> scratch(new (std::nothrow) DeepScratch);
    if (scratch == nullptr) return 1;
    return FilterDeepFrameRows(source, output, config, 0, source.height, *scratch);
}
