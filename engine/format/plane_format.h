// Frames as hosts hand them over: planes of grey, YUV or RGB samples of 8 to
// 16 bits, with the colour coding the filter needs to see them as RGB.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ColourFamily { grey, yuv, rgb };

// The luma weights a YUV frame was made with.
enum class YuvMatrix { bt601, bt709, bt2020, smpte240m, fcc };

// Where a subsampled chroma sample lies among the luma samples it covers:
// horizontally on the first of them (left) or between them (centre), and,
// for vertical subsampling, on the first row (top), the last (bottom) or
// between them.
enum class ChromaSiting { left, centre, topLeft, top, bottomLeft, bottom };

struct PlaneFormat {
    ColourFamily family = ColourFamily::yuv;
    int bitDepth = 8;      // 8 to 16; samples are bytes at 8 bits, else native 16-bit words
    int subsamplingX = 0;  // log2 of the chroma step across: 0 (4:4:4), 1 (4:2:2, 4:2:0), 2 (4:1:1)
    int subsamplingY = 0;  // log2 of the chroma step down: 0, or 1 for 4:2:0
    YuvMatrix matrix = YuvMatrix::bt709;        // YUV only
    bool fullRange = false;                     // grey and YUV: 0 .. 2^bitDepth - 1 in use
    ChromaSiting siting = ChromaSiting::left;   // subsampled YUV only
};

// One frame's planes. The pointers are to the first sample of the top row;
// rows lie `stride` bytes apart. YUV planes are Y, Cb, Cr; RGB planes are
// red, green, blue; grey has plane 0 only. A YUV frame's chroma planes are
// PlaneWidth x PlaneHeight samples, rounded up, so odd sizes keep a last
// chroma sample for the last column or row. Functions that only read a
// set never write through its pointers.
struct PlaneSet {
    PlaneFormat format;
    std::int32_t width = 0;   // of the picture, which is plane 0
    std::int32_t height = 0;
    std::uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    std::ptrdiff_t stride[3] = {0, 0, 0};
};

// The number of planes of `family`: 1 for grey, else 3.
int PlaneCount(ColourFamily family);

// Samples across and down plane `index` (0 to 2) of a width x height picture.
int PlaneWidth(const PlaneFormat& format, int width, int index);
int PlaneHeight(const PlaneFormat& format, int height, int index);

// Bytes one sample takes: 1 at 8 bits, else 2.
int SampleBytes(int bitDepth);

// True for what the format layer handles: a bit depth of 8 to 16, and for
// YUV a subsampling of at most 2 across and 1 down. Grey and RGB are never
// subsampled.
bool IsHandledFormat(const PlaneFormat& format);

// The matrix of a YUV picture whose tags do not say: BT.601 for standard
// definition, BT.709 for HD (1280 wide or more, or more than 576 lines).
// Untagged range is limited and untagged siting left; each front end
// applies the three where its host leaves them unsaid, as players do.
YuvMatrix MatrixOfUntaggedVideo(int width, int height);
