#include "engine/filter/deep_levels.h"

#include <algorithm>
#include <cstdlib>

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
