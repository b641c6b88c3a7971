/*
 * Turns the separate planes of a frame into one interleaved picture of blue, green, red and a
 * zero, at the frame's own bit depth. The bit depth picks the sample type, then the colour family
 * picks the conversion. YUV takes the most work: each pixel's chroma is interpolated from up to
 * four samples according to the siting, then weighed with the luma in fixed point and rounded
 * once. A separate step reduces a deep view to packed 8-bit pixels. Nothing is kept between calls.
 */
#include "engine/format/rgb_view.h"

#include <algorithm>

#include "engine/format/yuv_coefficients.h"

namespace {

// Where luma sample `index` falls among the chroma samples: between
// `first` and `second`, `weight` sixteenths of the way to `second`.
struct ChromaTap {
    int first;
    int second;
    int weight;
};

// `halves` places the chroma sample on its first luma sample (0), between
// its first and last (1) or on its last (2). With steps of 1, 2 or 4 the
// position is a whole number of eighths, so the weights are exact.
ChromaTap TapOf(int index, int subsampling, int halves, int count) {
    // Positions are counted in half luma samples from the first chroma sample, so that a centred
    // one needs no fraction. With subsampling 1 and halves 1, index 1 gives doubled = 1, first =
    // 0, remainder 1 and weight 4, a quarter of the way to the second sample. Index 0 gives
    // doubled = -1 and first = -1; both taps are then clamped to 0, so the edge sample is
    // repeated. Without subsampling the weight is 0.
    const int doubled = 2 * index - halves * ((1 << subsampling) - 1);
    const int first = doubled >> (subsampling + 1);  // floor, also below zero
    const int remainder = doubled - (first * (2 << subsampling));
    return ChromaTap{std::clamp(first, 0, count - 1), std::clamp(first + 1, 0, count - 1),
                     (remainder << 3) >> subsampling};
}

int HorizontalHalves(ChromaSiting siting) {
    switch (siting) {
    case ChromaSiting::left:
    case ChromaSiting::topLeft:
    case ChromaSiting::bottomLeft: return 0;
    // Centre, top and bottom all lie midway across.
    default: return 1;
    }
}

int VerticalHalves(ChromaSiting siting) {
    switch (siting) {
    case ChromaSiting::topLeft:
    case ChromaSiting::top: return 0;
    case ChromaSiting::bottomLeft:
    case ChromaSiting::bottom: return 2;
    // Left and centre name no row, so they lie midway down.
    default: return 1;
    }
}

template <typename Sample>
const Sample* Row(const PlaneSet& planes, int index, int y) {
    // The stride counts bytes, so it is applied before the cast to the sample type.
    return reinterpret_cast<const Sample*>(planes.plane[index] + y * planes.stride[index]);
}

template <typename Sample>
Sample* ViewRow(const RgbView& view, int y) {
    return reinterpret_cast<Sample*>(static_cast<std::uint8_t*>(view.pixels) + y * view.pitch);
}

// The clamp is needed because YUV codes can describe colours outside the RGB cube, which come out
// below 0 or above the maximum and would wrap in the cast.
template <typename Sample>
void StoreRgb(Sample* pixel, std::int64_t red, std::int64_t green, std::int64_t blue,
              std::int64_t maximum) {
    pixel[0] = static_cast<Sample>(std::clamp<std::int64_t>(blue, 0, maximum));
    pixel[1] = static_cast<Sample>(std::clamp<std::int64_t>(green, 0, maximum));
    pixel[2] = static_cast<Sample>(std::clamp<std::int64_t>(red, 0, maximum));
    pixel[3] = 0;
}

// Luma columns converted at a time: their horizontal chroma taps, and the
// chroma they need blended between its two rows, fit on the stack.
constexpr int kChunk = 512;

template <typename Sample>
void YuvToView(const PlaneSet& input, const RgbView& view) {
    const PlaneFormat& format = input.format;
    const ToRgbCoefficients c = ToRgbCoefficientsOf(format);
    const int chromaWidth = PlaneWidth(format, input.width, 1);
    const int chromaHeight = PlaneHeight(format, input.height, 1);
    const int halvesX = HorizontalHalves(format.siting);
    const int halvesY = VerticalHalves(format.siting);
    // Luma at 8 fractional bits like the interpolated chroma, then the coefficients' bits.
    constexpr int shift = kCoefficientBits + 8;
    constexpr std::int64_t half = std::int64_t{1} << (shift - 1);
    const std::int64_t black = std::int64_t{c.ranges.lumaOffset} << 8;
    const std::int32_t grey = c.ranges.chromaOffset << 8;
    // A chunk of columns at a time, all rows, so that each column's tap is
    // worked out once a frame rather than once a pixel.
    ChromaTap across[kChunk];
    // Chroma blended between its rows, in sixteenths, for one chunk.
    std::int32_t cbBlend[kChunk + 2];
    std::int32_t crBlend[kChunk + 2];
    for (int chunk = 0; chunk < input.width; chunk += kChunk) {
        const int end = std::min(chunk + kChunk, static_cast<int>(input.width));
        // These two bound the chroma samples the chunk touches, including the neighbour past its
        // end. Without subsampling a full chunk needs its 512 samples and the next one, 513
        // entries, which fit in kChunk + 2.
        const int first = TapOf(chunk, format.subsamplingX, halvesX, chromaWidth).first;
        const int last = TapOf(end - 1, format.subsamplingX, halvesX, chromaWidth).second;
        for (int x = chunk; x < end; ++x) {
            ChromaTap tap = TapOf(x, format.subsamplingX, halvesX, chromaWidth);
            // The blend arrays start at the chunk's first chroma sample, so the taps are made
            // relative to it.
            tap.first -= first;
            tap.second -= first;
            across[x - chunk] = tap;
        }
        for (int y = 0; y < input.height; ++y) {
            // All pixels of a row share one vertical tap, so the two chroma rows are blended once
            // here and only the horizontal blend is left for each pixel.
            const ChromaTap down = TapOf(y, format.subsamplingY, halvesY, chromaHeight);
            const int top = 16 - down.weight;
            const Sample* luma = Row<Sample>(input, 0, y);
            const Sample* cbTop = Row<Sample>(input, 1, down.first);
            const Sample* cbBottom = Row<Sample>(input, 1, down.second);
            const Sample* crTop = Row<Sample>(input, 2, down.first);
            const Sample* crBottom = Row<Sample>(input, 2, down.second);
            Sample* out = ViewRow<Sample>(view, y);
            for (int i = first; i <= last; ++i) {
                // The weights of each blend add up to 16, so after both directions a sample
                // carries a factor of 256, the 8 fractional bits that luma and grey are shifted
                // to. Even 16-bit samples stay below 2^24 and fit in 32 bits.
                cbBlend[i - first] = top * cbTop[i] + down.weight * cbBottom[i];
                crBlend[i - first] = top * crTop[i] + down.weight * crBottom[i];
            }
            for (int x = chunk; x < end; ++x) {
                const ChromaTap tap = across[x - chunk];
                const int left = 16 - tap.weight;
                const std::int64_t cb =
                    left * cbBlend[tap.first] + tap.weight * cbBlend[tap.second] - grey;
                const std::int64_t cr =
                    left * crBlend[tap.first] + tap.weight * crBlend[tap.second] - grey;
                // The rounding half goes in once here and serves all three channels, each of which
                // is shifted down only after its chroma terms are added.
                const std::int64_t base = c.luma * ((std::int64_t{luma[x]} << 8) - black) + half;
                StoreRgb(out + 4 * x, (base + c.redFromCr * cr) >> shift,
                         (base - c.greenFromCb * cb - c.greenFromCr * cr) >> shift,
                         (base + c.blueFromCb * cb) >> shift, c.ranges.maximum);
            }
        }
    }
}

template <typename Sample>
void GreyToView(const PlaneSet& input, const RgbView& view) {
    const ToRgbCoefficients c = ToRgbCoefficientsOf(input.format);
    constexpr std::int64_t half = std::int64_t{1} << (kCoefficientBits - 1);
    for (int y = 0; y < input.height; ++y) {
        const Sample* luma = Row<Sample>(input, 0, y);
        Sample* out = ViewRow<Sample>(view, y);
        for (int x = 0; x < input.width; ++x) {
            // With no chroma to interpolate, the 8 extra fractional bits are not needed.
            const std::int64_t level =
                (c.luma * (std::int64_t{luma[x]} - c.ranges.lumaOffset) + half) >> kCoefficientBits;
            StoreRgb(out + 4 * x, level, level, level, c.ranges.maximum);
        }
    }
}

template <typename Sample>
void RgbToView(const PlaneSet& input, const RgbView& view) {
    for (int y = 0; y < input.height; ++y) {
        const Sample* red = Row<Sample>(input, 0, y);
        const Sample* green = Row<Sample>(input, 1, y);
        const Sample* blue = Row<Sample>(input, 2, y);
        Sample* out = ViewRow<Sample>(view, y);
        // RGB samples need no matrix or range conversion; only their order changes.
        for (int x = 0; x < input.width; ++x) {
            out[4 * x] = blue[x];
            out[4 * x + 1] = green[x];
            out[4 * x + 2] = red[x];
            out[4 * x + 3] = 0;
        }
    }
}

template <typename Sample>
void ToView(const PlaneSet& input, const RgbView& view) {
    switch (input.format.family) {
    case ColourFamily::yuv: YuvToView<Sample>(input, view); break;
    case ColourFamily::grey: GreyToView<Sample>(input, view); break;
    case ColourFamily::rgb: RgbToView<Sample>(input, view); break;
    }
}

} // namespace

int RgbViewPixelBytes(int bitDepth) { return bitDepth > 8 ? 8 : 4; }

// The loops run over the input's width and height, so the view's buffer must already hold that
// many pixels of RgbViewPixelBytes each.
void MakeRgbView(const PlaneSet& input, const RgbView& view) {
    if (input.format.bitDepth > 8) {
        ToView<std::uint16_t>(input, view);
    } else {
        ToView<std::uint8_t>(input, view);
    }
}

// Reads 16-bit samples, so the view must be a deep one. The output rows are packed without
// padding, width pixels apart.
void EightBitPixels(const RgbView& view, std::uint32_t* pixels) {
    const int most = (1 << view.bitDepth) - 1;
    for (int y = 0; y < view.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(
            static_cast<const std::uint8_t*>(view.pixels) + y * view.pitch);
        std::uint32_t* out =
            pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width);
        for (int x = 0; x < view.width; ++x) {
            std::uint32_t pixel = 0;
            for (int k = 0; k < 3; ++k) {
                // Scales to 0 to 255, rounded to nearest: at 10 bits, 512 gives (130560 + 511) /
                // 1023 = 128, and 1023 gives 255.
                const std::uint32_t level = (row[4 * x + k] * 255u + most / 2) / most;
                // Blue lands in the lowest byte, then green and red; the top byte stays 0.
                pixel |= level << (8 * k);
            }
            out[x] = pixel;
        }
    }
}
