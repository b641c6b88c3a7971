// The noise of a clip for preset="auto": measured once, when the script
// calls Pelk, on frames chosen by index (engine/host/clip_sampling.h, as in
// every host), so that the whole clip gets one setting and does not flicker
// between settings.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "avisynth/clip_format.h"
#include "engine/analysis/clip_noise.h"

// Reads the frames while the filter is created. `format` is the clip's, as
// ReadClipFormat found it; frames deeper than 8 bits are measured in 8-bit
// levels. False with the reason when a frame cannot be had or converted.
bool MeasureClipNoise(const AvsApi& api, AVS_ScriptEnvironment* env, AVS_Clip* clip,
                      const AVS_VideoInfo& info, const ClipFormat& format,
                      ClipNoise& noise, std::string& error);
