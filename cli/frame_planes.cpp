#include "cli/frame_planes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "engine/host/colour_tags.h"

namespace {

// Layouts no planes of the format layer hold as they are: palettes, bits,
// Bayer patterns and hardware frames go through RGB as they always have;
// big-endian words go into little-endian planes, floats (EXR) into 16-bit ones.
constexpr std::uint64_t kThroughRgb = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                      AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER;
constexpr std::uint64_t kForeignLayouts =
    kThroughRgb | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT;

bool HasAlpha(const AVPixFmtDescriptor& descriptor) {
    return (descriptor.flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

ColourFamily FamilyOf(const AVPixFmtDescriptor& descriptor) {
    if (descriptor.flags & AV_PIX_FMT_FLAG_RGB) return ColourFamily::rgb;
    // Alpha is not counted, so grey with alpha (2 components) is still grey: 2 - 1 = 1.
    return descriptor.nb_components - (HasAlpha(descriptor) ? 1 : 0) == 1 ? ColourFamily::grey
                                                                          : ColourFamily::yuv;
}

int DepthOf(const AVPixFmtDescriptor& descriptor) {
    int depth = 0;
    for (int k = 0; k < descriptor.nb_components; ++k) {
        // The deepest component decides: RGB565 has 5, 6 and 5 bits, so its depth is 6.
        depth = std::max(depth, descriptor.comp[k].depth);
    }
    return depth;
}

// The depth a format's samples need in planes of whole numbers: floats,
// from 0 to 1, are kept to 16 bits.
int IntegerDepthOf(const AVPixFmtDescriptor& descriptor) {
    return descriptor.flags & AV_PIX_FMT_FLAG_FLOAT ? 16 : DepthOf(descriptor);
}

// The planes of `descriptor`'s frames as the format layer takes them: one
// plane per component, each sample a whole byte or a whole native
// (little-endian) word of one depth.
bool LayerFormatOf(const AVPixFmtDescriptor& descriptor, const YuvColour& colour,
                   PlaneFormat& layer) {
    if (descriptor.flags & kForeignLayouts) return false;
    const int colours = descriptor.nb_components - (HasAlpha(descriptor) ? 1 : 0);
    if (colours != 1 && colours != 3) return false;
    const int depth = descriptor.comp[0].depth;
    unsigned planesUsed = 0;
    for (int k = 0; k < descriptor.nb_components; ++k) {
        const AVComponentDescriptor& component = descriptor.comp[k];
        if (component.depth != depth || component.step != SampleBytes(depth) ||
            component.offset != 0 || component.shift != 0 || (planesUsed >> component.plane & 1)) {
            return false;
        }
        planesUsed |= 1u << component.plane;
    }
    layer.family = FamilyOf(descriptor);
    layer.bitDepth = depth;
    layer.subsamplingX = layer.family == ColourFamily::yuv ? descriptor.log2_chroma_w : 0;
    layer.subsamplingY = layer.family == ColourFamily::yuv ? descriptor.log2_chroma_h : 0;
    ColourTags tags;
    tags.matrix = colour.matrix; // FFmpeg numbers its colour spaces as H.273 its matrices
    tags.range = colour.fullRange ? kFullRangeTag : kLimitedRangeTag;
    // FFmpeg counts chroma locations from "unspecified", one below H.273's left.
    tags.chromaLocation = colour.chromaSiting == AVCHROMA_LOC_UNSPECIFIED
                              ? kMissingTag
                              : colour.chromaSiting - AVCHROMA_LOC_LEFT;
    // The colour is resolved already (ColourOfVideo), so the matrix is never untagged.
    ApplyColourTags(tags, YuvMatrix::bt709, layer);
    return IsHandledFormat(layer);
}

// Of the planar formats the layer takes, the one of `decoded`'s family,
// subsampling and alpha with the least depth that holds `decoded`'s, or NONE.
AVPixelFormat NearestPlanarFormat(const AVPixFmtDescriptor& decoded, const YuvColour& colour) {
    AVPixelFormat nearest = AV_PIX_FMT_NONE;
    int nearestDepth = 0;
    for (const AVPixFmtDescriptor* candidate = av_pix_fmt_desc_next(nullptr); candidate;
         candidate = av_pix_fmt_desc_next(candidate)) {
        PlaneFormat layer;
        // The "J" formats are full-range YUV under an old name.
        if (std::strncmp(candidate->name, "yuvj", 4) == 0 ||
            !LayerFormatOf(*candidate, colour, layer) || layer.family != FamilyOf(decoded) ||
            HasAlpha(*candidate) != HasAlpha(decoded) ||
            (layer.family == ColourFamily::yuv &&
             (layer.subsamplingX != decoded.log2_chroma_w ||
              layer.subsamplingY != decoded.log2_chroma_h)) ||
            layer.bitDepth < IntegerDepthOf(decoded)) {
            continue;
        }
        if (nearest == AV_PIX_FMT_NONE || layer.bitDepth < nearestDepth) {
            nearest = av_pix_fmt_desc_get_id(candidate);
            nearestDepth = layer.bitDepth;
        }
    }
    return nearest;
}

// Buffers of the frames that go through the filter, by size, given back to
// their pool when the last frame holding one goes: frames of many megabytes
// (16 MB for a 1080p view at 16 bits), taken at the frame rate, are not
// allocated and faulted in again each time. The pools live as long as the
// process; each holds what was once in flight at the same time.
class BufferPools {
public:
    ~BufferPools() {
        // A buffer still out frees its pool when it comes back.
        for (auto& [size, pool] : pools_) av_buffer_pool_uninit(&pool);
    }

    AVBufferRef* Take(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        AVBufferPool*& pool = pools_[size];
        if (!pool) pool = av_buffer_pool_init(size, nullptr);
        AVBufferRef* buffer = pool ? av_buffer_pool_get(pool) : nullptr;
        if (!buffer) throw std::bad_alloc();
        return buffer;
    }

private:
    std::mutex mutex_;
    std::map<std::size_t, AVBufferPool*> pools_;
};

BufferPools& FilterBufferPools() {
    static BufferPools pools;
    return pools;
}

} // namespace

FrameRoute RouteOf(AVPixelFormat decoded, const YuvColour& colour) {
    FrameRoute route;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(decoded);
    if (!descriptor) return route;
    if (LayerFormatOf(*descriptor, colour, route.layer)) {
        route.planes = true;
        route.format = decoded;
    } else if ((descriptor->flags & kThroughRgb) ||
               (FamilyOf(*descriptor) == ColourFamily::rgb && DepthOf(*descriptor) <= 8 &&
                !HasAlpha(*descriptor))) {
        return route;
    } else {
        const AVPixelFormat nearest = NearestPlanarFormat(*descriptor, colour);
        if (nearest == AV_PIX_FMT_NONE) return route;
        route.planes = true;
        route.format = nearest;
        LayerFormatOf(*av_pix_fmt_desc_get(nearest), colour, route.layer);
    }
    route.alpha = HasAlpha(*av_pix_fmt_desc_get(route.format));
    return route;
}

PlaneSet PlanesOf(const AVFrame& frame, const FrameRoute& route) {
    const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(route.format);
    PlaneSet planes;
    planes.format = route.layer;
    planes.width = frame.width;
    planes.height = frame.height;
    for (int k = 0; k < PlaneCount(route.layer.family); ++k) {
        // Planes are ordered by component, not by memory: gbrp keeps R in data[2], so plane[0]
        // points there.
        const int index = descriptor.comp[k].plane;
        planes.plane[k] = frame.data[index];
        planes.stride[k] = frame.linesize[index];
    }
    return planes;
}

bool HoldsSamplesOutsideUnitRange(const AVFrame& frame) {
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!descriptor || !(descriptor->flags & AV_PIX_FMT_FLAG_FLOAT)) return false;
    // Alpha outside 0 to 1 is copied as 16 bits all the same; colour is what counts.
    const int colours = descriptor->nb_components - (HasAlpha(*descriptor) ? 1 : 0);
    for (int k = 0; k < colours; ++k) {
        const AVComponentDescriptor& component = descriptor->comp[k];
        if (component.depth != 32 || (descriptor->flags & AV_PIX_FMT_FLAG_BE)) return true;
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row = frame.data[component.plane] +
                                      static_cast<std::ptrdiff_t>(y) * frame.linesize[component.plane] +
                                      component.offset;
            for (int x = 0; x < frame.width; ++x) {
                float sample;
                std::memcpy(&sample, row + static_cast<std::ptrdiff_t>(x) * component.step,
                            sizeof sample);
                if (!(sample >= 0.0f && sample <= 1.0f)) return true;
            }
        }
    }
    return false;
}

FrameHandle NewFrameOf(AVPixelFormat format, int width, int height) {
    FrameHandle frame = NewFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set before this call, as FFmpeg works out the buffer from them; 0
    // lets it choose the alignment. Any failure is reported as lack of memory.
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
}

void ReuseOrRenewFrame(FrameHandle& frame, AVPixelFormat format, int width, int height) {
    if (frame && frame->format == format && frame->width == width && frame->height == height &&
        av_frame_is_writable(frame.get())) {
        return;
    }
    frame = NewPooledFrame(format, width, height);
}

FrameHandle NewPooledFrame(AVPixelFormat format, int width, int height) {
    constexpr int kRowAlignment = 64; // as av_frame_get_buffer aligns rows for SIMD
    const int size = av_image_get_buffer_size(format, width, height, kRowAlignment);
    if (size < 0) throw std::bad_alloc();
    FrameHandle frame = NewFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->buf[0] = FilterBufferPools().Take(static_cast<std::size_t>(size));
    if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format, width,
                             height, kRowAlignment) < 0) {
        throw std::bad_alloc();
    }
    return frame;
}

FrameHandle NewViewFrame(int width, int height, const PlaneFormat& layer) {
    return NewPooledFrame(layer.bitDepth > 8 ? AV_PIX_FMT_BGRA64LE : AV_PIX_FMT_BGR0, width,
                          height);
}

// The depth has to be passed in, because a BGRA64 frame looks the same for 10 and 16 bits. Both
// view formats are packed, so data[0] holds everything.
RgbView ViewOf(const AVFrame& viewFrame, int bitDepth) {
    return RgbView{viewFrame.data[0], viewFrame.width, viewFrame.height, viewFrame.linesize[0],
                   bitDepth};
}
