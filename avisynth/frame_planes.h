// An AviSynth+ frame as the format layer's PlaneSet: its planes top-down in
// the layer's order (Y, U, V; red, green, blue; grey's Y), and the colour
// coding the frame's properties give (_Matrix, _ColorRange,
// _ChromaLocation), or, where they say nothing, what players assume.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "engine/format/plane_format.h"

// `format` with the matrix, range and siting of `frame`; false with the
// reason in `error` for a matrix or siting the filter cannot convert.
bool ReadColourCoding(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                      int width, int height, PlaneFormat& format, std::string& error);

// The planes of `frame`; the set is only read when `frame` is the source.
PlaneSet FramePlanes(const AvsApi& api, const AVS_VideoFrame* frame, const PlaneFormat& format,
                     int width, int height, bool writable);
