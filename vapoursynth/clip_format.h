// Which clips pelk.Filter takes: one size and one format, 8-bit RGB
// (RGB24), for the whole clip.
#pragma once

#include <string>

#include <VapourSynth4.h>

// False, with the reason and the call that converts the clip in `error`,
// for a clip the filter cannot take.
bool IsFilterableClip(const VSVideoInfo& info, const VSAPI* vsapi, std::string& error);
