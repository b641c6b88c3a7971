// How a frame's planes are coded, from its properties: _Matrix, _ColorRange
// and _ChromaLocation. Where a frame does not say (the property is missing,
// or unspecified, or names a matrix the filter does not know), the rule of
// the command-line tool for untagged video holds: BT.601 for standard
// definition and BT.709 for HD (1280 wide or more, or more than 576 lines),
// limited range, chroma sited left (as MPEG-2, H.264 and HEVC store it).
// RGB is full range whatever it says.
#pragma once

#include <VSConstants4.h>
#include <VapourSynth4.h>

#include "engine/format/plane_format.h"

PlaneFormat PlaneFormatOfFrame(const VSVideoFormat& format, int width, int height,
                               const VSMap* properties, const VSAPI* vsapi);
