/*
 * Turns a treatment plan into a short list of route runs: RouteKinds gives each kind its route,
 * then MakeRouteRuns looks up the plan's runs in that table and merges neighbours that agree.
 */
#include "engine/filter/chunk_routes.h"

#include <algorithm>

void RouteKinds(int detectionDiameter, int smoothingDiameter, int base, PixelRoute* route) {
    std::fill(route, route + kPixelKinds, PixelRoute::keep);
    for (int diameter = kMinDiameter; diameter <= smoothingDiameter; ++diameter) {
        // Diameter 5 has its median at kind 10 and its mean at kind 11.
        route[2 * diameter] = PixelRoute::median;
        PixelRoute& mean = route[2 * diameter + 1];
        // Tested first, so the detection mean wins when base is the same diameter.
        if (diameter == detectionDiameter) {
            mean = PixelRoute::detectionMean;
        } else if (diameter == base) {
            mean = PixelRoute::baseMean;
        } else {
            mean = PixelRoute::mean;
        }
    }
}

void MakeRouteRuns(const TreatmentPlan& plan, const PixelRoute* routeOfKind, RouteRuns& runs) {
    runs.count = 0;
    for (int run = 0; run < plan.runCount; ++run) {
        const PixelRoute route = routeOfKind[plan.runKind[run]];
        if (runs.count > 0 && runs.route[runs.count - 1] == route) continue;
        runs.first[runs.count] = plan.runFirst[run];
        runs.route[runs.count] = route;
        ++runs.count;
    }
    // Closes the last run, whose end the fill below reads as first[run + 1].
    runs.first[runs.count] = static_cast<std::uint16_t>(plan.deviations);
    if (runs.count <= kRunsRoutedByBoundary) return;
    for (int run = 0; run < runs.count; ++run) {
        std::fill(runs.byDeviation + runs.first[run], runs.byDeviation + runs.first[run + 1],
                  static_cast<std::uint8_t>(runs.route[run]));
    }
}
