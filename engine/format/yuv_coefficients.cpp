#include "engine/format/yuv_coefficients.h"

namespace {

// Luma weights of red and blue in ten-thousandths, as the standards give
// them to four places; green's is what is left of one.
constexpr std::int64_t kWhole = 10000;

struct LumaWeights {
    std::int64_t red;
    std::int64_t blue;
};

LumaWeights WeightsOf(YuvMatrix matrix) {
    switch (matrix) {
    case YuvMatrix::bt601: return {2990, 1140};
    case YuvMatrix::bt709: return {2126, 722};
    case YuvMatrix::bt2020: return {2627, 593};
    case YuvMatrix::smpte240m: return {2120, 870};
    case YuvMatrix::fcc: return {3000, 1100};
    }
    return {2126, 722};
}

// numerator * 2^kCoefficientBits / denominator, rounded half up, for a
// numerator below 2^46 and a denominator from 1 to 2^46: the remainder is
// carried one bit at a time, so no product outgrows 64 bits.
std::int64_t ScaledRatio(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t quotient = numerator / denominator;
    std::int64_t remainder = numerator % denominator;
    for (int bit = 0; bit < kCoefficientBits; ++bit) {
        remainder *= 2;
        quotient *= 2;
        if (remainder >= denominator) {
            remainder -= denominator;
            quotient += 1;
        }
    }
    return quotient + (2 * remainder >= denominator ? 1 : 0);
}

} // namespace

CodeRanges CodeRangesOf(const PlaneFormat& format) {
    const int shift = format.bitDepth - 8;
    CodeRanges ranges{};
    ranges.maximum = (1 << format.bitDepth) - 1;
    ranges.chromaOffset = 1 << (format.bitDepth - 1);
    if (format.fullRange) {
        ranges.lumaOffset = 0;
        ranges.lumaRange = ranges.maximum;
        ranges.chromaRange = ranges.maximum;
    } else {
        ranges.lumaOffset = 16 << shift;
        ranges.lumaRange = 219 << shift;
        ranges.chromaRange = 224 << shift;
    }
    return ranges;
}

// Every ratio below has a numerator of at most a maximum of 2^16 and two
// weights of 10^4 each, under 2^46.
ToRgbCoefficients ToRgbCoefficientsOf(const PlaneFormat& format) {
    const LumaWeights w = WeightsOf(format.matrix);
    const std::int64_t green = kWhole - w.red - w.blue;
    ToRgbCoefficients c{};
    c.ranges = CodeRangesOf(format);
    const std::int64_t maximum = c.ranges.maximum;
    const std::int64_t chromaRange = c.ranges.chromaRange;
    c.luma = ScaledRatio(maximum, c.ranges.lumaRange);
    // R = Y + 2 (1 - Kr) Cr, B = Y + 2 (1 - Kb) Cb, G = Y - (2 Kb (1 - Kb) Cb + 2 Kr (1 - Kr) Cr) / Kg.
    c.redFromCr = ScaledRatio(maximum * 2 * (kWhole - w.red), kWhole * chromaRange);
    c.blueFromCb = ScaledRatio(maximum * 2 * (kWhole - w.blue), kWhole * chromaRange);
    c.greenFromCb =
        ScaledRatio(maximum * 2 * w.blue * (kWhole - w.blue), green * kWhole * chromaRange);
    c.greenFromCr =
        ScaledRatio(maximum * 2 * w.red * (kWhole - w.red), green * kWhole * chromaRange);
    return c;
}

FromRgbCoefficients FromRgbCoefficientsOf(const PlaneFormat& format) {
    const LumaWeights w = WeightsOf(format.matrix);
    const std::int64_t green = kWhole - w.red - w.blue;
    FromRgbCoefficients c{};
    c.ranges = CodeRangesOf(format);
    const std::int64_t maximum = c.ranges.maximum;
    const std::int64_t lumaRange = c.ranges.lumaRange;
    const std::int64_t chromaRange = c.ranges.chromaRange;
    // Y = Kr R + Kg G + Kb B; green takes the rounding so the three sum to
    // the whole scale and a grey change moves luma by exactly its size.
    const std::int64_t whole = ScaledRatio(lumaRange, maximum);
    c.luma[0] = ScaledRatio(w.red * lumaRange, kWhole * maximum);
    c.luma[2] = ScaledRatio(w.blue * lumaRange, kWhole * maximum);
    c.luma[1] = whole - c.luma[0] - c.luma[2];
    // Cb = (B - Y) / (2 (1 - Kb)), Cr = (R - Y) / (2 (1 - Kr)); the share of
    // the colour's own channel makes the row sum to zero.
    const std::int64_t cbScale = 2 * (kWhole - w.blue) * maximum;
    c.cb[0] = -ScaledRatio(w.red * chromaRange, cbScale);
    c.cb[1] = -ScaledRatio(green * chromaRange, cbScale);
    c.cb[2] = -(c.cb[0] + c.cb[1]);
    const std::int64_t crScale = 2 * (kWhole - w.red) * maximum;
    c.cr[1] = -ScaledRatio(green * chromaRange, crScale);
    c.cr[2] = -ScaledRatio(w.blue * chromaRange, crScale);
    c.cr[0] = -(c.cr[1] + c.cr[2]);
    return c;
}
