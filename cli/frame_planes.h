// How a decoded pixel format goes through the filter: 8-bit RGB as the
// engine's BGR0 frame, as it always has; everything else as planes of the
// format layer, filtered on their RGB view and written back in their own
// format, so that what the filter keeps comes out as it went in.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"
#include "cli/av_handles.h"
#include "cli/colour_conversion.h"

struct FrameRoute {
    bool planes = false;                      // else the engine's BGR0 frames
    AVPixelFormat format = AV_PIX_FMT_BGR0;   // of the frames filtered or written back
    PlaneFormat layer;                        // with `planes`: the frames' planes
    bool alpha = false;                       // with `planes`: plane 3 is alpha, copied
};

// The route of video decoded as `decoded`, coded as `colour`: its own
// planes where the format layer takes them (planar grey, YUV or RGB of 8 to
// 16 bits, little-endian, alpha aside); else the nearest planar format that
// holds it without loss (NV12 as yuv420p, P010 as yuv420p10le, 16-bit packed
// RGB as gbrp16le), floats (EXR, clipped to 0 to 1) as 16-bit planes;
// 8-bit RGB (packed 8-bit RGBA as planar, to keep its alpha), and what no
// planar format holds, as BGR0.
FrameRoute RouteOf(AVPixelFormat decoded, const YuvColour& colour);

// The planes of `frame` (in route.format).
PlaneSet PlanesOf(const AVFrame& frame, const FrameRoute& route);

// The RGB view of a frame whose planes are `layer`, in a pooled AVFrame that
// owns it: BGR0 at 8 bits, else 16-bit BGRA64 with the fourth sample unused;
// throws std::bad_alloc when memory runs out.
FrameHandle NewViewFrame(int width, int height, const PlaneFormat& layer);
RgbView ViewOf(const AVFrame& viewFrame, int bitDepth);

// Whether a frame of floating-point samples (EXR) holds any outside 0 to 1,
// or not a number: what the 16-bit planes it goes through cannot hold.
// False for frames of whole numbers.
bool HoldsSamplesOutsideUnitRange(const AVFrame& frame);

// A frame of `format`, width x height; throws std::bad_alloc when memory runs out.
FrameHandle NewFrameOf(AVPixelFormat format, int width, int height);

// The same, its buffer from a pool of buffers of its size that it goes back
// to when the frame is freed: for the frames every picture of a run takes.
FrameHandle NewPooledFrame(AVPixelFormat format, int width, int height);

// Leaves `frame` as it is when it has that format and size and no one else
// holds its buffers, else puts a new one there: a frame of many megabytes
// is not allocated and faulted in again for every picture written.
void ReuseOrRenewFrame(FrameHandle& frame, AVPixelFormat format, int width, int height);
