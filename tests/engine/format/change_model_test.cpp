// The change written back into subsampled planes, against a model of its
// own: each luma sample moves by its pixel's RGB change through the matrix,
// each chroma sample by the mean change of the pixels its block covers
// (clipped at the right and bottom edges), both rounded half away from zero
// and held within the codes. The model sums and divides in plain integer
// arithmetic, sample by sample, so that a wrong weight, a wrong block or a
// wrong divisor anywhere in the write-back shows as a sample that differs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/deep_frame.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"
#include "engine/format/change_writeback.h"
#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"
#include "engine/format/yuv_coefficients.h"
#include "engine/host/frame_work.h"
#include "engine/host/plane_filter.h"
#include "engine/settings/filter_config.h"
#include "tests/engine/format/plane_frames.h"

namespace {

struct ModelCase {
    int subsamplingX;
    int subsamplingY;
    int bitDepth;
    YuvMatrix matrix;
    bool fullRange;
    int width;
    int height;
};

// Every subsampled layout at 8, 10 and 16 bits. The widths leave 4:1:1 a
// last block of one, two or three columns and the odd heights 4:2:0 and
// 4:4:0 a last row of one; the 4:4:4 and 4:1:0 cases show the model is no
// special case of one layout.
const ModelCase kModelCases[] = {
    {1, 1, 8, YuvMatrix::bt709, false, 37, 21},
    {1, 1, 10, YuvMatrix::bt601, true, 24, 13},
    {1, 1, 16, YuvMatrix::bt2020, false, 19, 8},
    {1, 0, 8, YuvMatrix::bt601, false, 33, 9},
    {1, 0, 10, YuvMatrix::bt709, false, 20, 7},
    {1, 0, 16, YuvMatrix::smpte240m, true, 15, 6},
    {0, 1, 8, YuvMatrix::bt709, true, 18, 11},
    {0, 1, 10, YuvMatrix::bt2020, false, 13, 10},
    {0, 1, 16, YuvMatrix::bt601, false, 9, 9},
    {2, 0, 8, YuvMatrix::bt601, false, 23, 7},
    {2, 0, 8, YuvMatrix::bt709, true, 21, 5},
    {2, 0, 10, YuvMatrix::fcc, false, 22, 6},
    {2, 0, 16, YuvMatrix::bt709, false, 25, 4},
    {2, 1, 10, YuvMatrix::bt709, false, 26, 9},
    {0, 0, 16, YuvMatrix::bt709, false, 12, 5},
};

PlaneFormat FormatOf(const ModelCase& c) {
    return PlaneFormat{ColourFamily::yuv, c.bitDepth, c.subsamplingX, c.subsamplingY,
                       c.matrix, c.fullRange, ChromaSiting::left};
}

// value / divisor rounded half away from zero, by doubling rather than
// halving, so that no shift or truncation of the engine's is repeated.
std::int64_t RoundedHalfAway(std::int64_t value, std::int64_t divisor) {
    const std::int64_t magnitude = value < 0 ? -value : value;
    const std::int64_t rounded = (2 * magnitude + divisor) / (2 * divisor);
    return value < 0 ? -rounded : rounded;
}

// The pixel's change of red, green and blue: `filtered` minus `base`, or
// `filtered` itself when there is no base (a picture of its own).
void ChangeOf(const RgbView& filtered, const RgbView* base, int x, int y, std::int64_t change[3]) {
    for (int c = 0; c < 3; ++c) {
        change[c] = ChannelAt(filtered, x, y, c) - (base != nullptr ? ChannelAt(*base, x, y, c) : 0);
    }
}

// What the write-back should give: the input's planes (or, with no input,
// black and no colour) plus the change of `filtered` from `base`.
OwnedPlanes ModelWriteBack(const PlaneFormat& format, int width, int height, const PlaneSet* input,
                           const RgbView* base, const RgbView& filtered) {
    const FromRgbCoefficients k = FromRgbCoefficientsOf(format);
    const std::int64_t scale = std::int64_t{1} << kCoefficientBits;
    const std::int64_t maximum = (std::int64_t{1} << format.bitDepth) - 1;
    OwnedPlanes out = MakeOwnedPlanes(format, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::int64_t change[3];
            ChangeOf(filtered, base, x, y, change);
            const std::int64_t weighed = k.luma[0] * change[0] + k.luma[1] * change[1] +
                                         k.luma[2] * change[2];
            const std::int64_t start = input ? SampleAt(*input, 0, x, y) : k.ranges.lumaOffset;
            const std::int64_t value = start + RoundedHalfAway(weighed, scale);
            SetSample(out.set, 0, x, y, static_cast<int>(std::clamp<std::int64_t>(value, 0, maximum)));
        }
    }
    const int stepX = 1 << format.subsamplingX;
    const int stepY = 1 << format.subsamplingY;
    const std::int64_t* weights[3] = {nullptr, k.cb, k.cr};
    for (int plane = 1; plane <= 2; ++plane) {
        for (int j = 0; j < PlaneHeight(format, height, plane); ++j) {
            for (int i = 0; i < PlaneWidth(format, width, plane); ++i) {
                std::int64_t weighed = 0;
                std::int64_t pixels = 0;
                for (int y = j * stepY; y < std::min((j + 1) * stepY, height); ++y) {
                    for (int x = i * stepX; x < std::min((i + 1) * stepX, width); ++x) {
                        std::int64_t change[3];
                        ChangeOf(filtered, base, x, y, change);
                        for (int c = 0; c < 3; ++c) weighed += weights[plane][c] * change[c];
                        ++pixels;
                    }
                }
                const std::int64_t start =
                    input ? SampleAt(*input, plane, i, j) : k.ranges.chromaOffset;
                const std::int64_t value = start + RoundedHalfAway(weighed, pixels * scale);
                SetSample(out.set, plane, i, j,
                          static_cast<int>(std::clamp<std::int64_t>(value, 0, maximum)));
            }
        }
    }
    return out;
}

// The first sample that differs, by plane and place.
::testing::AssertionResult SamePlanes(const PlaneSet& expected, const PlaneSet& actual) {
    const char* names[3] = {"Y", "Cb", "Cr"};
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < PlaneHeight(expected.format, expected.height, k); ++y) {
            for (int x = 0; x < PlaneWidth(expected.format, expected.width, k); ++x) {
                const int want = SampleAt(expected, k, x, y);
                const int got = SampleAt(actual, k, x, y);
                if (got != want) {
                    return ::testing::AssertionFailure() << names[k] << " at " << x << "," << y
                                                         << " is " << got << ", the model gives " << want;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

OwnedView ViewOf(const PlaneSet& planes) {
    OwnedView view = MakeOwnedView(planes.width, planes.height, planes.format.bitDepth);
    MakeRgbView(planes, view.view);
    return view;
}

// A filtered view as the filter may leave it: most pixels kept, some moved
// by a level or two (where rounding ties lie), some by much, some to any
// level, each channel on its own, always within the codes.
OwnedView RandomlyChanged(const OwnedView& view, std::mt19937& random) {
    OwnedView filtered = CopyOfView(view);
    const int maximum = (1 << view.view.bitDepth) - 1;
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_int_distribution<int> large(-maximum / 4, maximum / 4);
    std::uniform_int_distribution<int> any(0, maximum);
    for (int y = 0; y < view.view.height; ++y) {
        for (int x = 0; x < view.view.width; ++x) {
            const int how = kind(random);
            if (how == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const int before = ChannelAt(view.view, x, y, c);
                const int after = how == 1 ? before + small(random)
                                  : how == 2 ? before + large(random)
                                             : any(random);
                SetChannel(filtered.view, x, y, c, std::clamp(after, 0, maximum));
            }
        }
    }
    return filtered;
}

OwnedPlanes RandomPlanes(const PlaneFormat& format, int width, int height, std::mt19937& random) {
    OwnedPlanes planes = MakeOwnedPlanes(format, width, height);
    FillRandom(planes.set, random);
    return planes;
}

// The model leans on the engine's coefficients; they are the standard's
// weights on the 2^30 scale, each within a unit of rounding (green's luma
// weight, which takes what the other two leave, within two).
TEST(ChangeModel, TheCoefficientsAreTheStandardsMatrix) {
    for (const ModelCase& c : kModelCases) {
        const PlaneFormat format = FormatOf(c);
        SCOPED_TRACE(DescribeFrame(format, c.width, c.height));
        double kr = 0.2126, kb = 0.0722;
        switch (c.matrix) {
        case YuvMatrix::bt601: kr = 0.299; kb = 0.114; break;
        case YuvMatrix::bt709: break;
        case YuvMatrix::bt2020: kr = 0.2627; kb = 0.0593; break;
        case YuvMatrix::smpte240m: kr = 0.212; kb = 0.087; break;
        case YuvMatrix::fcc: kr = 0.30; kb = 0.11; break;
        }
        const double kg = 1 - kr - kb;
        const double maximum = std::ldexp(1.0, c.bitDepth) - 1;
        const double steps = std::ldexp(1.0, c.bitDepth - 8);
        const double lumaRange = c.fullRange ? maximum : 219 * steps;
        const double chromaRange = c.fullRange ? maximum : 224 * steps;
        const double scale = std::ldexp(1.0, kCoefficientBits);
        const double luma[3] = {kr, kg, kb};
        const double cb[3] = {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5};
        const double cr[3] = {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))};
        const FromRgbCoefficients k = FromRgbCoefficientsOf(format);
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(std::abs(k.luma[i] - luma[i] * lumaRange / maximum * scale), i == 1 ? 2.0 : 1.0);
            EXPECT_LE(std::abs(k.cb[i] - cb[i] * chromaRange / maximum * scale), 2.0);
            EXPECT_LE(std::abs(k.cr[i] - cr[i] * chromaRange / maximum * scale), 2.0);
        }
    }
}

TEST(ChangeModel, TheWrittenBackChangeIsTheModelsInEveryPlane) {
    for (const ModelCase& c : kModelCases) {
        const PlaneFormat format = FormatOf(c);
        SCOPED_TRACE(DescribeFrame(format, c.width, c.height));
        std::mt19937 random(1000 + c.width * 31 + c.height);
        for (int trial = 0; trial < 3; ++trial) {
            const OwnedPlanes input = RandomPlanes(format, c.width, c.height, random);
            const OwnedView view = ViewOf(input.set);
            const OwnedView filtered = RandomlyChanged(view, random);
            OwnedPlanes output = MakeOwnedPlanes(format, c.width, c.height);
            WriteBackChange(input.set, view.view, filtered.view, output.set);
            const OwnedPlanes expected =
                ModelWriteBack(format, c.width, c.height, &input.set, &view.view, filtered.view);
            ASSERT_TRUE(SamePlanes(expected.set, output.set));

            // Written over the input's own planes, the same.
            OwnedPlanes inPlace = input;
            for (int k = 0; k < 3; ++k) inPlace.set.plane[k] = inPlace.storage[k].data();
            WriteBackChange(inPlace.set, view.view, filtered.view, inPlace.set);
            ASSERT_TRUE(SamePlanes(expected.set, inPlace.set));
        }
    }
}

TEST(ChangeModel, APictureOfItsOwnIsTheModelsChangeFromBlack) {
    for (const ModelCase& c : kModelCases) {
        const PlaneFormat format = FormatOf(c);
        SCOPED_TRACE(DescribeFrame(format, c.width, c.height));
        std::mt19937 random(2000 + c.width * 31 + c.height);
        OwnedView picture = MakeOwnedView(c.width, c.height, c.bitDepth);
        std::uniform_int_distribution<int> level(0, (1 << c.bitDepth) - 1);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                for (int k = 0; k < 3; ++k) SetChannel(picture.view, x, y, k, level(random));
            }
        }
        OwnedPlanes output = MakeOwnedPlanes(format, c.width, c.height);
        WriteRgbAsPlanes(picture.view, output.set);
        const OwnedPlanes expected =
            ModelWriteBack(format, c.width, c.height, nullptr, nullptr, picture.view);
        ASSERT_TRUE(SamePlanes(expected.set, output.set));
    }
}

// The whole road of a plugin's frame: the view, the filter (8-bit or deep)
// and the write-back, or in the debug view the decisions drawn as they are.
class FilteredPlanes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BuildWorkTables(), 0); }
    void TearDown() override { ReleaseWorkTables(); }
};

TEST_F(FilteredPlanes, AFilteredFrameComesOutAsTheModelWritesItsChangeBack) {
    FilterConfig config;
    SetDefaultConfig(config);
    config.detectionDiameter = 5;
    config.smoothingDiameter = 5;
    for (const int debug : {0, 1}) {
        config.debugMode = debug;
        for (const ModelCase& c : kModelCases) {
            const PlaneFormat format = FormatOf(c);
            SCOPED_TRACE(DescribeFrame(format, c.width, c.height) + (debug ? " debug" : ""));
            std::mt19937 random(3000 + c.width * 31 + c.height);
            const OwnedPlanes input = RandomPlanes(format, c.width, c.height, random);

            const OwnedView view = ViewOf(input.set);
            OwnedView filtered = MakeOwnedView(c.width, c.height, c.bitDepth);
            if (c.bitDepth == 8) {
                ASSERT_EQ(FilterFrame(EightBitFrameView(view.view), EightBitFrameView(filtered.view),
                                      config), 0);
            } else {
                ASSERT_EQ(FilterDeepFrame(DeepView(view.view), DeepView(filtered.view), config), 0);
            }
            bool moved = false;
            for (int y = 0; y < c.height && !moved; ++y) {
                for (int x = 0; x < c.width && !moved; ++x) {
                    moved = ChannelAt(view.view, x, y, 0) != ChannelAt(filtered.view, x, y, 0);
                }
            }
            ASSERT_TRUE(moved) << "the filter left the frame alone; nothing is compared";
            const OwnedPlanes expected =
                debug ? ModelWriteBack(format, c.width, c.height, nullptr, nullptr, filtered.view)
                      : ModelWriteBack(format, c.width, c.height, &input.set, &view.view,
                                       filtered.view);

            FrameWorkPool pool;
            pool.words = static_cast<std::size_t>(c.width) * c.height * (c.bitDepth > 8 ? 2 : 1);
            pool.deep = c.bitDepth > 8;
            std::unique_ptr<FrameWork> work = TakeFrameWork(pool);
            OwnedPlanes output = MakeOwnedPlanes(format, c.width, c.height);
            ASSERT_TRUE(FilterPlaneSet(input.set, output.set, config, *work));
            ASSERT_TRUE(SamePlanes(expected.set, output.set));
        }
    }
}

} // namespace
