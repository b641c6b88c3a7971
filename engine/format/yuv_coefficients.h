// The conversions between a frame's grey or YUV codes and the RGB view, as
// integer coefficients, so that every host and every build computes the
// same samples. The view is full-range RGB of the frame's bit depth.
#pragma once

#include <cstdint>

#include "engine/format/plane_format.h"
#include "engine/format/rounded_quotient.h"

// Coefficients are scaled by 2^kCoefficientBits.
constexpr int kCoefficientBits = 30;

struct CodeRanges {
    std::int32_t maximum;      // 2^bitDepth - 1: the largest code and the view's white
    std::int32_t lumaOffset;   // the code of black
    std::int32_t lumaRange;    // white's code minus black's
    std::int32_t chromaOffset; // the code of no colour, 2^(bitDepth - 1)
    std::int32_t chromaRange;  // the codes from the least to the most colour
};

// View = clamp(round((luma * (Y - lumaOffset) + chroma terms) / 2^kCoefficientBits)).
struct ToRgbCoefficients {
    CodeRanges ranges;
    std::int64_t luma;
    std::int64_t redFromCr;
    std::int64_t greenFromCb; // subtracted
    std::int64_t greenFromCr; // subtracted
    std::int64_t blueFromCb;
};

// A change of the view (red, green, blue) as a change of each plane's
// codes: code change = round(sum of coefficient * change / 2^kCoefficientBits).
// The chroma rows sum to zero, so a grey change leaves chroma alone.
struct FromRgbCoefficients {
    CodeRanges ranges;
    std::int64_t luma[3];
    std::int64_t cb[3];
    std::int64_t cr[3];
};

CodeRanges CodeRangesOf(const PlaneFormat& format);
ToRgbCoefficients ToRgbCoefficientsOf(const PlaneFormat& format);
FromRgbCoefficients FromRgbCoefficientsOf(const PlaneFormat& format);
