/*
 * Turns a frame's properties into the colour coding of a PlaneFormat, and its plane pointers into
 * a PlaneSet. ReadColourCoding stops as soon as the remaining properties do not matter: RGB needs
 * none, grey only the range, and YUV without subsampling no siting. Callers run it first and pass
 * the completed format to FramePlanes, which picks the plane order by colour family.
 */
#include "avisynth/frame_planes.h"

namespace {

// The frame properties' codes, as in H.273 (and VapourSynth).
constexpr int kMatrixBt709 = 1;
constexpr int kMatrixUnspecified = 2;
constexpr int kMatrixFcc = 4;
constexpr int kMatrixBt470bg = 5;
constexpr int kMatrixSt170m = 6;
constexpr int kMatrixSt240m = 7;
constexpr int kMatrixBt2020ncl = 9;
constexpr int kRangeFull = 0;

// The getter reports a key it cannot read through `error`, so an absent property is told apart
// from a stored 0 and becomes the caller's `missing`.
std::int64_t ReadProperty(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_Map* properties,
                          const char* key, std::int64_t missing) {
    int error = 0;
    const std::int64_t value = api.avs_prop_get_int(env, properties, key, 0, &error);
    return error != 0 ? missing : value;
}

bool MatrixOf(std::int64_t code, int width, int height, YuvMatrix& matrix) {
    switch (code) {
    case kMatrixBt709: matrix = YuvMatrix::bt709; return true;
    // Frames without a _Matrix arrive here as well, since ReadColourCoding reads an absent one as
    // unspecified; the choice then rests on the frame size.
    case kMatrixUnspecified: matrix = MatrixOfUntaggedVideo(width, height); return true;
    case kMatrixFcc: matrix = YuvMatrix::fcc; return true;
    case kMatrixBt470bg:
    case kMatrixSt170m: matrix = YuvMatrix::bt601; return true;
    case kMatrixSt240m: matrix = YuvMatrix::smpte240m; return true;
    case kMatrixBt2020ncl: matrix = YuvMatrix::bt2020; return true;
    default: return false;
    }
}

bool SitingOf(std::int64_t code, ChromaSiting& siting) {
    // The order is that of the property's codes, so it must not change: code 0 is left, 2 is
    // topLeft, 5 is bottom.
    const ChromaSiting sitings[] = {ChromaSiting::left,       ChromaSiting::centre,
                                    ChromaSiting::topLeft,    ChromaSiting::top,
                                    ChromaSiting::bottomLeft, ChromaSiting::bottom};
    if (code < 0 || code > 5) return false;
    siting = sitings[code];
    return true;
}

} // namespace

bool ReadColourCoding(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                      int width, int height, PlaneFormat& format, std::string& error) {
    if (format.family == ColourFamily::rgb) return true;
    const AVS_Map* properties = api.avs_get_frame_props_ro(env, frame);
    // An absent range reads as -1, which is not the full-range code, so untagged frames count as
    // limited range.
    format.fullRange = ReadProperty(api, env, properties, "_ColorRange", -1) == kRangeFull;
    if (format.family == ColourFamily::grey) return true;
    const std::int64_t matrix = ReadProperty(api, env, properties, "_Matrix", kMatrixUnspecified);
    if (!MatrixOf(matrix, width, height, format.matrix)) {
        error = "the frame's _Matrix is " + std::to_string(matrix) +
                ", which the filter cannot convert to RGB; convert the clip with "
                "ConvertToRGB32() (or ConvertToPlanarRGB() above 8 bits) first";
        return false;
    }
    // Set before the early return, so that 4:4:4 frames also leave with a definite siting.
    format.siting = ChromaSiting::left;
    // Without subsampling each chroma sample belongs to one pixel, so a _ChromaLocation with an
    // unknown code is no reason to refuse the frame.
    if (format.subsamplingX == 0 && format.subsamplingY == 0) return true;
    const std::int64_t siting = ReadProperty(api, env, properties, "_ChromaLocation", 0);
    if (!SitingOf(siting, format.siting)) {
        error = "the frame's _ChromaLocation is " + std::to_string(siting) +
                ", which the filter cannot place; convert the clip with ConvertToYUV444() first";
        return false;
    }
    return true;
}

PlaneSet FramePlanes(const AvsApi& api, const AVS_VideoFrame* frame, const PlaneFormat& format,
                     int width, int height, bool writable) {
    static const int yuvPlanes[3] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
    static const int rgbPlanes[3] = {AVS_PLANAR_R, AVS_PLANAR_G, AVS_PLANAR_B};
    // Grey shares the YUV list, whose first entry is Y. Alpha is in neither list, so a caller that
    // wants it kept must copy it separately.
    const int* planes = format.family == ColourFamily::rgb ? rgbPlanes : yuvPlanes;
    PlaneSet set;
    set.format = format;
    set.width = width;
    set.height = height;
    for (int k = 0; k < PlaneCount(format.family); ++k) {
        // The format layer never writes through a source's pointers.
        set.plane[k] = writable
                           ? api.avs_get_write_ptr_p(frame, planes[k])
                           : const_cast<std::uint8_t*>(api.avs_get_read_ptr_p(frame, planes[k]));
        // Taken for each plane, as subsampled chroma rows can have another pitch than luma.
        set.stride[k] = api.avs_get_pitch_p(frame, planes[k]);
    }
    return set;
}
