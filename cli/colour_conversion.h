// Converting video between pixel formats with swscale, with the video's own
// colour matrix, range and chroma siting.
#pragma once

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "cli/av_handles.h"

// How the YUV side of a conversion is coded. Unused for RGB video.
struct YuvColour {
    AVColorSpace matrix = AVCOL_SPC_BT709; // always a matrix swscale knows
    bool fullRange = false;
    AVChromaLocation chromaSiting = AVCHROMA_LOC_LEFT;
};

// The colour of video tagged with `matrix`, `range` and `siting`, as
// players read it: an untagged (or unknown) matrix is BT.601 for SD and
// BT.709 for HD (1280 wide or more than 576 lines), an untagged range is
// limited unless the pixel format is a full-range ("J") one, untagged
// siting is MPEG-2's (chroma left of centre, as H.264 and HEVC store it).
YuvColour ColourOfVideo(AVPixelFormat format, AVColorSpace matrix, AVColorRange range,
                        AVChromaLocation siting, int width, int height);

bool IsRgbFormat(AVPixelFormat format);

// A converter of width x height frames from `from` to `to`, the YUV sides
// (if any) coded as `colour`. Between formats of one family, subsampling
// and depth it only moves samples, so it is exact. Null with a reason on
// failure.
ScalerHandle MakeColourConverter(int width, int height, AVPixelFormat from, AVPixelFormat to,
                                 const YuvColour& colour, std::string& error);

// An empty frame of width x height in the engine's layout (BGR0), with
// rows aligned for FFmpeg; throws std::bad_alloc when memory runs out.
FrameHandle NewBgrFrame(int width, int height);
