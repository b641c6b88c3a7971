// The exchange networks that find a whole disc's median: each reads every
// sample of its disc once and leaves the sample at sorted position count / 2
// on its median wire, whatever the samples.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/disc_windows.h"
#include "engine/filter/median_networks.h"

namespace {

// Runs the first `steps` exchanges, or the whole network when `steps` is negative; 0 runs none.
// The wires are passed by value, so the caller's samples stay in their original order for the next
// run.
std::vector<int> RunNetwork(const MedianNetwork& network, std::vector<int> wires, int steps = -1) {
    for (int k = 0; k < (steps < 0 ? network.stepCount : steps); ++k) {
        const NetworkStep step = network.steps[k];
        // Both values are read before either wire is written. Wires holding 9 on a and 3 on b end
        // as 3 on a and 9 on b.
        const int low = std::min(wires[step.a], wires[step.b]);
        const int high = std::max(wires[step.a], wires[step.b]);
        wires[step.a] = low;
        wires[step.b] = high;
    }
    return wires;
}

TEST(MedianNetworks, ReadEverySampleOfTheirDiscOnce) {
    for (int diameter = kNetworkLowDiameter; diameter <= kNetworkHighDiameter; ++diameter) {
        SCOPED_TRACE(testing::Message() << "diameter " << diameter);
        const MedianNetwork& network = BuildMedianNetwork(diameter);
        const DiscWindow window = GetDiscWindow(diameter);
        EXPECT_EQ(network.diameter, diameter);
        // Together with the equal sets below, this equal count rules out a sample read twice: a
        // repeated position would leave the set of read positions smaller than the disc.
        ASSERT_EQ(network.inputCount, window.count);
        std::set<std::pair<int, int>> disc;
        for (int k = 0; k < window.count; ++k) disc.emplace(window.offsets[2 * k], window.offsets[2 * k + 1]);
        std::set<std::pair<int, int>> read;
        for (int k = 0; k < network.inputCount; ++k) read.emplace(network.dx[k], network.dy[k]);
        EXPECT_EQ(read, disc);
        // A network cut short by its record's room would be wrong, not short.
        EXPECT_LT(network.stepCount, kNetworkMaxSteps);
        EXPECT_GE(network.median, 0);
        EXPECT_LT(network.median, network.inputCount);
        // RunNetwork indexes its wires without a check, so a step beyond the inputs would reach
        // outside the vector. A step with both ends on one wire would exchange nothing.
        for (int k = 0; k < network.stepCount; ++k) {
            ASSERT_LT(network.steps[k].a, network.inputCount);
            ASSERT_LT(network.steps[k].b, network.inputCount);
            ASSERT_NE(network.steps[k].a, network.steps[k].b);
        }
    }
}

// Samples of the kinds that trip networks up: all alike, few values with
// many ties, ordered either way, one outlier among equals, and random bytes.
enum class SampleKind { random, fewValues, ascending, descending, allEqual, oneHigh, oneLow };

// The count must be above 0, because it is used as a divisor and a modulus. For count 5, ascending
// gives 0, 51, 102, 153, 204 and descending gives 255, 204, 153, 102, 51.
std::vector<int> MakeSamples(SampleKind kind, int count, std::mt19937& random) {
    std::vector<int> samples(count);
    for (int k = 0; k < count; ++k) {
        switch (kind) {
        case SampleKind::random: samples[k] = static_cast<int>(random() % 256); break;
        case SampleKind::fewValues: samples[k] = static_cast<int>(random() % 3) * 100; break;
        case SampleKind::ascending: samples[k] = k * 255 / count; break;
        case SampleKind::descending: samples[k] = 255 - k * 255 / count; break;
        case SampleKind::allEqual: samples[k] = 77; break;
        // Only the background is filled in here; the single outlier is placed after the loop.
        case SampleKind::oneHigh: samples[k] = 0; break;
        case SampleKind::oneLow: samples[k] = 255; break;
        }
    }
    // Drawn for every kind, though only the two outlier kinds use it, so the generator advances
    // here whatever the kind.
    const int odd = static_cast<int>(random() % count);
    if (kind == SampleKind::oneHigh) samples[odd] = 255;
    if (kind == SampleKind::oneLow) samples[odd] = 0;
    return samples;
}

TEST(MedianNetworks, LeaveTheMedianOnTheMedianWire) {
    const SampleKind kinds[] = {SampleKind::random,     SampleKind::fewValues, SampleKind::ascending,
                                SampleKind::descending, SampleKind::allEqual,  SampleKind::oneHigh,
                                SampleKind::oneLow};
    // The fixed seed makes a failing trial come back on the next run, and one generator shared by
    // all trials keeps their samples different.
    std::mt19937 random(2027);
    for (int diameter = kNetworkLowDiameter; diameter <= kNetworkHighDiameter; ++diameter) {
        const MedianNetwork& network = BuildMedianNetwork(diameter);
        for (const SampleKind kind : kinds) {
            for (int trial = 0; trial < 200; ++trial) {
                SCOPED_TRACE(testing::Message() << "diameter " << diameter << ", samples of kind "
                                                << static_cast<int>(kind) << ", trial " << trial);
                std::vector<int> samples = MakeSamples(kind, network.inputCount, random);
                // Even trials keep the order MakeSamples chose, so the ascending and descending
                // runs reach the network unshuffled; odd trials mix the same kind of values across
                // the wires.
                if (trial % 2 == 1) std::shuffle(samples.begin(), samples.end(), random);
                // Must come before the sort below, which reorders the same vector to find the
                // expected median.
                const std::vector<int> wires = RunNetwork(network, samples);
                std::sort(samples.begin(), samples.end());
                ASSERT_EQ(wires[network.median], samples[samples.size() / 2]);
            }
        }
    }
}

// A chain network of the discs d ... top, nested, leaves each disc's median
// on its own wire, read from the samples that lie in that disc.
TEST(MedianNetworks, ChainsLeaveEveryNestedDiscsMedian) {
    std::mt19937 random(4);
    // Starts one above the lowest diameter because the shortest chain has two discs, and the
    // smaller one must still be in the supported range.
    for (int top = kNetworkLowDiameter + 1; top <= kNetworkHighDiameter; ++top) {
        for (int length = 2; length <= kNetworkMaxChain && top - length + 1 >= kNetworkLowDiameter; ++length) {
            int diameters[kNetworkMaxChain] = {};
            // Fills in consecutive diameters, smallest first: top 9 with length 3 gives 7, 8, 9.
            for (int i = 0; i < length; ++i) diameters[i] = top - length + 1 + i;
            const MedianNetwork& network = BuildChainMedianNetwork(diameters, length);
            // The largest disc supplies the inputs, and the smaller ones must find all their
            // samples among them.
            ASSERT_EQ(network.inputCount, GetDiscWindow(top).count);
            ASSERT_LT(network.stepCount, kNetworkMaxSteps);
            for (const SampleKind kind : {SampleKind::random, SampleKind::fewValues, SampleKind::oneHigh}) {
                for (int trial = 0; trial < 100; ++trial) {
                    SCOPED_TRACE(testing::Message() << "chain " << diameters[0] << " to " << top << ", kind "
                                                    << static_cast<int>(kind) << ", trial " << trial);
                    std::vector<int> samples = MakeSamples(kind, network.inputCount, random);
                    // Every trial is shuffled here, so the ascending and descending kinds would
                    // add little and are left out.
                    std::shuffle(samples.begin(), samples.end(), random);
                    for (int i = 0; i < length; ++i) {
                        // Each disc is checked on a fresh run that stops at its own step end. Its
                        // median is only required to be on its wire at that point, as later steps
                        // for the larger discs may move it.
                        const std::vector<int> wires = RunNetwork(network, samples, network.chainStepEnd[i]);
                        const DiscWindow window = GetDiscWindow(diameters[i]);
                        std::set<std::pair<int, int>> disc;
                        for (int k = 0; k < window.count; ++k) {
                            disc.emplace(window.offsets[2 * k], window.offsets[2 * k + 1]);
                        }
                        std::vector<int> inDisc;
                        // Samples are matched to the disc by their offsets, since the order of the
                        // network's inputs need not be the order of the disc's offsets.
                        for (int k = 0; k < network.inputCount; ++k) {
                            if (disc.count({network.dx[k], network.dy[k]}) != 0) inDisc.push_back(samples[k]);
                        }
                        // Shows that the discs really are nested: a position missing from the
                        // network's inputs would make this list shorter than the disc, and the
                        // median below would be taken over the wrong samples.
                        ASSERT_EQ(inDisc.size(), disc.size());
                        std::sort(inDisc.begin(), inDisc.end());
                        ASSERT_EQ(network.chainDiameter[i], diameters[i]);
                        ASSERT_EQ(wires[network.chainMedian[i]], inDisc[inDisc.size() / 2]);
                    }
                }
            }
        }
    }
}

}  // namespace
