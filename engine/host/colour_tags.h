// How a frame's planes are coded, read from the tags its host gives it, the
// same way for every front end: the codes of ITU-T H.273, which VapourSynth's
// and AviSynth+'s frame properties (_Matrix, _ColorRange, _ChromaLocation)
// carry and FFmpeg's colour spaces use.
//
// - Matrix: 1 BT.709, 4 FCC, 5 and 6 BT.601, 7 SMPTE 240M, 9 BT.2020, and 10
//   (BT.2020 constant luminance) with BT.2020's non-constant matrix, as
//   swscale converts it. A missing tag, 2 (unspecified) and every matrix
//   the format layer has no coefficients for (0 for RGB, 8 YCgCo, 14 ICtCp,
//   ...) take the matrix of untagged video.
// - Range: 0 full; 1, anything else or nothing limited. RGB is always full.
// - Chroma location: 0 left, 1 centre, 2 top-left, 3 top, 4 bottom-left,
//   5 bottom; anything else or nothing left, as MPEG-2, H.264 and HEVC
//   store it.
#pragma once

#include <cstdint>

#include "engine/format/plane_format.h"

constexpr std::int64_t kMissingTag = -1;
constexpr std::int64_t kFullRangeTag = 0;
constexpr std::int64_t kLimitedRangeTag = 1;

struct ColourTags {
    std::int64_t matrix = kMissingTag;
    std::int64_t range = kMissingTag;
    std::int64_t chromaLocation = kMissingTag;
};

// Sets the matrix, range and siting of `format`, whose family is set, from
// `tags`; `untaggedMatrix` is the frame's matrix where its tag says nothing
// (MatrixOfUntaggedVideo of its size, as players take it).
void ApplyColourTags(const ColourTags& tags, YuvMatrix untaggedMatrix, PlaneFormat& format);
