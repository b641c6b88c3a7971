// pelk --raw, run as a program on streams of bgr0 frames as ffmpeg pipes
// them; the expected frames come from the engine in this process.
#include <unistd.h>

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"

namespace {

constexpr int kWidth = 19;
constexpr int kHeight = 11;
// 19 * 11 * 4 = 836 bytes.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;

// One frame in bgr0 memory order, with the unused byte set at random
// (the filter must ignore it; ffmpeg usually writes 0 there).
std::vector<std::uint32_t> NoisyFrame(std::uint32_t seed) {
    std::vector<std::uint32_t> frame = ToEngineFrame(NoisyPicture(kWidth, kHeight, 3, seed));
    std::mt19937 random(seed);
    for (std::uint32_t& word : frame) {
        std::uint8_t bytes[4];
        // Going through a byte array makes index 3 the fourth byte in memory whatever the byte
        // order of the machine; a shift on the word would depend on it.
        std::memcpy(bytes, &word, 4);
        // The cast keeps the low 8 bits of each random number.
        bytes[3] = static_cast<std::uint8_t>(random());
        std::memcpy(&word, bytes, 4);
    }
    return frame;
}

// Copies the words as they lie in memory, with no reordering: 209 words become 836 bytes.
std::string AsBytes(const std::vector<std::uint32_t>& frame) {
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
}

struct Stream {
    std::string input;
    std::string expected; // every complete frame, filtered
};

// Frame i uses seed 100 + i, so the frames differ and a lost, repeated or swapped one shows. A
// longer stream starts with the same frames as a shorter one.
Stream MakeStream(int frames, const FilterConfig& config) {
    Stream stream;
    for (int i = 0; i < frames; ++i) {
        std::vector<std::uint32_t> frame = NoisyFrame(100u + i);
        stream.input += AsBytes(frame);
        // Each frame is filtered by itself, so the expected stream carries nothing over from one
        // frame to the next.
        stream.expected += AsBytes(FilterWords(frame, kWidth, kHeight, config));
    }
    return stream;
}

const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

struct StreamRow {
    std::vector<std::string> settings;
    FilterConfig expected;
};

TEST(PelkRaw, FiltersEveryFrameOfTheStream) {
    // In the third row --smoothing 3 replaces the 8 that Config holds, and the other values of
    // Config stay.
    const StreamRow rows[] = {
        {{}, DefaultConfig()},
        {{"--debug"}, MakeConfig(7, 4, 255, 20, 127, 1, 0, 0)},
        {{"--config", "Config(5, 8, 90, 12, 255, 0, 0, 0)", "--smoothing", "3"},
         MakeConfig(5, 3, 90, 12, 255, 0, 0, 0)},
        {{"--bypass"}, MakeConfig(7, 4, 255, 20, 127, 0, 1, 0)},
    };
    for (const StreamRow& row : rows) {
        std::vector<std::string> arguments = row.settings;
        arguments.insert(arguments.end(), {"--raw", kSize});
        std::string trace;
        for (const std::string& argument : arguments) trace += argument + " ";
        SCOPED_TRACE(trace);
        Stream stream = MakeStream(4, row.expected);
        // The third argument gives the standard input, then an empty output path for a scratch
        // file, and 0 for no limit on its size.
        ProgramRun run = RunProgram(PELK_PROGRAM, arguments, {stream.input, "", 0});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        // The length is checked first, so a missing or extra frame is told apart from wrong
        // pixels.
        ASSERT_EQ(run.standardOutput.size(), stream.expected.size());
        // Whole words are compared here, so the unused fourth byte must match what the engine
        // writes too.
        EXPECT_TRUE(run.standardOutput == stream.expected);
    }
}

TEST(PelkRaw, AnEmptyStreamIsZeroFrames) {
    // No input is passed; a stream that ends before its first byte is a success without output or
    // message.
    ProgramRun run = RunProgram(PELK_PROGRAM, {"--raw", kSize});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
}

struct ShortRow {
    int completeFrames;
    std::size_t extraBytes;
    const char* frameName;
};

// The complete frames come out; the error names the broken frame, from 1.
TEST(PelkRaw, AStreamEndingInsideAFrameIsAnErrorAfterTheCompleteFrames) {
    // The cuts fall after 1 byte, one byte short of a frame, inside a later frame, and at 832 of
    // 836 bytes, where only the last whole pixel is missing.
    const ShortRow rows[] = {
        {0, 1, "frame 1 "},
        {0, kFrameBytes - 1, "frame 1 "},
        {2, 100, "frame 3 "},
        {3, kFrameBytes - 4, "frame 4 "},
    };
    for (const ShortRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.completeFrames) + " frames and " +
                     std::to_string(row.extraBytes) + " bytes");
        // Makes one frame more than will be complete, so that there is something to cut. For the
        // row {2, 100} three frames are 2508 bytes, and 2 * 836 + 100 = 1772 of them are kept.
        Stream stream = MakeStream(row.completeFrames + 1, DefaultConfig());
        std::string input = stream.input.substr(0, row.completeFrames * kFrameBytes + row.extraBytes);
        ProgramRun run = RunProgram(PELK_PROGRAM, {"--raw", kSize}, {input, "", 0});
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines = Lines(run.standardError);
        ASSERT_EQ(lines.size(), 1u) << run.standardError;
        EXPECT_EQ(lines[0].rfind("pelk: ", 0), 0u) << lines[0];
        // The space at the end of the name keeps "frame 1 " from also matching frame 10 or more.
        EXPECT_NE(lines[0].find(row.frameName), std::string::npos) << lines[0];
        // For the row {2, 100} this looks for "100 of 836 bytes".
        EXPECT_NE(lines[0].find(std::to_string(row.extraBytes) + " of " +
                                std::to_string(kFrameBytes) + " bytes"),
                  std::string::npos)
            << lines[0];
        // Nothing of the broken frame may come out: the row {2, 100} must give exactly 1672 bytes.
        EXPECT_TRUE(run.standardOutput == stream.expected.substr(0, row.completeFrames * kFrameBytes));
    }
}

struct FailingOutputRow {
    const char* name;
    std::string outputPath;     // empty for a scratch file
    std::int64_t fileSizeLimit; // 0 for none
    std::size_t framesWritten;
    const char* message;
};

// Frames are written while the next is filtered: a failed write still
// names its own frame, every frame before it is out, and pelk stops.
TEST(PelkRaw, AFailingOutputIsAnError) {
    // The limit is 836 * 5 / 2 = 2090 bytes: two frames take 1672, and the third gets 418 bytes
    // before the write fails. The multiplication comes first, so nothing is lost to rounding.
    const FailingOutputRow rows[] = {
        {"a full device", "/dev/full", 0, 0,
         "pelk: cannot write standard output in frame 1: No space left on device"},
        {"room for two and a half frames", "", kFrameBytes * 5 / 2, 2,
         "pelk: cannot write standard output in frame 3: File too large"},
    };
    // Five frames, so that input is still waiting when the write of frame 1 or frame 3 fails.
    Stream stream = MakeStream(5, DefaultConfig());
    for (const FailingOutputRow& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRun run = RunProgram(PELK_PROGRAM, {"--raw", kSize},
                                    {stream.input, row.outputPath, row.fileSizeLimit});
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines = Lines(run.standardError);
        // One line only, even with more frames to come: the failure must not be reported again for
        // each of them.
        ASSERT_EQ(lines.size(), 1u) << run.standardError;
        EXPECT_EQ(lines[0], row.message);
        // Only the scratch file can be read back; the full device keeps nothing to compare.
        if (row.outputPath.empty()) {
            // The file is filled right up to the limit, so it ends in half a frame. Only the
            // frames before that are compared.
            ASSERT_EQ(run.standardOutput.size(), static_cast<std::size_t>(row.fileSizeLimit));
            EXPECT_TRUE(run.standardOutput.substr(0, row.framesWritten * kFrameBytes) ==
                        stream.expected.substr(0, row.framesWritten * kFrameBytes));
        }
    }
}

} // namespace

namespace {

// The raw layout is ffmpeg's bgr0: frames ffmpeg makes from a picture and
// filters in raw mode match the same picture filtered as a PNG.
TEST(PelkRaw, MatchesPictureModeOnFramesFromFfmpeg) {
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    // Skips the test where ffmpeg is not at this path, so its absence is not counted as a failure.
    if (access(ffmpeg.c_str(), X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    const RgbPicture picture = NoisyPicture(kWidth, kHeight, 3, 77);
    WriteTestPng(folder.File("in.png"), picture);
    // A failed ASSERT in the lambda leaves only the lambda; the test goes on to the size checks on
    // the file it should have written.
    auto toBgr0 = [&](const std::string& png, const std::string& raw) {
        ProgramRun run = RunProgram(ffmpeg, {"-v", "error", "-i", png, "-f", "rawvideo",
                                             "-pix_fmt", "bgr0", raw});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
    };
    toBgr0(folder.File("in.png"), folder.File("in.bgr0"));
    const std::string frame = ReadWholeFile(folder.File("in.bgr0"));
    // Exactly 836 bytes also shows that ffmpeg put no padding at the row ends, which pelk would
    // read as pixels.
    ASSERT_EQ(frame.size(), kFrameBytes);

    // The same frame is sent twice, so a second result that depended on the first would differ
    // from the picture.
    ProgramRun raw = RunProgram(PELK_PROGRAM, {"--raw", kSize}, {frame + frame, "", 0});
    ASSERT_EQ(raw.exitCode, 0) << raw.standardError;
    ProgramRun png = RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("out.png")});
    ASSERT_EQ(png.exitCode, 0) << png.standardError;
    toBgr0(folder.File("out.png"), folder.File("out.bgr0"));
    const std::string fromPicture = ReadWholeFile(folder.File("out.bgr0"));
    ASSERT_EQ(raw.standardOutput.size(), 2 * kFrameBytes);
    ASSERT_EQ(fromPicture.size(), kFrameBytes);
    // The unused byte is pelk's 0 in one and ffmpeg's choice in the other.
    for (std::size_t i = 0; i < 2 * kFrameBytes; ++i) {
        // Bytes 3, 7, 11 and so on are the unused ones.
        if (i % 4 == 3) continue;
        // The index wraps so both output frames are held against the one picture: byte 840 is
        // compared with byte 4.
        ASSERT_EQ(raw.standardOutput[i], fromPicture[i % kFrameBytes]) << "byte " << i;
    }
}

} // namespace
