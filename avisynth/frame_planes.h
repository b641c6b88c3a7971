// An AviSynth+ frame as the format layer's PlaneSet: its planes top-down in
// the layer's order (Y, U, V; red, green, blue; grey's Y), and the colour
// coding the frame's properties give (_Matrix, _ColorRange,
// _ChromaLocation), or, where they say nothing, what players assume.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "engine/format/plane_format.h"

// `format` with the matrix, range and siting of `frame`, read as every front
// end reads them (engine/host/colour_tags.h).
void ReadColourCoding(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                      int width, int height, PlaneFormat& format);

// The planes of `frame`; the set is only read when `frame` is the source.
PlaneSet FramePlanes(const AvsApi& api, const AVS_VideoFrame* frame, const PlaneFormat& format,
                     int width, int height, bool writable);
