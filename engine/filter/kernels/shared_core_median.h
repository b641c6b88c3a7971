// Disc medians of several rows at once from one shared histogram: the
// discs of kCoreRows vertically adjacent pixels share a core, whose
// histogram slides along the rows once for all of them; each pixel's median
// is then found by halving, eight pixels side by side in vector lanes, with
// its fringe counted against a candidate and the core's counts read from a
// window of them kept per column. Interior pixels only (their discs reach no
// frame edge), on the AVX2 copy only; every other pixel, and every pixel a
// window cannot serve, is left to the sliding histograms.
#pragma once

#include "engine/filter/fast_records.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/kernels/kernel_namespace.h"

namespace PELK_KERNEL_NAMESPACE {

// Lays out the core and the fringes for discs of `smoothingDiameter` and a
// few diameters below it, on frames of `pitch`; leaves core.usable false
// where the method does not pay or cannot be exact.
void PlanSharedCore(int smoothingDiameter, std::ptrdiff_t pitch, SharedCore& core);

// Whether rows y0 ... y0 + kCoreRows - 1 of a frame `height` rows high have
// discs that reach no row edge, so that the group can serve them.
bool GroupRowsInside(const SharedCore& core, int y0, int height);

// The medians of the pixels of rows y0 ... y0 + kCoreRows - 1 and columns
// first ... first + pixels - 1 whose laneDiameter is set, to core.medians,
// with core.served telling which were found.
void SharedCoreMedians(const FrameView& source, int y0, int first, int pixels, SharedCore& core);

}  // namespace PELK_KERNEL_NAMESPACE
