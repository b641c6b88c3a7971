// Video files of every kind of pixel format through pelk: their own planes
// come back where the filter leaves them alone, to the last bit, in the
// input's own pixel format.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// A pixel format as the tests read its raw frames.
struct RawFormat {
    const char* name;
    int planes;       // 1 grey, 3 YUV or planar RGB; 0 for packed bgr0
    int depth;
    int shiftX;       // chroma subsampling, log2
    int shiftY;
    bool rgb;
};

const RawFormat kPassThrough[] = {
    {"yuv420p", 3, 8, 1, 1, false},      {"yuv422p", 3, 8, 1, 0, false},
    {"yuv444p", 3, 8, 0, 0, false},      {"yuv420p10le", 3, 10, 1, 1, false},
    {"yuv444p16le", 3, 16, 0, 0, false}, {"gray", 1, 8, 0, 0, false},
    {"gray10le", 1, 10, 0, 0, false},    {"gbrp10le", 3, 10, 0, 0, true},
    {"bgr0", 0, 8, 0, 0, true},
};

constexpr int kWidth = 641;
constexpr int kHeight = 361;
const std::string kSize = "641x361";

// Grainy test pattern in `format`, stored losslessly, three frames. The
// pattern is made as RGB, which keeps the odd size.
void MakeGrainyClip(const std::string& path, const RawFormat& format) {
    RunFfmpeg({"-f", "lavfi", "-i",
               "testsrc2=size=" + kSize + ":rate=25,format=gbrp,noise=alls=24:allf=t+u,format=" +
                   format.name,
               "-frames:v", "3", "-c:v", "ffv1", path});
}

ProgramRun Pelk(const std::vector<std::string>& arguments) {
    return RunProgram(PELK_PROGRAM, arguments);
}

// Without the filter, every plane of every frame comes out as it went in,
// in the input's pixel format, through FFV1 (the codec of the input, and
// the one --lossless picks).
TEST(PelkVideoFormats, BypassGivesTheInputsDecodedFramesExactly) {
    for (const RawFormat& format : kPassThrough) {
        for (const char* route : {"", "--lossless"}) {
            SCOPED_TRACE(std::string(format.name) + " " + route);
            ScratchFolder folder;
            const std::string input = folder.File("in.mkv");
            const std::string output = folder.File("out.mkv");
            MakeGrainyClip(input, format);
            std::vector<std::string> arguments = {"--quiet", "--bypass", input, output};
            if (*route) arguments.insert(arguments.begin(), route);
            ProgramRun run = Pelk(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            EXPECT_EQ(ProbeEntry(output, "v:0", "stream=pix_fmt"), format.name);
            EXPECT_EQ(ProbeEntry(input, "v:0", "stream=width"), "641");
            EXPECT_TRUE(DecodeToRaw(output, format.name) == DecodeToRaw(input, format.name));
        }
    }
}

// Sample (x, y) of plane `plane` of frame `frame` of raw planes.
struct RawFrames {
    const RawFormat& format;
    const std::string& bytes;

    int Bytes() const { return format.depth > 8 ? 2 : 1; }
    int PlaneWidth(int plane) const {
        return plane == 0 ? kWidth : (kWidth + (1 << format.shiftX) - 1) >> format.shiftX;
    }
    int PlaneHeight(int plane) const {
        return plane == 0 ? kHeight : (kHeight + (1 << format.shiftY) - 1) >> format.shiftY;
    }
    std::size_t FrameBytes() const {
        std::size_t total = 0;
        for (int k = 0; k < format.planes; ++k) {
            total += static_cast<std::size_t>(PlaneWidth(k)) * PlaneHeight(k) * Bytes();
        }
        return total;
    }
    int Frames() const { return static_cast<int>(bytes.size() / FrameBytes()); }
    int At(int frame, int plane, int x, int y) const {
        std::size_t offset = frame * FrameBytes();
        for (int k = 0; k < plane; ++k) {
            offset += static_cast<std::size_t>(PlaneWidth(k)) * PlaneHeight(k) * Bytes();
        }
        offset += (static_cast<std::size_t>(y) * PlaneWidth(plane) + x) * Bytes();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
        return Bytes() == 1 ? data[0] : data[0] | data[1] << 8;
    }
};

struct KeptRow {
    RawFormat format;
    std::vector<std::string> settings;
};

// The debug view paints black exactly the pixels the filter keeps. Filtered
// with the same settings, each of them keeps every plane's value, and so
// does each chroma sample whose pixels are all kept.
TEST(PelkVideoFormats, KeptPixelsKeepTheirValuesInEveryPlane) {
    const std::vector<std::string> narrow = {"--range", "14"};
    const KeptRow rows[] = {
        {{"yuv420p", 3, 8, 1, 1, false}, narrow},
        {{"yuv420p10le", 3, 10, 1, 1, false}, narrow},
        {{"yuv422p", 3, 8, 1, 0, false}, {"--config", "Config(9, 8, 16, 5, 255, 0, 0, 0)"}},
        {{"yuv411p", 3, 8, 2, 0, false}, narrow},
        {{"yuv444p16le", 3, 16, 0, 0, false}, narrow},
        {{"gray10le", 1, 10, 0, 0, false}, narrow},
        {{"gbrp10le", 3, 10, 0, 0, true}, narrow},
    };
    for (const KeptRow& row : rows) {
        const RawFormat& format = row.format;
        SCOPED_TRACE(format.name);
        ScratchFolder folder;
        const std::string input = folder.File("in.mkv");
        MakeGrainyClip(input, format);
        std::vector<std::string> debug = row.settings;
        debug.insert(debug.end(), {"--quiet", "--debug", input, folder.File("debug.mkv")});
        std::vector<std::string> filter = row.settings;
        filter.insert(filter.end(), {"--quiet", input, folder.File("filtered.mkv")});
        ProgramRun run = Pelk(debug);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        run = Pelk(filter);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        ASSERT_EQ(ProbeEntry(folder.File("filtered.mkv"), "v:0", "stream=pix_fmt"), format.name);

        const std::string inputBytes = DecodeToRaw(input, format.name);
        const std::string debugBytes = DecodeToRaw(folder.File("debug.mkv"), format.name);
        const std::string filteredBytes = DecodeToRaw(folder.File("filtered.mkv"), format.name);
        const RawFrames in{format, inputBytes};
        const RawFrames painted{format, debugBytes};
        const RawFrames out{format, filteredBytes};
        ASSERT_EQ(in.Frames(), 3);
        ASSERT_EQ(painted.Frames(), 3);
        ASSERT_EQ(out.Frames(), 3);
        // Black: limited-range luma 16, scaled to the depth; RGB all zero.
        const int black = format.rgb ? 0 : 16 << (format.depth - 8);
        long kept = 0, keptChroma = 0, changed = 0;
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<char> isKept(static_cast<std::size_t>(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    bool allBlack = true;
                    for (int k = 0; k < (format.rgb ? 3 : 1); ++k) {
                        allBlack = allBlack && painted.At(frame, k, x, y) == black;
                    }
                    isKept[y * kWidth + x] = allBlack;
                    const int planes = format.rgb ? 3 : 1;
                    for (int k = 0; k < planes; ++k) {
                        if (allBlack) {
                            ASSERT_EQ(out.At(frame, k, x, y), in.At(frame, k, x, y))
                                << "frame " << frame << " plane " << k << " at " << x << "," << y;
                        } else if (out.At(frame, k, x, y) != in.At(frame, k, x, y)) {
                            ++changed;
                        }
                    }
                    kept += allBlack;
                }
            }
            if (format.rgb || format.planes == 1) continue;
            for (int k = 1; k < 3; ++k) {
                for (int j = 0; j < in.PlaneHeight(k); ++j) {
                    for (int i = 0; i < in.PlaneWidth(k); ++i) {
                        bool allKept = true;
                        for (int y = j << format.shiftY;
                             y < std::min((j + 1) << format.shiftY, kHeight); ++y) {
                            for (int x = i << format.shiftX;
                                 x < std::min((i + 1) << format.shiftX, kWidth); ++x) {
                                allKept = allKept && isKept[y * kWidth + x];
                            }
                        }
                        if (!allKept) continue;
                        ASSERT_EQ(out.At(frame, k, i, j), in.At(frame, k, i, j))
                            << "frame " << frame << " plane " << k << " at " << i << "," << j;
                        ++keptChroma;
                    }
                }
            }
        }
        const long pixels = 3L * kWidth * kHeight;
        EXPECT_GT(kept, pixels / 10) << "too few kept pixels to tell";
        EXPECT_GT(changed, pixels / 10) << "the filter changed too little to tell";
        if (format.planes == 3 && !format.rgb) {
            EXPECT_GT(keptChroma, 1000);
        }
    }
}

} // namespace
