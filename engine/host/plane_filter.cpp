/*
 * Runs one planar frame through the filter by way of RGB. The input planes become an RGB view in
 * the work set, the 8-bit or deep filter writes a second buffer beside it, and the difference
 * between the two is what goes back to the planes.
 */
#include "engine/host/plane_filter.h"

#include <cstddef>

#include "engine/format/change_writeback.h"
#include "engine/filter/deep_frame.h"
#include "engine/filter/frame_filter.h"
#include "engine/format/rgb_view.h"

bool FilterPlaneSet(const PlaneSet& input, const PlaneSet& output, const FilterConfig& config,
                    FrameWork& work) {
    const int width = input.width;
    const int height = input.height;
    const int bitDepth = input.format.bitDepth;
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(width) * RgbViewPixelBytes(bitDepth);
    const RgbView view{work.view.data(), width, height, pitch, bitDepth};
    const RgbView filtered{work.filtered.data(), width, height, pitch, bitDepth};
    MakeRgbView(input, view);
    // The deep branch dereferences deepScratch, which a pool creates only when its deep flag is
    // set.
    if (bitDepth == 8) {
        FilterFrameRows(EightBitFrameView(view), EightBitFrameView(filtered), config, 0, height,
                        work.scratch);
    } else if (FilterDeepFrameRows(DeepView(view), DeepView(filtered), config, 0, height,
                                   *work.deepScratch) != 0) {
        return false;
    }
    if (config.debugMode != 0) {
        WriteRgbAsPlanes(filtered, output);
    } else {
        // Needs the unfiltered view as well, so the filter must not write over it.
        WriteBackChange(input, view, filtered, output);
    }
    return true;
}
