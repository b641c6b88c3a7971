/*
 * Plain arithmetic on a format description: plane counts and sizes, sample sizes, which formats
 * are accepted and which matrix untagged video gets.
 */
#include "engine/format/plane_format.h"

int PlaneCount(ColourFamily family) { return family == ColourFamily::grey ? 1 : 3; }

// Chroma sizes round up, so that a partly covered last column keeps a sample: 5 pixels with
// subsamplingX 1 give (5 + 1) >> 1 = 3.
int PlaneWidth(const PlaneFormat& format, int width, int index) {
    if (index == 0 || format.family != ColourFamily::yuv) return width;
    const int step = 1 << format.subsamplingX;
    return (width + step - 1) >> format.subsamplingX;
}

int PlaneHeight(const PlaneFormat& format, int height, int index) {
    if (index == 0 || format.family != ColourFamily::yuv) return height;
    const int step = 1 << format.subsamplingY;
    return (height + step - 1) >> format.subsamplingY;
}

int SampleBytes(int bitDepth) { return bitDepth > 8 ? 2 : 1; }

bool IsHandledFormat(const PlaneFormat& format) {
    if (format.bitDepth < 8 || format.bitDepth > 16) return false;
    if (format.family == ColourFamily::yuv) {
        // The axes are checked separately, so 0 across with 1 down passes too.
        return format.subsamplingX >= 0 && format.subsamplingX <= 2 && format.subsamplingY >= 0 &&
               format.subsamplingY <= 1;
    }
    return format.family == ColourFamily::grey || format.family == ColourFamily::rgb
               ? format.subsamplingX == 0 && format.subsamplingY == 0
               : false;
}

YuvMatrix MatrixOfUntaggedVideo(int width, int height) {
    return width >= 1280 || height > 576 ? YuvMatrix::bt709 : YuvMatrix::bt601;
}
