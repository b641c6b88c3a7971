// The routes a chunk gives its pixels: every deviation takes the route its
// treatment and smoothing diameter call for, whether the routes fall in few
// runs (one pass per run boundary) or in many (a lookup by deviation), for
// 8-bit and deep deviations alike.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/chunk_routes.h"
#include "engine/filter/treatment_plan.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/work_tables_fixture.h"

namespace {

// What a pixel of `deviation` takes in a chunk whose base is `base`.
PixelRoute ExpectedRoute(const TreatmentPlan& plan, int deviation, int detectionDiameter, int base) {
    if (plan.treatment[deviation] == PixelTreatment::keep) return PixelRoute::keep;
    if (plan.treatment[deviation] == PixelTreatment::median) return PixelRoute::median;
    const int diameter = plan.diameter[deviation];
    if (diameter == detectionDiameter) return PixelRoute::detectionMean;
    return diameter == base ? PixelRoute::baseMean : PixelRoute::mean;
}

// Routes every deviation of the plan, in an order that jumps about as noise
// does, and checks each; returns how many runs the routes fell in.
template <typename Deviation>
int ExpectEveryRoute(const TreatmentPlan& plan, int detectionDiameter, int smoothingDiameter, int base) {
    PixelRoute routeOfKind[kPixelKinds];
    RouteKinds(detectionDiameter, smoothingDiameter, base, routeOfKind);
    RouteRuns runs{};
    MakeRouteRuns(plan, routeOfKind, runs);
    std::vector<Deviation> deviations;
    for (int k = 0; k < plan.deviations; ++k) deviations.push_back(static_cast<Deviation>(k * 37 % plan.deviations));
    std::vector<std::uint8_t> routes(deviations.size(), 0xff);
    RoutePixels(deviations.data(), static_cast<int>(deviations.size()), runs, routes.data());
    for (std::size_t k = 0; k < deviations.size(); ++k) {
        const int deviation = static_cast<int>(deviations[k]);
        EXPECT_EQ(routes[k], static_cast<std::uint8_t>(ExpectedRoute(plan, deviation, detectionDiameter, base)))
            << "deviation " << deviation << ", base " << base;
    }
    return runs.count;
}

void ExpectEveryRouteAtBothDepths(const FilterConfig& config, const WorkTables& tables, int base) {
    TreatmentPlan plan{};
    MakeTreatmentPlan(config, tables, kEightBitDeviations, plan);
    ExpectEveryRoute<std::uint8_t>(plan, config.detectionDiameter, config.smoothingDiameter, base);
    MakeTreatmentPlan(config, tables, kDeepDeviations, plan);
    ExpectEveryRoute<std::uint32_t>(plan, config.detectionDiameter, config.smoothingDiameter, base);
    // Deviation 256 lies beyond every dynamic range.
    EXPECT_EQ(plan.treatment[256], PixelTreatment::keep);
    EXPECT_EQ(plan.debugColour[256], 0u);
}

class ChunkRoutes : public WithWorkTables {};

TEST_F(ChunkRoutes, EveryDeviationTakesTheRouteOfItsTreatmentAtTheSettingsUsersRun) {
    const FilterConfig configs[] = {
        {7, 4, 255, 20, 127, 0, 0, 0},   // the defaults
        {5, 12, 60, 10, 200, 0, 0, 0},   // means of the detection disc's diameter among others
        {3, 3, 255, 0, 255, 0, 0, 0},    // medians only
        {7, 8, 100, 30, 0, 0, 0, 0},     // median amount 0: those pixels are kept
        {9, 32, 255, 40, 127, 0, 0, 0},  // the widest discs
    };
    for (const FilterConfig& config : configs) {
        SCOPED_TRACE(DescribeConfig(config));
        for (int base = 0; base <= config.smoothingDiameter; base += base == 0 ? kMinDiameter : 1) {
            ExpectEveryRouteAtBothDepths(config, *SharedWorkTables(), base);
        }
    }
}

// A plan whose kinds change every few deviations: more runs of routes than
// any table of settings makes, so that the lookup by deviation is used.
TreatmentPlan PlanOfManyRuns(int deviations) {
    struct Treatment {
        PixelTreatment treatment;
        int diameter;
    };
    const Treatment cycle[] = {{PixelTreatment::mean, 5},   {PixelTreatment::median, 5}, {PixelTreatment::keep, 0},
                               {PixelTreatment::mean, 7},   {PixelTreatment::mean, 4},   {PixelTreatment::median, 9},
                               {PixelTreatment::mean, 9}};
    TreatmentPlan plan{};
    plan.deviations = deviations;
    plan.runCount = 0;
    for (int deviation = 0; deviation < deviations; ++deviation) {
        const Treatment& t = cycle[deviation / 3 % std::size(cycle)];
        plan.treatment[deviation] = t.treatment;
        plan.diameter[deviation] = static_cast<std::uint8_t>(t.diameter);
        const int kind = t.treatment == PixelTreatment::keep     ? 0
                         : t.treatment == PixelTreatment::median ? 2 * t.diameter
                                                                 : 2 * t.diameter + 1;
        plan.kind[deviation] = static_cast<std::uint8_t>(kind);
        if (deviation == 0 || plan.kind[deviation] != plan.kind[deviation - 1]) {
            plan.runFirst[plan.runCount] = static_cast<std::uint16_t>(deviation);
            plan.runKind[plan.runCount] = plan.kind[deviation];
            ++plan.runCount;
        }
    }
    plan.runFirst[plan.runCount] = static_cast<std::uint16_t>(deviations);
    return plan;
}

TEST(ChunkRoutesOfManyRuns, EveryDeviationTakesTheRouteOfItsTreatment) {
    const int detectionDiameter = 7;
    const int smoothingDiameter = 9;
    for (const int base : {0, 4, 5, 7}) {
        const TreatmentPlan eightBit = PlanOfManyRuns(kEightBitDeviations);
        EXPECT_GT(ExpectEveryRoute<std::uint8_t>(eightBit, detectionDiameter, smoothingDiameter, base),
                  kRunsRoutedByBoundary);
        const TreatmentPlan deep = PlanOfManyRuns(kDeepDeviations);
        EXPECT_GT(ExpectEveryRoute<std::uint32_t>(deep, detectionDiameter, smoothingDiameter, base),
                  kRunsRoutedByBoundary);
    }
}

}  // namespace
