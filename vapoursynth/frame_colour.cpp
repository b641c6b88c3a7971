/*
 * Describes a frame's planes in two steps: family, depth and subsampling come from the clip's
 * format, then the frame's own colour tags are applied over them.
 */
#include "vapoursynth/frame_colour.h"

#include <cstdint>

#include "engine/host/colour_tags.h"

namespace {

// The value of integer property `name`, or kMissingTag when the frame has none.
std::int64_t PropertyOf(const VSMap* properties, const char* name, const VSAPI* vsapi) {
    int missing = 0;
    // The flag tells an absent property from a stored 0, which is a valid tag; with a null pointer
    // there, VapourSynth would abort on a missing key.
    const std::int64_t value = vsapi->mapGetInt(properties, name, 0, &missing);
    return missing ? kMissingTag : value;
}

} // namespace

PlaneFormat PlaneFormatOfFrame(const VSVideoFormat& format, int width, int height,
                               const VSMap* properties, const VSAPI* vsapi) {
    PlaneFormat planes;
    planes.bitDepth = format.bitsPerSample;
    switch (format.colorFamily) {
    case cfGray: planes.family = ColourFamily::grey; break;
    case cfRGB: planes.family = ColourFamily::rgb; break;
    default: planes.family = ColourFamily::yuv; break;
    }
    // VapourSynth gives subsampling as shifts, so 4:2:0 arrives as 1 and 1.
    planes.subsamplingX = format.subSamplingW;
    planes.subsamplingY = format.subSamplingH;
    ColourTags tags;
    tags.matrix = PropertyOf(properties, "_Matrix", vsapi);
    tags.range = PropertyOf(properties, "_ColorRange", vsapi);
    tags.chromaLocation = PropertyOf(properties, "_ChromaLocation", vsapi);
    // The frame's size serves only to pick the fallback matrix.
    ApplyColourTags(tags, MatrixOfUntaggedVideo(width, height), planes);
    return planes;
}
