// The demo's dust: where specks land, what painting them changes, and the
// add-specks program's handling of its stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/makers/add-specks/specks.h"

namespace {

// Neither 0 nor 255, so code that clears the unused byte or fills it is caught.
constexpr std::uint8_t kUnusedByte = 0x5a;

// A frame of distinct pixel values, so that a write to a wrong pixel shows.
std::vector<std::uint8_t> PatternFrame(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    // The three channels repeat every 170, 150 and 7 pixels, so a whole colour comes back only
    // after 17850 pixels, more than the 4000 of the largest frame made here.
    for (std::size_t pixel = 0; pixel < frame.size() / 4; ++pixel) {
        frame[pixel * 4 + 0] = static_cast<std::uint8_t>(40 + pixel % 170);
        frame[pixel * 4 + 1] = static_cast<std::uint8_t>(200 - pixel % 150);
        frame[pixel * 4 + 2] = static_cast<std::uint8_t>(90 + pixel % 7);
        frame[pixel * 4 + 3] = kUnusedByte;
    }
    return frame;
}

// What one speck does to one pixel, worked out pixel by pixel over the
// whole frame.
std::vector<std::uint8_t> PaintedByScan(std::vector<std::uint8_t> frame, int width, int height,
                                        const Speck& speck) {
    // Visiting only pixels that exist means no clipping is needed at the edges, which makes this
    // an independent check on how PaintSpecks handles them.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - speck.centreX;
            const int dy = y - speck.centreY;
            // The squared radius sets the size of the disc: 0 covers the centre alone, 1 adds the
            // four direct neighbours for 5 pixels, and 2 adds the diagonals for 9.
            if (dx * dx + dy * dy > speck.radiusSquared) continue;
            std::uint8_t* pixel = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int channel = 0; channel < 3; ++channel) {
                // The sum is made in int, as a byte would wrap around. In the case clamped at 255
                // the centre is pixel 31, whose second channel is 200 - 31 = 169; adding 110 gives
                // 279, stored as 255.
                pixel[channel] = static_cast<std::uint8_t>(
                    std::clamp(int{pixel[channel]} + speck.shift, 0, 255));
            }
        }
    }
    return frame;
}

TEST(PaintSpecks, ChangesExactlyThePixelsOfEachSpeckAndKeepsTheUnusedByte) {
    struct Case {
        const char* name;
        int width;
        int height;
        Speck speck;
    };
    // Each speck lists its centre x and y, squared radius and shift. The cases on corners, edges
    // and tiny frames have discs that reach outside: the 9 pixel disc at (0, 0) keeps only 4 of
    // them.
    const Case cases[] = {
        {"single pixel inside", 9, 7, {4, 3, 0, 70}},
        {"disc of 5 inside, darker", 9, 7, {4, 3, 1, -110}},
        {"disc of 9 inside, clamped at 255", 9, 7, {4, 3, 2, 110}},
        {"disc of 9 on the top left corner", 9, 7, {0, 0, 2, -90}},
        {"disc of 9 on the bottom right corner", 9, 7, {8, 6, 2, 90}},
        {"disc of 5 on the left edge", 9, 7, {0, 3, 1, 60}},
        {"frame of one pixel", 1, 1, {0, 0, 2, -60}},
        {"frame of one row", 6, 1, {5, 0, 1, 80}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> frame = PatternFrame(row.width, row.height);
        // Must be worked out first, because PaintSpecks changes the frame in place.
        const std::vector<std::uint8_t> expected =
            PaintedByScan(frame, row.width, row.height, row.speck);
        PaintSpecks(frame.data(), row.width, row.height, {row.speck});
        EXPECT_EQ(frame, expected);
        for (std::size_t pixel = 0; pixel < frame.size() / 4; ++pixel) {
            ASSERT_EQ(frame[pixel * 4 + 3], kUnusedByte) << "pixel " << pixel;
        }
    }
}

TEST(SpecksForFrame, SparseSpecksInsideTheFrameThatDifferFromFrameToFrame) {
    struct Case {
        int width;
        int height;
    };
    // The two tiny sizes check that there is still a speck, and only one, where the share of the
    // area alone would allow none.
    const Case cases[] = {{640, 360}, {1920, 1080}, {7, 5}, {1, 1}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        for (std::uint64_t frameIndex : {0u, 1u, 49u}) {
            const std::vector<Speck> specks = SpecksForFrame(row.width, row.height, frameIndex);
            // Even a frame of one pixel gets a speck. The bound below allows 640x360 up to 829.44
            // / 9, so 92 specks, and 7x5 exactly one.
            ASSERT_FALSE(specks.empty());
            // Sparse: at most 9 pixels for every 2500, however small the frame.
            EXPECT_LE(static_cast<double>(specks.size()) * 9,
                      std::max(9.0, 9.0 * row.width * row.height / 2500));
            for (const Speck& speck : specks) {
                // Only the centre has to be inside; the disc around it may cross the edge, which
                // PaintSpecks has to cope with.
                EXPECT_GE(speck.centreX, 0);
                EXPECT_LT(speck.centreX, row.width);
                EXPECT_GE(speck.centreY, 0);
                EXPECT_LT(speck.centreY, row.height);
                // The shift may go either way, lighter or darker, so its size is what is bounded.
                EXPECT_GE(std::abs(speck.shift), 60) << "too faint to be dust";
                EXPECT_LE(std::abs(speck.shift), 110);
            }
        }
        // Small frames are left out because they hold a single speck with few places to go; in 1x1
        // it can only be at the same place each time.
        if (row.width * row.height >= 2500) {
            auto positions = [&](std::uint64_t frameIndex) {
                std::vector<std::pair<int, int>> result;
                for (const Speck& speck : SpecksForFrame(row.width, row.height, frameIndex)) {
                    result.emplace_back(speck.centreX, speck.centreY);
                }
                return result;
            };
            EXPECT_NE(positions(0), positions(1));
        }
    }
}

// The program paints the same specks as the functions, frame by frame, and
// treats a stream that ends inside a frame as an error after writing every
// complete frame.
TEST(AddSpecksProgram, PaintsEachFrameAndRejectsAPartialFrame) {
    const int width = 80;
    const int height = 50;
    // 80 * 50 * 4 = 16000 bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    std::string input;
    std::string expected;
    for (std::uint64_t frameIndex = 0; frameIndex < 3; ++frameIndex) {
        std::vector<std::uint8_t> frame = PatternFrame(width, height);
        // Flips the lowest bit of byte 0, 1 or 2, one of the first pixel's colour bytes, so the
        // unused byte keeps its value.
        frame[frameIndex] ^= 1; // frames differ a little
        // The input takes the frame before PaintSpecks paints over it, and `expected` takes it
        // after.
        input.append(frame.begin(), frame.end());
        PaintSpecks(frame.data(), width, height, SpecksForFrame(width, height, frameIndex));
        expected.append(frame.begin(), frame.end());
    }
    struct Case {
        const char* name;
        std::size_t inputBytes;
        int exitCode;
        std::size_t outputFrames;
        const char* error;
    };
    // The partial case is 32100 bytes, 25 pixels into the third frame. Its two complete frames
    // must still come out, and the message counts frames from 1 while frameIndex counts from 0.
    const Case cases[] = {
        {"empty stream", 0, 0, 0, ""},
        {"three frames", 3 * frameBytes, 0, 3, ""},
        {"ends inside the third frame", 2 * frameBytes + 100, 1, 2,
         "add-specks: input ends inside frame 3\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramSetup setup;
        setup.standardInput = input.substr(0, row.inputBytes);
        const ProgramRun run =
            RunProgram(ADD_SPECKS_PROGRAM, {std::to_string(width) + "x" + std::to_string(height)},
                       setup);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.standardError, row.error);
        // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of printing
        // thousands of raw bytes.
        EXPECT_TRUE(run.standardOutput == expected.substr(0, row.outputFrames * frameBytes))
            << "output of " << run.standardOutput.size() << " bytes differs";
    }
}

TEST(AddSpecksProgram, RejectsABadCommandLine) {
    // The first list spells out its type because the element type is deduced from it; the other
    // braces have none of their own.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--help"}, {"640x"}, {"640x360", "extra"}}) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        const ProgramRun run = RunProgram(ADD_SPECKS_PROGRAM, arguments);
        // A bad command line exits with 2, which keeps it apart from the 1 of a broken stream.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.standardOutput.empty());
        // Either an error message or the usage text may come first, as long as it names the
        // program; rfind at position 0 is a prefix test.
        EXPECT_TRUE(run.standardError.rfind("add-specks: ", 0) == 0 ||
                    run.standardError.rfind("usage: add-specks", 0) == 0)
            << run.standardError;
    }
}

} // namespace
