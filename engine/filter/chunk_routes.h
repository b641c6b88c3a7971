// How a chunk of a row makes each pixel's output, on the 8-bit and the deep
// path alike. A chunk first makes the detection means of all its pixels,
// and the means of one smoothing disc, the base, where enough of its pixels
// ask for them; every kind of pixel (TreatmentPlan::kind) then takes one
// route, and the routes of the chunk's pixels follow from their deviations.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/filter/treatment_plan.h"

// Routes from `mean` on need work pixel by pixel.
enum class PixelRoute : std::uint8_t { keep, detectionMean, baseMean, mean, median };

// From this many of a chunk's pixels taking the mean of one disc of their
// own (route `mean`), that disc's means are made for the whole chunk from
// column sums, as the base's are: made one by one, from the base and a ring
// or from the disc's columns, they cost several times their share of the
// chunk's sums on grainy photographs.
constexpr int kChunkMeansFrom = 32;

// The route of every kind (kPixelKinds entries) in a chunk whose means of
// the diameter `base` are made for all its pixels (0: none): a mean of the
// detection disc's diameter is the detection mean, one of the base's
// diameter the base mean, any other its own; a median its own.
void RouteKinds(int detectionDiameter, int smoothingDiameter, int base, PixelRoute* route);

// Up to this many runs of routes, a chunk's routes are made with one pass
// over the deviations for each run boundary, passes that vector units take
// many pixels at a time; beyond, pixel by pixel from a table.
constexpr int kRunsRoutedByBoundary = 8;

// The routes of a plan's deviations in runs: run i starts at deviation
// first[i] and has route route[i]; neighbouring runs differ.
struct RouteRuns {
    int count;
    std::uint16_t first[kDeepDeviations + 1];  // first[count]: the plan's deviations
    PixelRoute route[kDeepDeviations];
    // Each deviation's route, filled only beyond kRunsRoutedByBoundary runs.
    std::uint8_t byDeviation[kDeepDeviations];
};

void MakeRouteRuns(const TreatmentPlan& plan, const PixelRoute* routeOfKind, RouteRuns& runs);

// The route of each of a chunk's pixels, from its deviation, to routes.
// Inline, so that each instruction set's rows compile the passes for
// themselves.
template <typename Deviation>
inline void RoutePixels(const Deviation* __restrict deviation, int pixels, const RouteRuns& runs,
                        std::uint8_t* __restrict routes) {
    const int count = runs.count;
    if (count > kRunsRoutedByBoundary) {
        const std::uint8_t* __restrict byDeviation = runs.byDeviation;
        for (int k = 0; k < pixels; ++k) routes[k] = byDeviation[deviation[k]];
        return;
    }
    using Limit = std::common_type_t<Deviation, int>;
    std::memset(routes, static_cast<int>(runs.route[0]), static_cast<std::size_t>(pixels));
    for (int run = 1; run < count; ++run) {
        // Routes are small: the change wraps around in a byte and back.
        const auto change = static_cast<std::uint8_t>(static_cast<int>(runs.route[run]) -
                                                      static_cast<int>(runs.route[run - 1]));
        const auto first = static_cast<Limit>(runs.first[run]);
        for (int k = 0; k < pixels; ++k) {
            routes[k] = static_cast<std::uint8_t>(routes[k] + (deviation[k] >= first ? change : 0));
        }
    }
}
