#include "engine/format/change_writeback.h"

#include <algorithm>

#include "engine/format/yuv_coefficients.h"

namespace {

// value / 2^bits rounded half away from zero, so that opposite changes
// come out opposite.
// Without a branch: changes of either sign come in no order.
inline std::int64_t RoundedShift(std::int64_t value, int bits) {
    const std::int64_t half = std::int64_t{1} << (bits - 1);
    const std::int64_t sign = value < 0 ? -1 : 0;
    const std::int64_t magnitude = (value ^ sign) - sign;
    return (((magnitude + half) >> bits) ^ sign) - sign;
}

inline std::int64_t ScaledDown(std::int64_t value) { return RoundedShift(value, kCoefficientBits); }

// The mean of `pixels` scaled changes summed in `sum`, scaled down, rounded
// once. A block holds 1, 2, 4 or 8 pixels, or, clipped at the right edge
// of 4:1:1, 3 or 6.
inline std::int64_t MeanScaledDown(std::int64_t sum, int pixels) {
    switch (pixels) {
    case 1: return RoundedShift(sum, kCoefficientBits);
    case 2: return RoundedShift(sum, kCoefficientBits + 1);
    case 4: return RoundedShift(sum, kCoefficientBits + 2);
    case 8: return RoundedShift(sum, kCoefficientBits + 3);
    default: return RoundedQuotient(sum, std::int64_t{pixels} << kCoefficientBits);
    }
}

// What is written: `start` plus the converted change `filtered` - `base`.
// In the change mode `start` is the input and `base` the view; for a
// picture of its own there is no input and no base (both null): the start
// is the format's black and grey, the base zero.
struct WriteBack {
    const PlaneSet* input;
    const RgbView* base;
    const RgbView& filtered;
    const PlaneSet& output;
};

template <typename Sample>
const Sample* ViewRow(const RgbView& view, int y) {
    return reinterpret_cast<const Sample*>(static_cast<const std::uint8_t*>(view.pixels) +
                                           y * view.pitch);
}

template <typename Sample>
const Sample* PlaneRow(const PlaneSet& planes, int index, int y) {
    return reinterpret_cast<const Sample*>(planes.plane[index] + y * planes.stride[index]);
}

template <typename Sample>
Sample* OutputRow(const PlaneSet& planes, int index, int y) {
    return reinterpret_cast<Sample*>(planes.plane[index] + y * planes.stride[index]);
}

// The change of channel `channel` (0 red, 1 green, 2 blue) of pixel x.
template <typename Sample>
inline std::int32_t ChangeAt(const Sample* filtered, const Sample* base, int x, int channel) {
    const int sample = 4 * x + 2 - channel;
    return std::int32_t{filtered[sample]} - (base != nullptr ? base[sample] : 0);
}

template <typename Sample>
Sample Held(std::int64_t value, std::int64_t maximum) {
    return static_cast<Sample>(std::clamp<std::int64_t>(value, 0, maximum));
}

// Chroma samples written back at a time; their blocks' summed changes
// fit on the stack.
constexpr int kChunk = 256;

// Luma (and grey) sample by sample; each chroma sample by the mean change
// of its block, from the block's summed changes of red, green and blue,
// which the conversion, being linear, may sum before it weighs them.
template <typename Sample>
void WriteYuv(const WriteBack& job, const FromRgbCoefficients& c) {
    const PlaneSet& output = job.output;
    const PlaneFormat& format = output.format;
    const bool chroma = format.family == ColourFamily::yuv;
    const int shiftX = chroma ? format.subsamplingX : 0;
    const int stepY = chroma ? 1 << format.subsamplingY : 1;
    const int chromaWidth = PlaneWidth(format, output.width, 1);
    const int chromaHeight = chroma ? PlaneHeight(format, output.height, 1) : output.height;
    const std::int64_t maximum = c.ranges.maximum;
    std::int32_t sums[3][kChunk];
    for (int j = 0; j < chromaHeight; ++j) {
        const int firstRow = j * stepY;
        const int endRow = std::min(firstRow + stepY, static_cast<int>(output.height));
        for (int chunk = 0; chunk < chromaWidth; chunk += kChunk) {
            const int chunkEnd = std::min(chunk + kChunk, chromaWidth);
            const int firstColumn = chunk << shiftX;
            const int endColumn = std::min(chunkEnd << shiftX, static_cast<int>(output.width));
            std::fill(&sums[0][0], &sums[0][0] + 3 * kChunk, 0);
            for (int y = firstRow; y < endRow; ++y) {
                const Sample* filtered = ViewRow<Sample>(job.filtered, y);
                const Sample* base = job.base ? ViewRow<Sample>(*job.base, y) : nullptr;
                const Sample* start = job.input ? PlaneRow<Sample>(*job.input, 0, y) : nullptr;
                Sample* out = OutputRow<Sample>(output, 0, y);
                for (int x = firstColumn; x < endColumn; ++x) {
                    const std::int32_t red = ChangeAt(filtered, base, x, 0);
                    const std::int32_t green = ChangeAt(filtered, base, x, 1);
                    const std::int32_t blue = ChangeAt(filtered, base, x, 2);
                    const std::int64_t from = start ? start[x] : c.ranges.lumaOffset;
                    const std::int64_t moved =
                        ScaledDown(c.luma[0] * red + c.luma[1] * green + c.luma[2] * blue);
                    out[x] = Held<Sample>(from + moved, maximum);
                    const int i = (x >> shiftX) - chunk;
                    sums[0][i] += red;
                    sums[1][i] += green;
                    sums[2][i] += blue;
                }
            }
            if (!chroma) continue;
            const Sample* startCb = job.input ? PlaneRow<Sample>(*job.input, 1, j) : nullptr;
            const Sample* startCr = job.input ? PlaneRow<Sample>(*job.input, 2, j) : nullptr;
            Sample* outCb = OutputRow<Sample>(output, 1, j);
            Sample* outCr = OutputRow<Sample>(output, 2, j);
            for (int i = chunk; i < chunkEnd; ++i) {
                const int k = i - chunk;
                const int columns =
                    std::min((i + 1) << shiftX, static_cast<int>(output.width)) - (i << shiftX);
                const int pixels = columns * (endRow - firstRow);
                const std::int64_t cb =
                    c.cb[0] * sums[0][k] + c.cb[1] * sums[1][k] + c.cb[2] * sums[2][k];
                const std::int64_t cr =
                    c.cr[0] * sums[0][k] + c.cr[1] * sums[1][k] + c.cr[2] * sums[2][k];
                const std::int64_t fromCb = startCb ? startCb[i] : c.ranges.chromaOffset;
                const std::int64_t fromCr = startCr ? startCr[i] : c.ranges.chromaOffset;
                outCb[i] = Held<Sample>(fromCb + MeanScaledDown(cb, pixels), maximum);
                outCr[i] = Held<Sample>(fromCr + MeanScaledDown(cr, pixels), maximum);
            }
        }
    }
}

template <typename Sample>
void WriteRgb(const WriteBack& job) {
    const PlaneSet& output = job.output;
    const std::int64_t maximum = (std::int64_t{1} << output.format.bitDepth) - 1;
    for (int y = 0; y < output.height; ++y) {
        const Sample* filtered = ViewRow<Sample>(job.filtered, y);
        const Sample* base = job.base ? ViewRow<Sample>(*job.base, y) : nullptr;
        for (int channel = 0; channel < 3; ++channel) {
            const Sample* start = job.input ? PlaneRow<Sample>(*job.input, channel, y) : nullptr;
            Sample* out = OutputRow<Sample>(output, channel, y);
            for (int x = 0; x < output.width; ++x) {
                const std::int64_t from = start ? start[x] : 0;
                out[x] = Held<Sample>(from + ChangeAt(filtered, base, x, channel), maximum);
            }
        }
    }
}

template <typename Sample>
void Write(const WriteBack& job) {
    const FromRgbCoefficients c = FromRgbCoefficientsOf(job.output.format);
    switch (job.output.format.family) {
    case ColourFamily::yuv:
    case ColourFamily::grey: WriteYuv<Sample>(job, c); break;
    case ColourFamily::rgb: WriteRgb<Sample>(job); break;
    }
}

void Dispatch(const WriteBack& job) {
    if (job.output.format.bitDepth > 8) {
        Write<std::uint16_t>(job);
    } else {
        Write<std::uint8_t>(job);
    }
}

} // namespace

void WriteBackChange(const PlaneSet& input, const RgbView& view, const RgbView& filtered,
                     const PlaneSet& output) {
    Dispatch(WriteBack{&input, &view, filtered, output});
}

void WriteRgbAsPlanes(const RgbView& filtered, const PlaneSet& output) {
    Dispatch(WriteBack{nullptr, nullptr, filtered, output});
}
