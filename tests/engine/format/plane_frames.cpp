/*
 * Builds plane sets and RGB views in memory of their own and reads or writes single samples in
 * them by coordinates. Every access goes through an address helper, which applies stride and
 * sample size, and then through Load or Store, which handle one or two bytes. The Make functions
 * must run first, since they set the pointers and strides that the accessors use. Those pointers
 * lead into the vectors beside them: they survive a move, but a copy has to be pointed at its own
 * storage.
 */
#include "tests/engine/format/plane_frames.h"

#include <cstring>
#include <string>

namespace {

// Makes the stride differ from the row size, so code that steps by width lands on wrong samples.
constexpr int kPaddingBytes = 24;

std::uint8_t* SampleAddress(const PlaneSet& planes, int index, int x, int y) {
    return planes.plane[index] + y * planes.stride[index] +
           x * SampleBytes(planes.format.bitDepth);
}

std::uint8_t* ViewAddress(const RgbView& view, int x, int y, int channel) {
    const int bytes = view.bitDepth > 8 ? 2 : 1;
    // Bytes lie in the order blue, green, red, unused, so channels 0 to 2 are mirrored. Green of
    // pixel 3 is at byte 13 of its row at 8 bits and at byte 26 in deeper views.
    return static_cast<std::uint8_t*>(view.pixels) + y * view.pitch + (4 * x + (channel < 3 ? 2 - channel : 3)) * bytes;
}

int Load(const std::uint8_t* address, int bytes) {
    if (bytes == 1) return *address;
    std::uint16_t value;
    // Copying the bytes works at any alignment and uses the byte order of the machine.
    std::memcpy(&value, address, 2);
    return value;
}

void Store(std::uint8_t* address, int bytes, int value) {
    if (bytes == 1) {
        *address = static_cast<std::uint8_t>(value);
        return;
    }
    // Higher bits are dropped without a check, so callers must keep values in range.
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(address, &word, 2);
}

} // namespace

OwnedPlanes MakeOwnedPlanes(const PlaneFormat& format, int width, int height) {
    OwnedPlanes owned;
    owned.set.format = format;
    owned.set.width = width;
    owned.set.height = height;
    // Planes that the family lacks keep empty storage.
    for (int k = 0; k < PlaneCount(format.family); ++k) {
        const int rowBytes = PlaneWidth(format, width, k) * SampleBytes(format.bitDepth);
        const std::ptrdiff_t stride = rowBytes + kPaddingBytes;
        owned.storage[k].assign(static_cast<std::size_t>(stride) * PlaneHeight(format, height, k),
                                0xA5);
        owned.set.plane[k] = owned.storage[k].data();
        owned.set.stride[k] = stride;
    }
    return owned;
}

int SampleAt(const PlaneSet& planes, int index, int x, int y) {
    return Load(SampleAddress(planes, index, x, y), SampleBytes(planes.format.bitDepth));
}

void SetSample(const PlaneSet& planes, int index, int x, int y, int value) {
    Store(SampleAddress(planes, index, x, y), SampleBytes(planes.format.bitDepth), value);
}

void FillRandom(const PlaneSet& planes, std::mt19937& random) {
    // Codes span the full depth, legal or not.
    std::uniform_int_distribution<int> code(0, (1 << planes.format.bitDepth) - 1);
    for (int k = 0; k < PlaneCount(planes.format.family); ++k) {
        for (int y = 0; y < PlaneHeight(planes.format, planes.height, k); ++y) {
            for (int x = 0; x < PlaneWidth(planes.format, planes.width, k); ++x) {
                SetSample(planes, k, x, y, code(random));
            }
        }
    }
}

OwnedView MakeOwnedView(int width, int height, int bitDepth) {
    OwnedView owned;
    const std::ptrdiff_t pitch = width * RgbViewPixelBytes(bitDepth) + 16;
    owned.storage.assign(static_cast<std::size_t>(pitch) * height, 0x5A);
    owned.view = RgbView{owned.storage.data(), width, height, pitch, bitDepth};
    return owned;
}

OwnedView CopyOfView(const OwnedView& source) {
    // The copied view still points at the pixels of the source until the next line.
    OwnedView copy = source;
    copy.view.pixels = copy.storage.data();
    return copy;
}

int ChannelAt(const RgbView& view, int x, int y, int channel) {
    return Load(ViewAddress(view, x, y, channel), view.bitDepth > 8 ? 2 : 1);
}

void SetChannel(const RgbView& view, int x, int y, int channel, int value) {
    Store(ViewAddress(view, x, y, channel), view.bitDepth > 8 ? 2 : 1, value);
}

std::string DescribeFrame(const PlaneFormat& format, int width, int height) {
    // These tables are indexed by enum value, so their order must follow the enums.
    static const char* const families[] = {"grey", "yuv", "rgb"};
    static const char* const matrices[] = {"bt601", "bt709", "bt2020", "smpte240m", "fcc"};
    static const char* const sitings[] = {"left", "centre", "topLeft", "top", "bottomLeft",
                                          "bottom"};
    std::string text = families[static_cast<int>(format.family)];
    if (format.family == ColourFamily::yuv) {
        // Shifts are shown as fractions: 2 and 0 give 1/4x1/1.
        text += " 1/" + std::to_string(1 << format.subsamplingX) + "x1/" +
                std::to_string(1 << format.subsamplingY);
    }
    text += " " + std::to_string(format.bitDepth) + "-bit";
    if (format.family != ColourFamily::rgb) {
        text += std::string(" ") + matrices[static_cast<int>(format.matrix)] +
                (format.fullRange ? " full " : " limited ") +
                sitings[static_cast<int>(format.siting)];
    }
    return text + " " + std::to_string(width) + "x" + std::to_string(height);
}
