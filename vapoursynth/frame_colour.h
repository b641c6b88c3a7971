// How a frame's planes are coded, from its properties _Matrix, _ColorRange
// and _ChromaLocation, read as every front end reads them
// (engine/host/colour_tags.h). Where a frame does not say, the rule for
// untagged video holds: BT.601 for standard definition and BT.709 for HD
// (1280 wide or more, or more than 576 lines), limited range, chroma sited
// left.
#pragma once

#include <VapourSynth4.h>

#include "engine/format/plane_format.h"

PlaneFormat PlaneFormatOfFrame(const VSVideoFormat& format, int width, int height,
                               const VSMap* properties, const VSAPI* vsapi);
