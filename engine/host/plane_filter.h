// A planar frame through the filter in a plugin's work set: the filter
// decides on the frame's RGB view, and its change goes back into the
// output's planes, so that what it keeps comes out as it went in.
#pragma once

#include "engine/settings/filter_config.h"
#include "engine/host/frame_work.h"
#include "engine/format/plane_format.h"

// `input` and `output` share a size and format; `work` was taken from a pool
// sized for them. The debug colours describe decisions, not the picture, so
// they are drawn into the output as they are. False when the deep filter
// found no room for the frame.
bool FilterPlaneSet(const PlaneSet& input, const PlaneSet& output, const FilterConfig& config,
                    FrameWork& work);
