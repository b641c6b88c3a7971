// The noise of a clip for preset="auto": measured once, when the script
// calls pelk.Filter, on frames chosen by index (engine/host/clip_sampling.h,
// as in every host), so that the whole clip gets one setting and does not
// flicker between settings.
#pragma once

#include <string>

#include <VapourSynth4.h>

#include "engine/analysis/clip_noise.h"

// Reads the frames synchronously, as VapourSynth allows while a filter is
// created. `info` is the clip's, already checked to be of one format and
// size; frames deeper than 8 bits are measured in 8-bit levels.
// False with the reason when a frame cannot be had.
bool MeasureClipNoise(VSNode* clip, const VSVideoInfo& info, const VSAPI* vsapi,
                      ClipNoise& noise, std::string& error);
