// Inputs whose headers claim more than they hold: pelk's memory is bounded
// by the picture it is given, not by what a forged or damaged file says,
// and such a file fails at once, with nothing written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/sanitized_build.h"
#include "tests/cli/video_fixture.h"

namespace {

// Enough for pelk and FFmpeg's libraries and a small picture, far less than
// what the files below claim. The sanitizers reserve more address space than
// that, and there the peak memory alone tells.
ProgramSetup Bounded() {
    ProgramSetup setup;
    if (!kSanitized) setup.addressSpaceLimit = std::int64_t{400} << 20;
    setup.timeLimitSeconds = 60;
    return setup;
}

std::string BigEndian(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return BigEndian(static_cast<std::uint32_t>(data.size())) + typed + BigEndian(crc);
}

// A PNG's bytes with `chunks` put right after its IHDR chunk.
std::string WithChunksAfterHeader(const std::string& png, const std::string& chunks) {
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
    return png.substr(0, kHeaderEnd) + chunks + png.substr(kHeaderEnd);
}

// Far more than pelk needs for a small picture, far less than the claims.
constexpr long kMostKilobytes = 300 * 1024;

TEST(PelkInputBounds, AChunkClaimingGigabytesFailsAtOnceWithoutTakingTheMemory) {
    ScratchFolder folder;
    WriteTestPng(folder.File("small.png"), NoisyPicture(4, 4, 3, 1));
    const std::string good = ReadWholeFile(folder.File("small.png"));
    // Text, profile, Exif, palette suggestion, calibration and an unknown
    // chunk, each claiming 2 GB and ending after a few bytes.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "sPLT", "pCAL", "prVt"}) {
        SCOPED_TRACE(type);
        const std::string forged =
            good.substr(0, 33) + BigEndian(0x7ffffff0) + type + "k";
        WriteWholeFile(folder.File("forged.png"), forged);
        ProgramSetup setup;
        setup.timeLimitSeconds = 60;
        const ProgramRun run =
            RunProgram(PELK_PROGRAM, {folder.File("forged.png"), folder.File("out.png")}, setup);
        EXPECT_FALSE(run.timedOut);
        EXPECT_LT(run.peakMemoryKilobytes, kMostKilobytes);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, "pelk: '" + folder.File("forged.png") +
                                         "' is a damaged PNG file: the file ends early\n");
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"forged.png", "small.png"}));
    }
}

// The chunks skipped unread change nothing of the pixels; transparency,
// which the filter keeps, is still read.
TEST(PelkInputBounds, PicturesWithTextProfileAndExifChunksFilterAsWithout) {
    ScratchFolder folder;
    const RgbPicture picture = NoisyPicture(40, 30, 3, 7);
    WriteTestPng(folder.File("plain.png"), picture);
    const std::string plain = ReadWholeFile(folder.File("plain.png"));
    const std::string chunks =
        PngChunk("tEXt", std::string("Comment\0scanned in 2026", 23)) +
        PngChunk("zTXt", std::string("Title\0\0", 7) + "x\x9c\x03\0\0\0\0\x01") +
        PngChunk("eXIf", "MM\0*\0\0\0\x08\0\0") + PngChunk("tIME", std::string("\x07\xea\x01\x04\x01\x02\x03", 7)) +
        PngChunk("gAMA", BigEndian(45455)) + PngChunk("prVt", "private data");
    WriteWholeFile(folder.File("tagged.png"), WithChunksAfterHeader(plain, chunks));

    const ProgramRun plainRun =
        RunProgram(PELK_PROGRAM, {folder.File("plain.png"), folder.File("plain-out.png")});
    const ProgramRun taggedRun =
        RunProgram(PELK_PROGRAM, {folder.File("tagged.png"), folder.File("tagged-out.png")});
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.standardError;
    ASSERT_EQ(taggedRun.exitCode, 0) << taggedRun.standardError;
    EXPECT_EQ(taggedRun.standardError, "");
    EXPECT_TRUE(ReadWholeFile(folder.File("tagged-out.png")) ==
                ReadWholeFile(folder.File("plain-out.png")));

    // One colour made transparent by a tRNS chunk comes out with alpha.
    WriteWholeFile(folder.File("keyed.png"),
                   WithChunksAfterHeader(plain, PngChunk("tRNS", std::string(6, '\0'))));
    const ProgramRun keyedRun =
        RunProgram(PELK_PROGRAM, {folder.File("keyed.png"), folder.File("keyed-out.png")});
    ASSERT_EQ(keyedRun.exitCode, 0) << keyedRun.standardError;
    RgbPicture keyed;
    std::uint32_t format = 0;
    ASSERT_TRUE(ReadTestPng(folder.File("keyed-out.png"), keyed, format));
    EXPECT_EQ(keyed.channels, 4);
}

// A grey baseline JPEG of `width` x `height` whose every block is flat:
// Huffman tables of one 1-bit code each make a block two zero bits, so even
// a frame of 144 million pixels takes only 562,500 bytes.
std::string FlatJpeg(int width, int height) {
    auto segment = [](int marker, const std::string& body) {
        const auto length = static_cast<std::uint32_t>(body.size() + 2);
        return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xff)} +
               body;
    };
    auto twoBytes = [](int value) {
        return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
    };
    const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
    std::string jpeg = "\xff\xd8";
    jpeg += segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
    jpeg += segment(0xc0, "\x08" + twoBytes(height) + twoBytes(width) + "\x01\x01\x11" +
                              std::string(1, '\0'));
    jpeg += segment(0xc4, std::string(1, '\0') + oneCode);
    jpeg += segment(0xc4, "\x10" + oneCode);
    jpeg += segment(0xda, std::string("\x01\x01\0\0\x3f\0", 6));
    const std::int64_t blocks = static_cast<std::int64_t>((width + 7) / 8) * ((height + 7) / 8);
    jpeg += std::string(static_cast<std::size_t>((blocks * 2 + 7) / 8), '\0');
    return jpeg + "\xff\xd9";
}

TEST(PelkInputBounds, VideoFramesAboveThePixelLimitAreRefusedBeforeAnyIsAllocated) {
    ScratchFolder folder;
    // A raw MJPEG stream tells its size only in its frames; Matroska in its header.
    const std::string frame = FlatJpeg(12000, 12000);
    WriteWholeFile(folder.File("huge.mjpeg"), frame + frame + frame);
    RunFfmpeg({"-f", "mjpeg", "-i", folder.File("huge.mjpeg"), "-c", "copy",
               folder.File("huge.mkv")});
    for (const char* name : {"huge.mjpeg", "huge.mkv"}) {
        SCOPED_TRACE(name);
        const ProgramRun run =
            RunProgram(PELK_PROGRAM, {folder.File(name), folder.File("out.mkv")}, Bounded());
        EXPECT_FALSE(run.timedOut);
        EXPECT_LT(run.peakMemoryKilobytes, kMostKilobytes);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError,
                  "pelk: '" + folder.File(name) +
                      "' has frames of 12000x12000, larger than the 67108864 pixels pelk "
                      "accepts (--max-pixels N raises the limit)\n");
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"huge.mjpeg", "huge.mkv"}));
    }
}

TEST(PelkInputBounds, MaxPixelsSetsTheLimitOfVideoFrames) {
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mkv"), "64x48", 3, {"-c:v", "ffv1"});
    const ProgramRun refused = RunProgram(
        PELK_PROGRAM, {"--max-pixels", "3071", folder.File("in.mkv"), folder.File("out.mkv")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError,
              "pelk: '" + folder.File("in.mkv") +
                  "' has frames of 64x48, larger than the 3071 pixels pelk accepts "
                  "(--max-pixels N raises the limit)\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"in.mkv"});

    const ProgramRun accepted = RunProgram(
        PELK_PROGRAM, {"--max-pixels=3072", folder.File("in.mkv"), folder.File("out.mkv")});
    ASSERT_EQ(accepted.exitCode, 0) << accepted.standardError;
    EXPECT_EQ(VideoFrameTimes(folder.File("out.mkv")).size(), 3u);

    // A join reads its parts and IN under the same limit.
    const ProgramRun part = RunProgram(PELK_PROGRAM, {"--lossless", "--start", "0",
                                                      folder.File("in.mkv"), folder.File("part.mkv")});
    ASSERT_EQ(part.exitCode, 0) << part.standardError;
    const ProgramRun join =
        RunProgram(PELK_PROGRAM, {"--join", "--max-pixels", "3071", folder.File("part.mkv"),
                                  "--audio-from", folder.File("in.mkv"), folder.File("joined.mkv")});
    EXPECT_EQ(join.exitCode, 1);
    EXPECT_EQ(join.standardError,
              "pelk: '" + folder.File("part.mkv") +
                  "' has frames of 64x48, larger than the 3071 pixels pelk accepts "
                  "(--max-pixels N raises the limit)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("joined.mkv")));

    const ProgramRun malformed = RunProgram(
        PELK_PROGRAM, {"--max-pixels", "0", folder.File("in.mkv"), folder.File("out2.mkv")});
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_EQ(malformed.standardError,
              "pelk: --max-pixels: expected a pixel count from 1 up, got '0' (see pelk --help)\n");
}

} // namespace
