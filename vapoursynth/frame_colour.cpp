/*
 * Describes one frame's planes for the engine, from the clip's format and the frame's properties.
 * PropertyOf turns a missing property into -1, which matches no tagged case, so MatrixOf and
 * SitingOf treat it like a value they do not know. No state is kept between calls.
 */
#include "vapoursynth/frame_colour.h"

#include <cstdint>

namespace {

// The value of integer property `name`, or -1 when the frame has none.
std::int64_t PropertyOf(const VSMap* properties, const char* name, const VSAPI* vsapi) {
    int missing = 0;
    const std::int64_t value = vsapi->mapGetInt(properties, name, 0, &missing);
    return missing ? -1 : value;
}

YuvMatrix MatrixOf(std::int64_t matrix, int width, int height) {
    switch (matrix) {
    case VSC_MATRIX_BT709: return YuvMatrix::bt709;
    case VSC_MATRIX_FCC: return YuvMatrix::fcc;
    case VSC_MATRIX_BT470_BG:
    case VSC_MATRIX_ST170_M: return YuvMatrix::bt601;
    case VSC_MATRIX_ST240_M: return YuvMatrix::smpte240m;
    // Constant luminance is taken with the non-constant matrix, as the
    // command-line tool's conversions take it.
    case VSC_MATRIX_BT2020_NCL:
    case VSC_MATRIX_BT2020_CL: return YuvMatrix::bt2020;
    // Missing, unspecified and RGB tags all end here, and the frame size decides.
    default: return MatrixOfUntaggedVideo(width, height);
    }
}

ChromaSiting SitingOf(std::int64_t location) {
    switch (location) {
    case VSC_CHROMA_CENTER: return ChromaSiting::centre;
    case VSC_CHROMA_TOP_LEFT: return ChromaSiting::topLeft;
    case VSC_CHROMA_TOP: return ChromaSiting::top;
    case VSC_CHROMA_BOTTOM_LEFT: return ChromaSiting::bottomLeft;
    case VSC_CHROMA_BOTTOM: return ChromaSiting::bottom;
    // Covers VSC_CHROMA_LEFT itself as well as a missing or unknown location.
    default: return ChromaSiting::left;
    }
}

} // namespace

PlaneFormat PlaneFormatOfFrame(const VSVideoFormat& format, int width, int height,
                               const VSMap* properties, const VSAPI* vsapi) {
    PlaneFormat planes;
    planes.bitDepth = format.bitsPerSample;
    switch (format.colorFamily) {
    case cfGray: planes.family = ColourFamily::grey; break;
    case cfRGB: planes.family = ColourFamily::rgb; break;
    // An undefined family would also be taken as YUV, so the caller must have ruled it out, as
    // IsFilterableClip does.
    default: planes.family = ColourFamily::yuv; break;
    }
    planes.subsamplingX = format.subSamplingW;
    planes.subsamplingY = format.subSamplingH;
    planes.matrix = MatrixOf(PropertyOf(properties, "_Matrix", vsapi), width, height);
    // VSC_RANGE_FULL is 0, so a missing property read as 0 would pass for full range; the -1 from
    // PropertyOf keeps it limited. The family must be set before this line.
    planes.fullRange = planes.family == ColourFamily::rgb ||
                       PropertyOf(properties, "_ColorRange", vsapi) == VSC_RANGE_FULL;
    planes.siting = SitingOf(PropertyOf(properties, "_ChromaLocation", vsapi));
    return planes;
}
