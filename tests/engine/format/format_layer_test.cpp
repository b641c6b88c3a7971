// The format layer against the standards' equations, worked out here in
// floating point: the RGB view of planes, and the filter's change written
// back so that what the filter keeps comes out as it went in.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format/change_writeback.h"
#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"
#include "tests/engine/format/plane_frames.h"

namespace {

// Width and height count pixels of the full-size planes. Chroma sizes are not stored but follow
// from PlaneWidth and PlaneHeight, which is why odd sizes are allowed here.
struct FrameCase {
    PlaneFormat format;
    int width;
    int height;
};

PlaneFormat Yuv(int subsamplingX, int subsamplingY, int bitDepth, YuvMatrix matrix,
                bool fullRange, ChromaSiting siting) {
    return PlaneFormat{ColourFamily::yuv, bitDepth, subsamplingX, subsamplingY,
                       matrix, fullRange, siting};
}

// The siting is only a filler, as grey has no chroma to place. The matrix does count: ModelYuv
// weighs red, green and blue by it when a colour picture is turned into grey, so the expected luma
// is that of BT.709.
PlaneFormat Grey(int bitDepth, bool fullRange) {
    return PlaneFormat{ColourFamily::grey, bitDepth, 0, 0, YuvMatrix::bt709, fullRange,
                       ChromaSiting::left};
}

// Matrix, range and siting are fillers here, since the expected values of RGB planes are the
// samples themselves.
PlaneFormat Rgb(int bitDepth) {
    return PlaneFormat{ColourFamily::rgb, bitDepth, 0, 0, YuvMatrix::bt709, true,
                       ChromaSiting::left};
}

// Most tests below run over this whole table, which reaches every matrix and siting at least once,
// depths from 8 to 16 bits, and sizes that do not divide by the subsampling. At 2x3 with both
// directions halved, the chroma planes are 1x2 and their last row covers a single luma row. A new
// row has to satisfy the sample counts of the kept-pixels test too, which depend on the fixed
// seeds.
const FrameCase kFrameCases[] = {
    {Yuv(1, 1, 8, YuvMatrix::bt709, false, ChromaSiting::left), 641, 361},
    {Yuv(1, 1, 8, YuvMatrix::bt601, false, ChromaSiting::bottomLeft), 2, 3},
    {Yuv(1, 1, 9, YuvMatrix::bt601, true, ChromaSiting::bottom), 7, 11},
    {Yuv(1, 1, 10, YuvMatrix::bt709, false, ChromaSiting::top), 15, 4},
    {Yuv(1, 1, 12, YuvMatrix::bt709, false, ChromaSiting::topLeft), 9, 9},
    {Yuv(1, 1, 16, YuvMatrix::bt2020, true, ChromaSiting::centre), 1, 1},
    {Yuv(1, 1, 16, YuvMatrix::bt2020, false, ChromaSiting::left), 37, 21},
    {Yuv(1, 0, 10, YuvMatrix::bt601, true, ChromaSiting::centre), 33, 17},
    {Yuv(1, 0, 8, YuvMatrix::bt709, false, ChromaSiting::left), 31, 6},
    {Yuv(0, 0, 8, YuvMatrix::bt709, false, ChromaSiting::left), 16, 9},
    {Yuv(0, 0, 16, YuvMatrix::bt2020, false, ChromaSiting::left), 19, 7},
    {Yuv(2, 0, 8, YuvMatrix::smpte240m, false, ChromaSiting::left), 23, 5},
    {Yuv(2, 0, 12, YuvMatrix::fcc, true, ChromaSiting::centre), 30, 9},
    {Yuv(2, 1, 8, YuvMatrix::bt601, false, ChromaSiting::centre), 22, 7},
    {Grey(8, false), 13, 6},
    {Grey(10, true), 5, 5},
    {Grey(16, false), 7, 3},
    {Rgb(8), 11, 4},
    {Rgb(10), 6, 5},
    {Rgb(16), 3, 8},
};

std::string Describe(const FrameCase& frame) {
    return DescribeFrame(frame.format, frame.width, frame.height);
}

// ---- The standards, in floating point ----

struct Standard {
    // Weights of red and blue in luma; green takes the rest, 1 - kr - kb, so that equal red, green
    // and blue give a luma of the same level.
    double kr;
    double kb;
    double maximum;
    double lumaOffset;
    double lumaRange;
    // The code that means no colour. Codes on either side of it are positive and negative colour
    // differences.
    double chromaOffset;
    double chromaRange;
};

// Turns a format into the numbers that both model directions share, so ModelRgb and ModelYuv stay
// inverse to each other apart from rounding and clamping by their callers.
Standard StandardOf(const PlaneFormat& format) {
    double kr = 0.2126, kb = 0.0722;
    switch (format.matrix) {
    case YuvMatrix::bt601: kr = 0.299; kb = 0.114; break;
    case YuvMatrix::bt709: break;
    case YuvMatrix::bt2020: kr = 0.2627; kb = 0.0593; break;
    case YuvMatrix::smpte240m: kr = 0.212; kb = 0.087; break;
    case YuvMatrix::fcc: kr = 0.30; kb = 0.11; break;
    }
    // Limited-range codes are the 8-bit ones shifted up. At 10 bits the scale is 4, so luma starts
    // at 64 and spans 876 codes, and chroma spans 896 around 512.
    const double scale = std::ldexp(1.0, format.bitDepth - 8);
    const double maximum = std::ldexp(1.0, format.bitDepth) - 1;
    if (format.fullRange) {
        // Full range spreads luma over 0 to the maximum, but chroma still centres on a whole code:
        // at 8 bits 128, not 127.5. A colour difference of +0.5 then lands at 255.5, half a code
        // past the top.
        return {kr, kb, maximum, 0, maximum, std::ldexp(1.0, format.bitDepth - 1), maximum};
    }
    return {kr, kb, maximum, 16 * scale, 219 * scale, std::ldexp(1.0, format.bitDepth - 1),
            224 * scale};
}

// The chroma of luma sample (x, y), interpolated linearly between the
// sited chroma samples, the edge samples held beyond the edges.
double ChromaAt(const PlaneSet& planes, int index, int x, int y) {
    const PlaneFormat& f = planes.format;
    const int stepX = 1 << f.subsamplingX;
    const int stepY = 1 << f.subsamplingY;
    const bool cositedX = f.siting == ChromaSiting::left || f.siting == ChromaSiting::topLeft ||
                          f.siting == ChromaSiting::bottomLeft;
    // Distance in luma rows from the first row of a block to its chroma sample. Left and centre
    // sitings lie midway, 0.5 for two rows. Without vertical subsampling stepY is 1 and all three
    // formulas give 0, so the siting has no vertical effect.
    double offsetY = (stepY - 1) / 2.0;
    if (f.siting == ChromaSiting::topLeft || f.siting == ChromaSiting::top) offsetY = 0;
    if (f.siting == ChromaSiting::bottomLeft || f.siting == ChromaSiting::bottom) offsetY = stepY - 1;
    // Position of the luma sample counted in chroma samples. With a step of 2, x = 3 gives 1.5
    // when cosited, halfway between samples 1 and 2, and 1.25 when centred, a quarter of the way.
    const double cx = (x - (cositedX ? 0.0 : (stepX - 1) / 2.0)) / stepX;
    const double cy = (y - offsetY) / stepY;
    const int width = PlaneWidth(f, planes.width, index);
    const int height = PlaneHeight(f, planes.height, index);
    // Clamping the index holds the edge sample, so the four reads below may ask for -1 or for one
    // past the end.
    auto at = [&](int i, int j) {
        return static_cast<double>(
            SampleAt(planes, index, std::clamp(i, 0, width - 1), std::clamp(j, 0, height - 1)));
    };
    // Floor is needed because positions can be negative. Row 0 with centred siting has cy = -0.25,
    // which gives j = -1 and ty = 0.75, and both rows clamp to row 0. A plain cast would give j =
    // 0 and ty = -0.25, extrapolating away from the edge.
    const int i = static_cast<int>(std::floor(cx));
    const int j = static_cast<int>(std::floor(cy));
    const double tx = cx - i;
    const double ty = cy - j;
    return (1 - ty) * ((1 - tx) * at(i, j) + tx * at(i + 1, j)) +
           ty * ((1 - tx) * at(i, j + 1) + tx * at(i + 1, j + 1));
}

// Red, green and blue of pixel (x, y) on the view's scale, not rounded.
void ModelRgb(const PlaneSet& planes, int x, int y, double rgb[3]) {
    const PlaneFormat& f = planes.format;
    if (f.family == ColourFamily::rgb) {
        // Planes 0, 1 and 2 are compared directly with channels 0, 1 and 2, which fixes the plane
        // order as red, green, blue.
        for (int c = 0; c < 3; ++c) rgb[c] = SampleAt(planes, c, x, y);
        return;
    }
    const Standard s = StandardOf(f);
    // Luma becomes 0 to 1 for legal codes and chroma -0.5 to 0.5. Random codes outside the legal
    // range go beyond these bounds and are not clamped here.
    const double luma = (SampleAt(planes, 0, x, y) - s.lumaOffset) / s.lumaRange;
    // Grey keeps both differences at zero, so its three channels all equal the luma.
    double cb = 0, cr = 0;
    if (f.family == ColourFamily::yuv) {
        cb = (ChromaAt(planes, 1, x, y) - s.chromaOffset) / s.chromaRange;
        cr = (ChromaAt(planes, 2, x, y) - s.chromaOffset) / s.chromaRange;
    }
    const double kg = 1 - s.kr - s.kb;
    rgb[0] = s.maximum * (luma + 2 * (1 - s.kr) * cr);
    // Green is what remains when the red and blue parts are taken out of luma, hence the division
    // by its own weight. For BT.709 this comes to luma - 0.1873 cb - 0.4681 cr.
    rgb[1] = s.maximum * (luma - (2 * s.kb * (1 - s.kb) * cb + 2 * s.kr * (1 - s.kr) * cr) / kg);
    rgb[2] = s.maximum * (luma + 2 * (1 - s.kb) * cb);
}

// Luma, Cb and Cr codes of a full-range RGB colour, not rounded.
void ModelYuv(const PlaneFormat& format, const double rgb[3], double yuv[3]) {
    const Standard s = StandardOf(format);
    const double r = rgb[0] / s.maximum, g = rgb[1] / s.maximum, b = rgb[2] / s.maximum;
    const double luma = s.kr * r + (1 - s.kr - s.kb) * g + s.kb * b;
    yuv[0] = s.lumaOffset + s.lumaRange * luma;
    // The difference b - luma reaches at most 1 - kb, for pure blue, so dividing by twice that
    // keeps it within -0.5 to 0.5. Any grey has a difference of zero and gives the chroma offset.
    yuv[1] = s.chromaOffset + s.chromaRange * (b - luma) / (2 * (1 - s.kb));
    yuv[2] = s.chromaOffset + s.chromaRange * (r - luma) / (2 * (1 - s.kr));
}

// The generator starts afresh from the seed, so a case gets the same planes whatever cases precede
// it in the table.
OwnedPlanes RandomPlanes(const FrameCase& frame, unsigned seed) {
    OwnedPlanes planes = MakeOwnedPlanes(frame.format, frame.width, frame.height);
    std::mt19937 random(seed);
    FillRandom(planes.set, random);
    return planes;
}

// The view takes the depth of the planes, so its levels run from 0 to 2^bitDepth - 1 and are
// compared with the model without scaling.
OwnedView ViewOf(const PlaneSet& planes) {
    OwnedView view = MakeOwnedView(planes.width, planes.height, planes.format.bitDepth);
    MakeRgbView(planes, view.view);
    return view;
}

// Compares samples only, never the row padding. Both sets must have the same format and size. A
// failed ASSERT leaves this helper but not the calling test, which goes on with its next step.
void ExpectSamePlanes(const PlaneSet& expected, const PlaneSet& actual) {
    for (int k = 0; k < PlaneCount(expected.format.family); ++k) {
        for (int y = 0; y < PlaneHeight(expected.format, expected.height, k); ++y) {
            for (int x = 0; x < PlaneWidth(expected.format, expected.width, k); ++x) {
                ASSERT_EQ(SampleAt(actual, k, x, y), SampleAt(expected, k, x, y))
                    << "plane " << k << " at " << x << "," << y;
            }
        }
    }
}

// Sizes are rounded up: 641 halved is 321, and 23 quartered is 6, so the last, partly filled block
// still has a chroma sample. Plane 0 is never reduced.
TEST(FormatLayer, ChromaPlanesOfOddSizesKeepALastSample) {
    const PlaneFormat yuv420 = Yuv(1, 1, 8, YuvMatrix::bt709, false, ChromaSiting::left);
    EXPECT_EQ(PlaneWidth(yuv420, 641, 1), 321);
    EXPECT_EQ(PlaneHeight(yuv420, 361, 2), 181);
    EXPECT_EQ(PlaneWidth(yuv420, 641, 0), 641);
    const PlaneFormat yuv411 = Yuv(2, 0, 8, YuvMatrix::bt709, false, ChromaSiting::left);
    EXPECT_EQ(PlaneWidth(yuv411, 23, 1), 6);
    EXPECT_EQ(PlaneHeight(yuv411, 5, 1), 5);
    EXPECT_EQ(PlaneWidth(Grey(8, false), 23, 0), 23);
}

// Pins the limits from both sides where they matter: a quarter of the width with half of the
// height at 16 bits is accepted, while vertical shift 2, horizontal shift 3, and depths 7 and 17
// are refused.
TEST(FormatLayer, HandledFormats) {
    EXPECT_TRUE(IsHandledFormat(Yuv(2, 1, 16, YuvMatrix::bt709, false, ChromaSiting::left)));
    EXPECT_FALSE(IsHandledFormat(Yuv(1, 2, 8, YuvMatrix::bt709, false, ChromaSiting::left)));
    EXPECT_FALSE(IsHandledFormat(Yuv(3, 0, 8, YuvMatrix::bt709, false, ChromaSiting::left)));
    EXPECT_FALSE(IsHandledFormat(Yuv(1, 1, 7, YuvMatrix::bt709, false, ChromaSiting::left)));
    EXPECT_FALSE(IsHandledFormat(Grey(17, false)));
    // Rgb(8) is itself one of the frame cases, so the subsampling set on it is what gets it
    // refused.
    PlaneFormat subsampledRgb = Rgb(8);
    subsampledRgb.subsamplingX = 1;
    EXPECT_FALSE(IsHandledFormat(subsampledRgb));
}

// Width alone does not decide: 720x576 and 720x608 differ only in height and get different
// matrices. At 576 rows, a width of 1024 still counts as standard definition.
TEST(FormatLayer, UntaggedVideoIsBt601InStandardDefinitionAndBt709InHd) {
    EXPECT_EQ(MatrixOfUntaggedVideo(720, 576), YuvMatrix::bt601);
    EXPECT_EQ(MatrixOfUntaggedVideo(1024, 576), YuvMatrix::bt601);
    EXPECT_EQ(MatrixOfUntaggedVideo(1280, 720), YuvMatrix::bt709);
    EXPECT_EQ(MatrixOfUntaggedVideo(720, 608), YuvMatrix::bt709);
}

TEST(FormatLayer, TheViewIsTheStandardsRgbWithinOneLevel) {
    for (const FrameCase& frame : kFrameCases) {
        SCOPED_TRACE(Describe(frame));
        const OwnedPlanes planes = RandomPlanes(frame, 11);
        const OwnedView view = ViewOf(planes.set);
        const double maximum = (1 << frame.format.bitDepth) - 1;
        // The largest error of the whole frame is gathered before it is checked, so a failure
        // shows how far off the view is, not just the first pixel beyond the limit.
        int worst = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                double rgb[3];
                ModelRgb(planes.set, x, y, rgb);
                for (int c = 0; c < 3; ++c) {
                    // The model is rounded and clamped as a view must be, since random codes often
                    // decode to colours below 0 or above the maximum.
                    const double expected = std::clamp(std::round(rgb[c]), 0.0, maximum);
                    const int actual = ChannelAt(view.view, x, y, c);
                    worst = std::max(worst, static_cast<int>(std::abs(actual - expected)));
                }
                // MakeOwnedView fills its memory with a nonzero pattern, so a zero here shows that
                // the unused channel was written.
                ASSERT_EQ(ChannelAt(view.view, x, y, 3), 0);
            }
        }
        // RGB planes pass through no matrix and must match exactly. The others may differ by one
        // level, where the conversion and the model round a value to different sides.
        EXPECT_LE(worst, frame.format.family == ColourFamily::rgb ? 0 : 1);
    }
}

// Decoding the view back could not pass this, because clamped colours have lost their original
// codes. Equal views mean a change of zero, and the input samples must then come through
// untouched.
TEST(FormatLayer, AnUnchangedViewGivesTheInputBitForBitInEveryPlane) {
    for (const FrameCase& frame : kFrameCases) {
        SCOPED_TRACE(Describe(frame));
        // Random codes, many of them outside the legal range or the RGB gamut,
        // whose views are clamped.
        const OwnedPlanes input = RandomPlanes(frame, 23);
        const OwnedView view = ViewOf(input.set);
        const OwnedView filtered = CopyOfView(view);
        OwnedPlanes output = MakeOwnedPlanes(frame.format, frame.width, frame.height);
        WriteBackChange(input.set, view.view, filtered.view, output.set);
        ExpectSamePlanes(input.set, output.set);

        OwnedPlanes inPlace = input;
        // Copying OwnedPlanes copies the pointers too, which still lead into the storage of the
        // input. Without this step the write-back would go into the input itself, and the
        // comparison after it would compare that memory with an untouched copy. A plane the family
        // lacks just gets the pointer of an empty vector.
        for (int k = 0; k < 3; ++k) inPlace.set.plane[k] = inPlace.storage[k].data();
        // Source and destination are the same memory here, so the write-back may not read a sample
        // again after replacing it and expect the old value.
        WriteBackChange(inPlace.set, view.view, filtered.view, inPlace.set);
        ExpectSamePlanes(input.set, inPlace.set);
    }
}

TEST(FormatLayer, KeptPixelsAndChromaSamplesOfOnlyKeptPixelsKeepTheirValues) {
    for (const FrameCase& frame : kFrameCases) {
        SCOPED_TRACE(Describe(frame));
        const OwnedPlanes input = RandomPlanes(frame, 37);
        const OwnedView view = ViewOf(input.set);
        OwnedView filtered = CopyOfView(view);
        const int maximum = (1 << frame.format.bitDepth) - 1;
        std::mt19937 random(41);
        std::bernoulli_distribution changes(0.3);
        // Up to an eighth of the scale either way, 31 levels at 8 bits, drawn separately for the
        // three channels so that chroma changes as well as luma.
        std::uniform_int_distribution<int> change(-maximum / 8, maximum / 8);
        std::vector<char> changed(static_cast<std::size_t>(frame.width) * frame.height, 0);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                if (!changes(random)) continue;
                for (int c = 0; c < 3; ++c) {
                    const int before = ChannelAt(view.view, x, y, c);
                    const int after = std::clamp(before + change(random), 0, maximum);
                    SetChannel(filtered.view, x, y, c, after);
                    // A draw of zero, or one clamped at black or white, leaves the channel as it
                    // was. The pixel is therefore marked by comparing values, not by having been
                    // picked.
                    if (after != before) changed[y * frame.width + x] = 1;
                }
            }
        }
        OwnedPlanes output = MakeOwnedPlanes(frame.format, frame.width, frame.height);
        WriteBackChange(input.set, view.view, filtered.view, output.set);

        const PlaneFormat& f = frame.format;
        const int planeCount = PlaneCount(f.family);
        int keptSamples = 0;
        int movedSamples = 0;
        for (int k = 0; k < planeCount; ++k) {
            // Only chroma samples of YUV stand for a block of pixels. RGB and grey planes, and
            // luma, are checked pixel by pixel with a step of 1.
            const bool chroma = k > 0 && f.family == ColourFamily::yuv;
            const int stepX = chroma ? 1 << f.subsamplingX : 1;
            const int stepY = chroma ? 1 << f.subsamplingY : 1;
            for (int j = 0; j < PlaneHeight(f, frame.height, k); ++j) {
                for (int i = 0; i < PlaneWidth(f, frame.width, k); ++i) {
                    bool anyChanged = false;
                    // The block is cut off at the frame edge: at a width of 641, chroma sample 320
                    // covers just column 640. Neighbouring blocks are left out on purpose of the
                    // rule, although the view interpolates chroma from them: a change next door
                    // must not move this sample.
                    for (int y = j * stepY; y < std::min((j + 1) * stepY, frame.height); ++y) {
                        for (int x = i * stepX; x < std::min((i + 1) * stepX, frame.width); ++x) {
                            anyChanged = anyChanged || changed[y * frame.width + x];
                        }
                    }
                    const int before = SampleAt(input.set, k, i, j);
                    const int after = SampleAt(output.set, k, i, j);
                    if (!anyChanged) {
                        ASSERT_EQ(after, before) << "plane " << k << " at " << i << "," << j;
                        ++keptSamples;
                    } else if (after != before) {
                        // Merely counted, because a small change may round away and leave the
                        // sample at its old code.
                        ++movedSamples;
                    }
                }
            }
        }
        // Guards against a check that passes because it had nothing to look at. A 1x1 frame meets
        // it only if its single pixel stays unchanged, so another seed or probability can make
        // that case fail.
        EXPECT_GT(keptSamples, 0);
        // Frames of fewer than 16 pixels, 2x3 and 1x1 in the table, may well draw no visible
        // change at all.
        if (frame.width * frame.height >= 16) {
            EXPECT_GT(movedSamples, 0);
        }
    }
}

// Planes whose view lies well inside the gamut, so that no change is clamped.
OwnedPlanes MidTonePlanes(const FrameCase& frame, unsigned seed) {
    OwnedPlanes planes = MakeOwnedPlanes(frame.format, frame.width, frame.height);
    std::mt19937 random(seed);
    const double maximum = (1 << frame.format.bitDepth) - 1;
    // With colours between 0.3 and 0.7, a colour difference is at most 0.2, and 0.05 after the
    // quartering below. Blue and red then stay within 0.1 of luma, so the view lies between about
    // 0.2 and 0.8 and has room for the lift of a sixteenth that the grey test adds.
    std::uniform_real_distribution<double> level(0.3 * maximum, 0.7 * maximum);
    const PlaneFormat& f = frame.format;
    for (int k = 0; k < PlaneCount(f.family); ++k) {
        for (int j = 0; j < PlaneHeight(f, frame.height, k); ++j) {
            for (int i = 0; i < PlaneWidth(f, frame.width, k); ++i) {
                // A new colour is drawn for every sample of every plane, so the luma and chroma of
                // one pixel come from different colours. That is why the bounds above must hold
                // for any pairing.
                double rgb[3] = {level(random), level(random), level(random)};
                double yuv[3];
                ModelYuv(f, rgb, yuv);
                // Chroma near neutral keeps subsampled neighbours in the gamut too.
                const double value = f.family == ColourFamily::rgb ? rgb[k]
                                     : k == 0                       ? yuv[0]
                                        : StandardOf(f).chromaOffset + (yuv[k] - StandardOf(f).chromaOffset) / 4;
                SetSample(planes.set, k, i, j, static_cast<int>(std::lround(value)));
            }
        }
    }
    return planes;
}

// Adding the same amount to red, green and blue leaves b - luma and r - luma as they were, because
// the three weights sum to 1. Luma alone has to move.
TEST(FormatLayer, AGreyChangeMovesLumaByItsSizeAndLeavesChromaAlone) {
    for (const FrameCase& frame : kFrameCases) {
        SCOPED_TRACE(Describe(frame));
        const OwnedPlanes input = MidTonePlanes(frame, 53);
        const OwnedView view = ViewOf(input.set);
        OwnedView filtered = CopyOfView(view);
        const int maximum = (1 << frame.format.bitDepth) - 1;
        const int lift = maximum / 16;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // There is no clamp here, and SetChannel keeps just the low bits of a value
                    // too large, so this relies on the headroom that MidTonePlanes leaves.
                    SetChannel(filtered.view, x, y, c, ChannelAt(view.view, x, y, c) + lift);
                }
            }
        }
        OwnedPlanes output = MakeOwnedPlanes(frame.format, frame.width, frame.height);
        WriteBackChange(input.set, view.view, filtered.view, output.set);

        const PlaneFormat& f = frame.format;
        const Standard s = StandardOf(f);
        // The lift is in view levels and has to be scaled to luma codes. At 8 bits limited it is
        // 15 levels, or 15 * 219 / 255 = 12.88 codes, so a luma sample must move by 13.
        const double lumaLift =
            f.family == ColourFamily::rgb ? lift : lift * s.lumaRange / s.maximum;
        for (int k = 0; k < PlaneCount(f.family); ++k) {
            const bool chroma = k > 0 && f.family == ColourFamily::yuv;
            for (int j = 0; j < PlaneHeight(f, frame.height, k); ++j) {
                for (int i = 0; i < PlaneWidth(f, frame.width, k); ++i) {
                    const int moved = SampleAt(output.set, k, i, j) - SampleAt(input.set, k, i, j);
                    if (chroma) {
                        ASSERT_EQ(moved, 0) << "plane " << k << " at " << i << "," << j;
                    } else {
                        // Half a code allows for one rounding of the result; the tiny extra
                        // absorbs floating-point error when the scaled lift falls midway between
                        // two codes.
                        ASSERT_LE(std::abs(moved - lumaLift), 0.5 + 1e-9)
                            << "plane " << k << " at " << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(FormatLayer, TheViewOfOtherPlanesAsTheChangeGivesThoseOtherPlanes) {
    // Without subsampling, writing back the view of other planes is a full
    // round trip: to RGB and back through the matrix, on the view's levels.
    for (const FrameCase& frame : kFrameCases) {
        const PlaneFormat& f = frame.format;
        // A subsampled chroma sample is shared by several pixels whose view was interpolated, so
        // the codes of the other planes cannot be expected back.
        if (f.family == ColourFamily::yuv && (f.subsamplingX != 0 || f.subsamplingY != 0)) continue;
        SCOPED_TRACE(Describe(frame));
        const OwnedPlanes input = MidTonePlanes(frame, 61);
        const OwnedPlanes other = MidTonePlanes(frame, 67);
        const OwnedView view = ViewOf(input.set);
        // The two views come from different seeds but the same format and size, so their
        // difference carries the input all the way to the other planes.
        const OwnedView filtered = ViewOf(other.set);
        OwnedPlanes output = MakeOwnedPlanes(f, frame.width, frame.height);
        WriteBackChange(input.set, view.view, filtered.view, output.set);
        for (int k = 0; k < PlaneCount(f.family); ++k) {
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    // RGB must return exactly. Otherwise two codes of slack cover the rounding of
                    // both views to whole levels and of the result to whole codes.
                    ASSERT_LE(std::abs(SampleAt(output.set, k, x, y) - SampleAt(other.set, k, x, y)),
                              f.family == ColourFamily::rgb ? 0 : 2)
                        << "plane " << k << " at " << x << "," << y;
                }
            }
        }
    }
}

// Here there are no input planes to add a change to: the samples come from the picture alone, so
// they are held against ModelYuv directly.
TEST(FormatLayer, APictureOfItsOwnIsConvertedWithBlackExact) {
    for (const FrameCase& frame : kFrameCases) {
        SCOPED_TRACE(Describe(frame));
        const PlaneFormat& f = frame.format;
        const int maximum = (1 << f.bitDepth) - 1;
        OwnedView picture = MakeOwnedView(frame.width, frame.height, f.bitDepth);
        std::mt19937 random(71);
        std::uniform_int_distribution<int> level(0, maximum);
        std::vector<char> black(static_cast<std::size_t>(frame.width) * frame.height);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                // Black on the left half, colours on the right.
                black[y * frame.width + x] = x < (frame.width + 1) / 2;
                for (int c = 0; c < 3; ++c) {
                    // Black pixels draw nothing from the generator. The middle column of an odd
                    // width counts as black, so a 1x1 frame is wholly black and a width of 7 has
                    // four black columns.
                    SetChannel(picture.view, x, y, c, black[y * frame.width + x] ? 0 : level(random));
                }
            }
        }
        OwnedPlanes output = MakeOwnedPlanes(f, frame.width, frame.height);
        WriteRgbAsPlanes(picture.view, output.set);
        const Standard s = StandardOf(f);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                double rgb[3];
                for (int c = 0; c < 3; ++c) rgb[c] = ChannelAt(picture.view, x, y, c);
                if (f.family == ColourFamily::rgb) {
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(SampleAt(output.set, c, x, y), rgb[c]);
                    continue;
                }
                double yuv[3];
                ModelYuv(f, rgb, yuv);
                // Rounded once; the fixed-point weights add at most a thousandth.
                ASSERT_LE(std::abs(SampleAt(output.set, 0, x, y) - yuv[0]), 0.501);
                if (black[y * frame.width + x]) {
                    // Black may not be off by even one code: 16 at 8 bits limited, 4096 at 16 bits
                    // limited, and 0 in full range.
                    ASSERT_EQ(SampleAt(output.set, 0, x, y), s.lumaOffset);
                }
            }
        }
        if (f.family != ColourFamily::yuv) continue;
        // A chroma sample of black pixels only is exactly no colour.
        const int stepX = 1 << f.subsamplingX;
        for (int j = 0; j < PlaneHeight(f, frame.height, 1); ++j) {
            for (int i = 0; i < PlaneWidth(f, frame.width, 1); ++i) {
                // Skips samples whose block reaches into the coloured half. At a width of 31 with
                // a step of 2, columns 0 to 15 are black and samples 0 to 7 are checked. Rows need
                // no such test, as the black half runs the full height.
                if (std::min((i + 1) * stepX, frame.width) > (frame.width + 1) / 2) continue;
                ASSERT_EQ(SampleAt(output.set, 1, i, j), s.chromaOffset);
                ASSERT_EQ(SampleAt(output.set, 2, i, j), s.chromaOffset);
            }
        }
    }
}

} // namespace
