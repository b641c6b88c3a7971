/*
 * Translates between AviSynth+'s frame calls and the engine's plane description. ReadColourCoding
 * completes a PlaneFormat from the frame's properties, and FramePlanes then copies that format
 * into the set beside the pointers and strides, so the coding has to be read first.
 */
#include "avisynth/frame_planes.h"

#include <cstdint>

#include "engine/host/colour_tags.h"

namespace {

// Reads the first element of the property. The error code decides, not the value, so a stored 0
// stays distinct from a missing property.
std::int64_t ReadProperty(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_Map* properties,
                          const char* key) {
    int error = 0;
    const std::int64_t value = api.avs_prop_get_int(env, properties, key, 0, &error);
    return error != 0 ? kMissingTag : value;
}

} // namespace

void ReadColourCoding(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                      int width, int height, PlaneFormat& format) {
    const AVS_Map* properties = api.avs_get_frame_props_ro(env, frame);
    ColourTags tags;
    tags.matrix = ReadProperty(api, env, properties, "_Matrix");
    tags.range = ReadProperty(api, env, properties, "_ColorRange");
    tags.chromaLocation = ReadProperty(api, env, properties, "_ChromaLocation");
    // The frame size matters only here, to choose the matrix for video that carries no tag.
    ApplyColourTags(tags, MatrixOfUntaggedVideo(width, height), format);
}

PlaneSet FramePlanes(const AvsApi& api, const AVS_VideoFrame* frame, const PlaneFormat& format,
                     int width, int height, bool writable) {
    static const int yuvPlanes[3] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
    static const int rgbPlanes[3] = {AVS_PLANAR_R, AVS_PLANAR_G, AVS_PLANAR_B};
    // Grey takes the YUV list too, and its plane count ends the loop after Y.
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
        // Asked for each plane, since subsampled chroma rows can have another pitch than luma.
        set.stride[k] = api.avs_get_pitch_p(frame, planes[k]);
    }
    return set;
}
