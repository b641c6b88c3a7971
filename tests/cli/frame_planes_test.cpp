// Which route each decoded pixel format takes, and the RGB view of 8-bit
// YUV against what swscale, through pelk's own converter, makes of it.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "cli/colour_conversion.h"
#include "cli/frame_planes.h"
#include "engine/format/rgb_view.h"

namespace {

// One line of the routing table: a decoded pixel format and the three fields of RouteOf's result
// that it must give. Where `planes` is false, `format` is the packed BGR0 that the picture travels
// as instead, whatever the decoded format was.
struct RouteRow {
    AVPixelFormat decoded;
    bool planes;
    AVPixelFormat format;
    bool alpha;
};

TEST(FrameRoute, EachPixelFormatGoesAsItsOwnPlanesOrTheNearestThatHoldsIt) {
    // The rows fall into groups: planar formats that pass unchanged, formats that are rearranged
    // into planes at the same depth (NV12 becomes YUV420P, P010LE becomes YUV420P10LE), big-endian
    // samples that become little-endian, and opaque packed or palette formats that end as BGR0.
    // Alpha decides between similar inputs: RGB24 goes as BGR0, while RGBA goes as GBRAP planes.
    const RouteRow rows[] = {
        {AV_PIX_FMT_YUV420P, true, AV_PIX_FMT_YUV420P, false},
        {AV_PIX_FMT_YUV411P, true, AV_PIX_FMT_YUV411P, false},
        {AV_PIX_FMT_YUVJ422P, true, AV_PIX_FMT_YUVJ422P, false},
        {AV_PIX_FMT_YUV444P16LE, true, AV_PIX_FMT_YUV444P16LE, false},
        {AV_PIX_FMT_GRAY10LE, true, AV_PIX_FMT_GRAY10LE, false},
        {AV_PIX_FMT_GBRP, true, AV_PIX_FMT_GBRP, false},
        {AV_PIX_FMT_GBRP12LE, true, AV_PIX_FMT_GBRP12LE, false},
        {AV_PIX_FMT_YUVA420P, true, AV_PIX_FMT_YUVA420P, true},
        {AV_PIX_FMT_NV12, true, AV_PIX_FMT_YUV420P, false},
        {AV_PIX_FMT_P010LE, true, AV_PIX_FMT_YUV420P10LE, false},
        {AV_PIX_FMT_YUYV422, true, AV_PIX_FMT_YUV422P, false},
        {AV_PIX_FMT_YUV420P10BE, true, AV_PIX_FMT_YUV420P10LE, false},
        {AV_PIX_FMT_RGB48LE, true, AV_PIX_FMT_GBRP16LE, false},
        {AV_PIX_FMT_BGR0, false, AV_PIX_FMT_BGR0, false},
        {AV_PIX_FMT_RGB24, false, AV_PIX_FMT_BGR0, false},
        {AV_PIX_FMT_PAL8, false, AV_PIX_FMT_BGR0, false},
        // Floats (EXR) from 0 to 1 at 16 bits; packed RGBA keeps its alpha as planes.
        {AV_PIX_FMT_GRAYF32LE, true, AV_PIX_FMT_GRAY16LE, false},
        {AV_PIX_FMT_GBRPF32LE, true, AV_PIX_FMT_GBRP16LE, false},
        {AV_PIX_FMT_GBRAPF32LE, true, AV_PIX_FMT_GBRAP16LE, true},
        {AV_PIX_FMT_RGBA, true, AV_PIX_FMT_GBRAP, true},
        {AV_PIX_FMT_RGBA64BE, true, AV_PIX_FMT_GBRAP16LE, true},
    };
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(av_get_pix_fmt_name(row.decoded));
        const FrameRoute route = RouteOf(row.decoded, YuvColour{});
        EXPECT_EQ(route.planes, row.planes);
        // Compared by name, so that a failure prints the two formats as words instead of enum
        // numbers.
        EXPECT_STREQ(av_get_pix_fmt_name(route.format), av_get_pix_fmt_name(row.format));
        EXPECT_EQ(route.alpha, row.alpha);
    }
}

// Checks the layer description inside the route, field by field: matrix and chroma siting from the
// stream's tags, then family, depth, subsampling and range.
TEST(FrameRoute, ThePlanesCarryTheStreamsColour) {
    // Several tags may share one matrix: BT470BG and SMPTE170M both give bt601, and both BT.2020
    // tags, constant luminance or not, give bt2020.
    const struct {
        AVColorSpace tag;
        YuvMatrix matrix;
    } matrices[] = {
        {AVCOL_SPC_BT709, YuvMatrix::bt709},         {AVCOL_SPC_BT470BG, YuvMatrix::bt601},
        {AVCOL_SPC_SMPTE170M, YuvMatrix::bt601},     {AVCOL_SPC_SMPTE240M, YuvMatrix::smpte240m},
        {AVCOL_SPC_FCC, YuvMatrix::fcc},             {AVCOL_SPC_BT2020_NCL, YuvMatrix::bt2020},
        {AVCOL_SPC_BT2020_CL, YuvMatrix::bt2020},
    };
    for (const auto& row : matrices) {
        SCOPED_TRACE(av_color_space_name(row.tag));
        // A fresh YuvColour for each row leaves the other fields at their defaults, so a mismatch
        // can only come from the tag under test.
        YuvColour colour;
        colour.matrix = row.tag;
        EXPECT_EQ(RouteOf(AV_PIX_FMT_YUV420P, colour).layer.matrix, row.matrix);
    }
    const struct {
        AVChromaLocation tag;
        ChromaSiting siting;
    } sitings[] = {
        {AVCHROMA_LOC_LEFT, ChromaSiting::left},      {AVCHROMA_LOC_CENTER, ChromaSiting::centre},
        {AVCHROMA_LOC_TOPLEFT, ChromaSiting::topLeft}, {AVCHROMA_LOC_TOP, ChromaSiting::top},
        {AVCHROMA_LOC_BOTTOMLEFT, ChromaSiting::bottomLeft},
        {AVCHROMA_LOC_BOTTOM, ChromaSiting::bottom},
    };
    for (const auto& row : sitings) {
        SCOPED_TRACE(av_chroma_location_name(row.tag));
        YuvColour colour;
        colour.chromaSiting = row.tag;
        EXPECT_EQ(RouteOf(AV_PIX_FMT_YUV420P, colour).layer.siting, row.siting);
    }
    YuvColour full;
    full.fullRange = true;
    const PlaneFormat layer = RouteOf(AV_PIX_FMT_YUV420P10LE, full).layer;
    EXPECT_EQ(layer.family, ColourFamily::yuv);
    EXPECT_EQ(layer.bitDepth, 10);
    // Subsampling is held as a power of two: 1 halves the chroma in that direction, and the 2
    // expected for 4:1:1 below means a quarter of the width.
    EXPECT_EQ(layer.subsamplingX, 1);
    EXPECT_EQ(layer.subsamplingY, 1);
    EXPECT_TRUE(layer.fullRange);
    EXPECT_EQ(RouteOf(AV_PIX_FMT_YUV411P, full).layer.subsamplingX, 2);
    EXPECT_EQ(RouteOf(AV_PIX_FMT_GBRP10LE, full).layer.family, ColourFamily::rgb);
    EXPECT_EQ(RouteOf(AV_PIX_FMT_GRAY16LE, full).layer.family, ColourFamily::grey);
}

// One YUV layout with the colour description that both conversions are given.
struct ViewRow {
    AVPixelFormat format;
    AVColorSpace matrix;
    bool fullRange;
    AVChromaLocation siting;
};

// Grainy luma over smooth chroma: the view and what pelk's converter made
// of 8-bit YUV before (swscale, accurate rounding) agree within a level
// nearly everywhere (99.4% of samples for 4:1:1, 99.9% or more for the
// others). They interpolate chroma differently (linearly here, as
// VapourSynth's resize.Bilinear does to the bit, bicubically there), which
// steep chroma shows, and swscale shifts unsubsampled chroma by the
// siting too, so the 4:4:4 row is top-left, where the siting moves nothing.
TEST(FrameRoute, TheViewOfEightBitYuvIsSwscalesRgbWithinALevel) {
    const ViewRow rows[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, true, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false, AVCHROMA_LOC_TOPLEFT},
        {AV_PIX_FMT_YUV422P, AVCOL_SPC_BT470BG, false, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE240M, false, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV444P, AVCOL_SPC_FCC, true, AVCHROMA_LOC_TOPLEFT},
        {AV_PIX_FMT_YUV411P, AVCOL_SPC_BT709, false, AVCHROMA_LOC_LEFT},
    };
    // Odd sizes make the chroma planes round up: 641 by 361 luma has 321 by 181 chroma in 4:2:0
    // and 161 columns in 4:1:1, so the last chroma sample covers fewer luma samples than the
    // others and the edge handling is compared too.
    const int width = 641, height = 361;
    for (const ViewRow& row : rows) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(row.format)) + " " +
                     av_color_space_name(row.matrix) + (row.fullRange ? " full " : " limited ") +
                     av_chroma_location_name(row.siting));
        YuvColour colour;
        colour.matrix = row.matrix;
        colour.fullRange = row.fullRange;
        colour.chromaSiting = row.siting;
        FrameHandle input = NewFrameOf(row.format, width, height);
        const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(row.format);
        // Seeded anew for each row, so the grain is the same on every run and a failure can be
        // repeated.
        std::mt19937 random(7);
        // Plane 0 is luma, 1 and 2 are chroma. This relies on every format in the table having
        // three separate planes of one byte per sample.
        for (int k = 0; k < 3; ++k) {
            const int w = k ? AV_CEIL_RSHIFT(width, descriptor.log2_chroma_w) : width;
            const int h = k ? AV_CEIL_RSHIFT(height, descriptor.log2_chroma_h) : height;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Luma climbs from 40 at the top left to 208 at the bottom right (40 + 149 +
                    // 19 in integer arithmetic), with grain of up to 20 either way. The first
                    // chroma plane climbs from 98 to at most 157 along x, the second falls from
                    // 158 to 98 down the picture. The cast keeps the sum signed, as the grain can
                    // be negative.
                    const int level = k == 0 ? 40 + 150 * x / w + 20 * y / h +
                                                   static_cast<int>(random() % 41) - 20
                                             : 98 + 60 * (k == 1 ? x : h - y) / (k == 1 ? w : h);
                    // Rows are found by linesize, which may be larger than the plane's width
                    // because of padding.
                    input->data[k][y * input->linesize[k] + x] =
                        static_cast<std::uint8_t>(std::clamp(level, 0, 255));
                }
            }
        }
        std::string error;
        ScalerHandle scaler =
            MakeColourConverter(width, height, row.format, AV_PIX_FMT_BGR0, colour, error);
        // The scaler is used right below, so a failure here ends the whole test, not just this
        // row.
        ASSERT_TRUE(scaler) << error;
        FrameHandle converted = NewFrameOf(AV_PIX_FMT_BGR0, width, height);
        sws_scale(scaler.get(), input->data, input->linesize, 0, height, converted->data,
                  converted->linesize);
        // The same `colour` goes into the route as into the converter; otherwise the two pictures
        // would differ by matrix, range or siting and not only by rounding and interpolation.
        const FrameRoute route = RouteOf(row.format, colour);
        FrameHandle view = NewViewFrame(width, height, route.layer);
        MakeRgbView(PlanesOf(*input, route), ViewOf(*view, 8));

        long withinOne = 0, worst = 0, samples = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Both pictures are read as four bytes per pixel in the same channel order. The
                // fourth byte carries no colour and is not compared.
                for (int channel = 0; channel < 3; ++channel) {
                    const int a = converted->data[0][y * converted->linesize[0] + 4 * x + channel];
                    const int b = view->data[0][y * view->linesize[0] + 4 * x + channel];
                    withinOne += std::abs(a - b) <= 1;
                    worst = std::max<long>(worst, std::abs(a - b));
                    ++samples;
                }
            }
        }
        // Two limits together: of the 694203 samples at least 687260 must be within one level, and
        // none of the rest may be more than two levels off. The first catches a small shift over
        // the whole picture, the second a few badly wrong samples, such as at an edge.
        EXPECT_GE(withinOne, samples * 99 / 100);
        EXPECT_LE(worst, 2);
    }
}

} // namespace
