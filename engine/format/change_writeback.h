// The filter's decisions, made on the RGB view, written back into the
// planes the view came from.
#pragma once

#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"

// Writes into `output` (the input's format and size) the input's planes
// plus the filter's change, `filtered` minus `view`, converted back through
// the input's matrix and range: a luma sample changes by its pixel's
// change, a chroma sample by the mean change of the pixels it covers (its
// block of 2 x 2 pixels in 4:2:0, clipped at the edges), each rounded half
// away from zero and held within the codes of the bit depth. A pixel the
// filter left alone therefore keeps its luma bit for bit, and a chroma
// sample all of whose pixels it left alone keeps its value. RGB planes
// take the change as it is. `output` may be the input's own planes.
void WriteBackChange(const PlaneSet& input, const RgbView& view, const RgbView& filtered,
                     const PlaneSet& output);

// Writes `filtered` into `output` as a picture of its own, converted to the
// planes' format the same way; for the debug view, whose colours describe
// decisions and owe nothing to the input. Black comes out as the format's
// black with no colour.
void WriteRgbAsPlanes(const RgbView& filtered, const PlaneSet& output);
