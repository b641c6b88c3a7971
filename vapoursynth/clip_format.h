// Which clips pelk.Filter takes: one size and one format for the whole
// clip; grey, YUV or RGB in whole numbers of 8 to 16 bits; YUV with chroma
// at full size or halved across (4:2:2), across and down (4:2:0) or down
// (4:4:0), or quartered across (4:1:1).
#pragma once

#include <string>

#include <VapourSynth4.h>

// False, with the reason and the call that converts the clip in `error`,
// for a clip the filter cannot take.
bool IsFilterableClip(const VSVideoInfo& info, const VSAPI* vsapi, std::string& error);
