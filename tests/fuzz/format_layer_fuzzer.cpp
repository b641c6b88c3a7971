// Feeds the format layer any handled plane format (family, bit depth 8 to
// 16, subsampling, matrix, range, siting), pictures of up to 1100 pixels
// across (beyond the layer's chunks of columns) and 3000 pixels in all,
// with any row padding, any samples, and any change of any pixels of the
// view. Each plane lies in a buffer exactly as large as its rows, so the
// address sanitizer sees a read or write outside it. Checks what the layer
// promises: the view holds codes of the bit depth (for samples within it)
// with the unused sample 0; a pixel the change leaves alone keeps its luma, and
// a chroma sample all of whose pixels it leaves alone keeps its value (RGB:
// every plane of every pixel left alone); with no change at all the
// planes come back bit for bit; every sample written is a code of the
// bit depth.
//
// Input: format bytes (family, bit depth, subsampling across and down,
// matrix, range, siting), width (two bytes), height, padding, whether the samples keep
// within the bit depth, then sample bytes for the planes, then for each
// pixel of the view a change byte (0 or above 191: no change; else a
// signed step for one channel).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/format/change_writeback.h"
#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"

namespace {

constexpr int kLargestWidth = 1100;
constexpr int kLargestPixels = 3000;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;

    std::uint8_t Byte() { return next < size ? data[next++] : 0; }
};

void Check(bool holds) {
    if (!holds) std::abort();
}

// Planes in buffers of exactly their rows: `stride` bytes apart, the last
// row as long as its samples.
struct Planes {
    PlaneSet set;
    std::vector<std::uint8_t> storage[3];
};

Planes MakePlanes(const PlaneFormat& format, int width, int height, int padding) {
    Planes planes;
    planes.set.format = format;
    planes.set.width = width;
    planes.set.height = height;
    const int bytes = SampleBytes(format.bitDepth);
    for (int k = 0; k < PlaneCount(format.family); ++k) {
        const int rowBytes = PlaneWidth(format, width, k) * bytes;
        const int rows = PlaneHeight(format, height, k);
        const std::ptrdiff_t stride = rowBytes + padding * bytes;
        planes.storage[k].resize(static_cast<std::size_t>((rows - 1) * stride + rowBytes));
        planes.set.plane[k] = planes.storage[k].data();
        planes.set.stride[k] = stride;
    }
    return planes;
}

int SampleAt(const PlaneSet& planes, int k, int x, int y) {
    const std::uint8_t* row = planes.plane[k] + y * planes.stride[k];
    if (planes.format.bitDepth == 8) return row[x];
    return reinterpret_cast<const std::uint16_t*>(row)[x];
}

void SetSample(const PlaneSet& planes, int k, int x, int y, int value) {
    std::uint8_t* row = planes.plane[k] + y * planes.stride[k];
    if (planes.format.bitDepth == 8) {
        row[x] = static_cast<std::uint8_t>(value);
    } else {
        reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(value);
    }
}

// A view in a buffer of exactly its pixels.
struct View {
    RgbView view;
    std::vector<std::uint8_t> storage;
};

View MakeView(int width, int height, int bitDepth) {
    View made;
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(width) * RgbViewPixelBytes(bitDepth);
    made.storage.resize(static_cast<std::size_t>(pitch * height));
    made.view = RgbView{made.storage.data(), width, height, pitch, bitDepth};
    return made;
}

int ChannelAt(const RgbView& view, int x, int y, int sample) {
    const std::uint8_t* row = static_cast<const std::uint8_t*>(view.pixels) + y * view.pitch;
    if (view.bitDepth == 8) return row[4 * x + sample];
    return reinterpret_cast<const std::uint16_t*>(row)[4 * x + sample];
}

void SetChannel(const RgbView& view, int x, int y, int sample, int value) {
    std::uint8_t* row = static_cast<std::uint8_t*>(view.pixels) + y * view.pitch;
    if (view.bitDepth == 8) {
        row[4 * x + sample] = static_cast<std::uint8_t>(value);
    } else {
        reinterpret_cast<std::uint16_t*>(row)[4 * x + sample] = static_cast<std::uint16_t>(value);
    }
}

void CheckCodes(const PlaneSet& planes) {
    const int maximum = (1 << planes.format.bitDepth) - 1;
    for (int k = 0; k < PlaneCount(planes.format.family); ++k) {
        for (int y = 0; y < PlaneHeight(planes.format, planes.height, k); ++y) {
            for (int x = 0; x < PlaneWidth(planes.format, planes.width, k); ++x) {
                Check(SampleAt(planes, k, x, y) <= maximum);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size, 0};
    PlaneFormat format;
    format.family = static_cast<ColourFamily>(input.Byte() % 3);
    format.bitDepth = 8 + input.Byte() % 9;
    const int subsamplingX = input.Byte() % 3;
    const int subsamplingY = input.Byte() % 2;
    format.matrix = static_cast<YuvMatrix>(input.Byte() % 5);
    format.fullRange = (input.Byte() & 1) != 0;
    format.siting = static_cast<ChromaSiting>(input.Byte() % 6);
    if (format.family == ColourFamily::yuv) {
        format.subsamplingX = subsamplingX;
        format.subsamplingY = subsamplingY;
    }
    if (format.family == ColourFamily::rgb) format.fullRange = true;
    if (!IsHandledFormat(format)) return 0;
    int across = input.Byte();
    across |= input.Byte() << 8;
    const int width = 1 + across % kLargestWidth;
    const int height = 1 + input.Byte() % std::max(1, kLargestPixels / width);
    const int padding = input.Byte() % 5;
    const bool withinDepth = (input.Byte() & 1) != 0;
    const int maximum = (1 << format.bitDepth) - 1;

    Planes source = MakePlanes(format, width, height, padding);
    const PlaneSet& planes = source.set;
    const int planeCount = PlaneCount(format.family);
    for (int k = 0; k < planeCount; ++k) {
        for (int y = 0; y < PlaneHeight(format, height, k); ++y) {
            for (int x = 0; x < PlaneWidth(format, width, k); ++x) {
                int value = input.Byte();
                if (format.bitDepth > 8) value |= input.Byte() << 8;
                SetSample(planes, k, x, y, withinDepth ? value & maximum : value);
            }
        }
    }

    View view = MakeView(width, height, format.bitDepth);
    MakeRgbView(planes, view.view);
    // RGB samples beyond the depth go into the view as they are.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int sample = 0; sample < 3; ++sample) {
                Check(ChannelAt(view.view, x, y, sample) <= maximum || !withinDepth);
            }
            Check(ChannelAt(view.view, x, y, 3) == 0);
        }
    }

    // No change: the planes as they came (samples beyond the depth are
    // held at its largest code).
    Planes unchanged = MakePlanes(format, width, height, padding);
    WriteBackChange(planes, view.view, view.view, unchanged.set);
    CheckCodes(unchanged.set);
    if (withinDepth) {
        for (int k = 0; k < planeCount; ++k) {
            for (int y = 0; y < PlaneHeight(format, height, k); ++y) {
                for (int x = 0; x < PlaneWidth(format, width, k); ++x) {
                    Check(SampleAt(unchanged.set, k, x, y) == SampleAt(planes, k, x, y));
                }
            }
        }
    }

    // Some pixels changed, the others kept.
    View filtered = MakeView(width, height, format.bitDepth);
    filtered.storage = view.storage;
    filtered.view.pixels = filtered.storage.data();
    std::vector<char> kept(static_cast<std::size_t>(width) * height, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int change = input.Byte();
            if (change == 0 || change > 191) continue;
            const int sample = change % 3;
            const int step = (change / 3 - 32) * (1 << (format.bitDepth - 8));
            const int was = ChannelAt(view.view, x, y, sample);
            const int now = std::clamp(was + (step == 0 ? 1 : step), 0, maximum);
            if (now == was) continue;
            SetChannel(filtered.view, x, y, sample, now);
            kept[static_cast<std::size_t>(y) * width + x] = 0;
        }
    }
    Planes written = MakePlanes(format, width, height, padding);
    WriteBackChange(planes, view.view, filtered.view, written.set);
    CheckCodes(written.set);
    if (withinDepth) {
        const int lumaPlanes = format.family == ColourFamily::rgb ? 3 : 1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!kept[static_cast<std::size_t>(y) * width + x]) continue;
                for (int k = 0; k < lumaPlanes; ++k) {
                    Check(SampleAt(written.set, k, x, y) == SampleAt(planes, k, x, y));
                }
            }
        }
        if (format.family == ColourFamily::yuv) {
            for (int j = 0; j < PlaneHeight(format, height, 1); ++j) {
                for (int i = 0; i < PlaneWidth(format, width, 1); ++i) {
                    bool allKept = true;
                    for (int y = j << format.subsamplingY;
                         y < std::min((j + 1) << format.subsamplingY, height); ++y) {
                        for (int x = i << format.subsamplingX;
                             x < std::min((i + 1) << format.subsamplingX, width); ++x) {
                            allKept = allKept && kept[static_cast<std::size_t>(y) * width + x];
                        }
                    }
                    if (!allKept) continue;
                    for (int k = 1; k < 3; ++k) {
                        Check(SampleAt(written.set, k, i, j) == SampleAt(planes, k, i, j));
                    }
                }
            }
        }
    }

    // The debug view: a picture of its own, in codes of the depth.
    Planes picture = MakePlanes(format, width, height, padding);
    WriteRgbAsPlanes(filtered.view, picture.set);
    CheckCodes(picture.set);
    return 0;
}
