// Image sequences and stills through pelk: made and read back with the
// ffmpeg program, which shares no code path with pelk's own reading and
// writing of pictures.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/picture_sequence.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

const std::string kSize = "97x61";

ProgramRun Pelk(const std::vector<std::string>& arguments) {
    return RunProgram(PELK_PROGRAM, arguments);
}

bool IsPattern(const std::string& name) { return name.find('%') != std::string::npos; }

// Grainy test pictures in `pixelFormat`, `frames` of them from `first`, as
// `pattern` names them (a plain name for one picture).
void MakePictures(const std::string& pattern, const std::string& pixelFormat, int frames,
                  long long first = 1, const std::string& size = kSize) {
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i",
        "testsrc2=size=" + size + ":rate=25,format=gbrp,noise=alls=24:allf=t+u,format=" +
            pixelFormat,
        "-frames:v", std::to_string(frames)};
    if (IsPattern(pattern)) {
        arguments.insert(arguments.end(), {"-start_number", std::to_string(first)});
    } else {
        arguments.insert(arguments.end(), {"-update", "1"});
    }
    arguments.push_back(pattern);
    RunFfmpeg(arguments);
}

// The samples of pictures first ... first + count - 1 of `pattern`, one
// after another, decoded by ffmpeg as `pixelFormat`.
std::string DecodePictures(const std::string& pattern, long long first, int count,
                           const std::string& pixelFormat) {
    if (!IsPattern(pattern)) return DecodeToRaw(pattern, pixelFormat);
    std::string samples;
    for (int k = 0; k < count; ++k) {
        samples += DecodeToRaw(PictureName(pattern, first + k), pixelFormat);
    }
    return samples;
}

std::vector<std::uint16_t> Words(const std::string& bytes) {
    std::vector<std::uint16_t> words(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                              static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return words;
}

// 10-bit samples at 16 bits, as every 16-bit format scales them: the bits
// repeated, so that 0 stays 0, 1023 becomes 65535 and v >> 6 gives v back.
std::vector<std::uint16_t> AtSixteenBits(const std::vector<std::uint16_t>& tenBit) {
    std::vector<std::uint16_t> wide;
    for (std::uint16_t v : tenBit) wide.push_back(static_cast<std::uint16_t>(v << 6 | v >> 4));
    return wide;
}

// Without the filter, a deep picture comes back with every sample it had,
// at 16 bits in formats of 16 (or at its own 10 in DPX).
TEST(PelkSequence, BypassGivesTheInputsSamplesExactly) {
    struct Row {
        const char* name;
        const char* input;       // made in the input's pixel format
        const char* inputFormat;
        const char* output;
        const char* outputFormat; // of OUT's pictures, as ffprobe names it
        bool tenBitInput;         // compared at 16 bits with the bits repeated
    };
    const Row rows[] = {
        {"10-bit DPX sequence into TIFF", "scan_%06d.dpx", "gbrp10le", "out_%06d.tif",
         "rgb48le", true},
        {"10-bit DPX sequence into 16-bit PNG", "scan_%06d.dpx", "gbrp10le", "out_%06d.png",
         "rgb48be", true},
        {"10-bit DPX sequence into DPX", "scan_%06d.dpx", "gbrp10le", "out_%06d.dpx",
         "gbrp10le", false},
        {"16-bit TIFF still", "in.tif", "rgb48le", "out.tif", "rgb48le", false},
        {"16-bit PNG still", "in.png", "rgb48be", "out.png", "rgb48be", false},
        {"16-bit PNG sequence into TIFF", "in_%03d.png", "rgb48be", "out_%03d.tif", "rgb48le",
         false},
        // Alpha comes back as it went in.
        {"8-bit RGBA TIFF still", "in.tif", "rgba", "out.tif", "rgba", false},
        {"16-bit RGBA PNG still into TIFF", "in.png", "rgba64be", "out.tif", "rgba64le", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const int frames = IsPattern(row.input) ? 3 : 1;
        const long long first = 86400;
        MakePictures(folder.File(row.input), row.inputFormat, frames, first);
        ProgramRun run = Pelk({"--bypass", folder.File(row.input), folder.File(row.output)});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const std::string firstOutput =
            IsPattern(row.output) ? PictureName(folder.File(row.output), first)
                                  : folder.File(row.output);
        EXPECT_EQ(ProbeEntry(firstOutput, "v:0", "stream=pix_fmt"), row.outputFormat);
        const std::string compareFormat = row.tenBitInput ? "gbrp16le" : row.inputFormat;
        const std::string output =
            DecodePictures(folder.File(row.output), first, frames, compareFormat);
        const std::string input =
            DecodePictures(folder.File(row.input), first, frames,
                           row.tenBitInput ? "gbrp10le" : row.inputFormat);
        if (row.tenBitInput) {
            EXPECT_TRUE(Words(output) == AtSixteenBits(Words(input)));
        } else {
            EXPECT_TRUE(output == input);
        }
    }
}

// The pictures of a sequence are filtered as each would be alone, and
// OUT's pictures carry IN's numbers.
TEST(PelkSequence, AFrameOfASequenceIsFilteredAsTheSamePictureAlone) {
    struct Row {
        const char* name;
        const char* pixelFormat;
        const char* input;
        const char* output;
        const char* compareFormat;
    };
    const Row rows[] = {
        {"10-bit DPX", "gbrp10le", "f_%05d.dpx", "o_%05d.dpx", "gbrp10le"},
        {"16-bit TIFF", "rgb48le", "f_%05d.tif", "o_%05d.tif", "rgb48le"},
        // The still goes through pelk's own PNG reader, the sequence through FFmpeg's.
        {"8-bit PNG", "rgb24", "f_%05d.png", "o_%05d.png", "rgb24"},
        {"4:2:2 JPEG", "yuvj422p", "f_%05d.jpg", "o_%05d.jpg", "yuvj422p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        MakePictures(folder.File(row.input), row.pixelFormat, 3, 41);
        ProgramRun run = Pelk({folder.File(row.input), folder.File(row.output)});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        for (long long number : {41, 42, 43}) {
            EXPECT_TRUE(std::filesystem::exists(PictureName(folder.File(row.output), number)))
                << number;
        }
        const std::string still = folder.File(std::string("still") +
                                              std::filesystem::path(row.input).extension().string());
        run = Pelk({PictureName(folder.File(row.input), 42), still});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_TRUE(DecodeToRaw(PictureName(folder.File(row.output), 42), row.compareFormat) ==
                    DecodeToRaw(still, row.compareFormat));
        // Filtered, not copied.
        EXPECT_FALSE(DecodeToRaw(PictureName(folder.File(row.input), 42), row.compareFormat) ==
                     DecodeToRaw(still, row.compareFormat));
    }
}

// A sequence into a video file and a video file into a sequence: the same
// frames, at the sequence's depth through FFV1, numbered from 1 out of a video.
TEST(PelkSequence, SequencesGoIntoVideoAndVideoIntoSequences) {
    ScratchFolder folder;
    MakePictures(folder.File("scan_%04d.dpx"), "gbrp10le", 3, 1000);
    ASSERT_EQ(Pelk({"--lossless", folder.File("scan_%04d.dpx"), folder.File("clean.mkv")}).exitCode,
              0);
    ASSERT_EQ(Pelk({folder.File("scan_%04d.dpx"), folder.File("clean_%04d.dpx")}).exitCode, 0);
    EXPECT_EQ(ProbeEntry(folder.File("clean.mkv"), "v:0", "stream=pix_fmt"), "gbrp10le");
    const std::string pictures = DecodePictures(folder.File("clean_%04d.dpx"), 1000, 3, "gbrp10le");
    EXPECT_TRUE(DecodeToRaw(folder.File("clean.mkv"), "gbrp10le") == pictures);

    // Cleaned in two parts (on two machines, say) and joined: the same frames.
    ASSERT_EQ(Pelk({"--lossless", "--duration", "0.08", folder.File("scan_%04d.dpx"),
                    folder.File("part-1.mkv")})
                  .exitCode,
              0);
    ASSERT_EQ(Pelk({"--lossless", "--start", "0.08", folder.File("scan_%04d.dpx"),
                    folder.File("part-2.mkv")})
                  .exitCode,
              0);
    ProgramRun join = Pelk({"--join", folder.File("part-1.mkv"), folder.File("part-2.mkv"),
                            "--audio-from", folder.File("scan_%04d.dpx"), folder.File("joined.mkv")});
    ASSERT_EQ(join.exitCode, 0) << join.standardError;
    EXPECT_TRUE(DecodeToRaw(folder.File("joined.mkv"), "gbrp10le") == pictures);

    ASSERT_EQ(Pelk({"--bypass", folder.File("clean.mkv"), folder.File("back_%02d.tif")}).exitCode,
              0);
    const std::vector<std::string> expected = {"back_01.tif", "back_02.tif", "back_03.tif"};
    std::vector<std::string> written;
    for (const std::string& name : folder.Names()) {
        if (name.rfind("back_", 0) == 0) written.push_back(name);
    }
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(DecodePictures(folder.File("back_%02d.tif"), 1, 3, "gbrp10le") == pictures);
}

// --preset auto and --analyse measure a sequence by the frames a video of the
// same pictures gives, at the same places; a folder is its sequence.
TEST(PelkSequence, AutoMeasuresASequenceAsAVideoOfItsPictures) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.File("scan"));
    MakePictures(folder.File("scan/f_%04d.dpx"), "gbrp10le", 40, 500, "160x120");
    RunFfmpeg({"-start_number", "500", "-i", folder.File("scan/f_%04d.dpx"), "-c:v", "ffv1",
               folder.File("clip.mkv")});
    const ProgramRun video = Pelk({"--analyse", folder.File("clip.mkv")});
    ASSERT_EQ(video.exitCode, 0) << video.standardError;
    for (const std::string& input : {folder.File("scan/f_%04d.dpx"), folder.File("scan")}) {
        SCOPED_TRACE(input);
        const ProgramRun sequence = Pelk({"--analyse", input});
        ASSERT_EQ(sequence.exitCode, 0) << sequence.standardError;
        EXPECT_EQ(sequence.standardOutput, video.standardOutput);
    }
}

// Bad sequences stop with one line naming what is wrong; what was there
// stays as it was, and of a damaged picture the others are written.
TEST(PelkSequence, BadSequencesGetClearErrorsAndLoseNothing) {
    struct Row {
        const char* name;
        std::function<void(const ScratchFolder&)> make;
        std::string input;
        std::string output;
        int exitCode;
        std::string message;                 // {dir} for the folder; a final * for a prefix
        std::vector<std::string> written;    // pictures OUT then has
        // Pictures before the fault that may be written already when it is
        // found (each is whole): pictures go out while the next are read.
        std::vector<std::string> mayBeWritten = {};
    };
    const auto threeScans = [](const ScratchFolder& folder) {
        MakePictures(folder.File("f_%03d.dpx"), "gbrp10le", 3, 1);
    };
    std::vector<std::string> allButThird;
    for (int number = 1; number <= 24; ++number) {
        if (number != 3) allButThird.push_back(PictureName("o_%03d.tif", number));
    }
    const Row rows[] = {
        {"a missing number",
         [&](const ScratchFolder& folder) {
             threeScans(folder);
             std::filesystem::remove(folder.File("f_002.dpx"));
         },
         "f_%03d.dpx", "o_%03d.tif", 1,
         "pelk: '{dir}/f_%03d.dpx' misses picture 002 between 001 and 003; pelk stops rather "
         "than leave a frame out (fill the gap, or move each run into a folder of its own)",
         {}},
        {"a pattern matching nothing", threeScans, "g_%03d.dpx", "o_%03d.tif", 1,
         "pelk: '{dir}/g_%03d.dpx' matches no picture", {}},
        {"pictures of different sizes",
         [&](const ScratchFolder& folder) {
             threeScans(folder);
             MakePictures(folder.File("f_003.dpx"), "gbrp10le", 1, 1, "64x48");
         },
         "f_%03d.dpx", "o_%03d.tif", 1,
         "pelk: '{dir}/f_%03d.dpx': the frame size changes from 97x61 to 64x48 at picture "
         "'{dir}/f_003.dpx'; the pictures of a sequence must all be one size*",
         {},
         {"o_001.tif", "o_002.tif"}},
        // Scene-linear light above 1 would be clipped unseen at 16 bits.
        {"an EXR picture brighter than 1",
         [&](const ScratchFolder& folder) {
             MakePictures(folder.File("f_%03d.exr"), "gbrpf32le", 3, 1, "96x64");
             RunFfmpeg({"-f", "lavfi", "-i",
                        "testsrc2=size=96x64,format=gbrpf32le,geq=r='r(X,Y)*2':g='g(X,Y)'"
                        ":b='b(X,Y)'",
                        "-frames:v", "1", "-update", "1", "-y", folder.File("f_002.exr")});
         },
         "f_%03d.exr", "o_%03d.tif", 1,
         "pelk: '{dir}/f_%03d.exr': picture '{dir}/f_002.exr' holds values outside 0 to 1, which "
         "pelk filters at 16 bits only from 0 to 1; bring the pictures into that range first*",
         {},
         {"o_001.tif"}},
        // Enough pictures for the decoder to work on several at once and
        // tell of the damage a few pictures late.
        {"a damaged picture",
         [&](const ScratchFolder& folder) {
             MakePictures(folder.File("f_%03d.dpx"), "gbrp10le", 24, 1);
             const std::string whole = ReadWholeFile(folder.File("f_003.dpx"));
             WriteWholeFile(folder.File("f_003.dpx"), whole.substr(0, 3000));
         },
         "f_%03d.dpx", "o_%03d.tif", 1,
         "pelk: warning: '{dir}/f_%03d.dpx' is damaged at picture '{dir}/f_003.dpx' (*",
         allButThird},
        {"one picture named for many", threeScans, "f_%03d.dpx", "o.tif", 2,
         "pelk: '{dir}/o.tif' does not name a video file (FFmpeg would write it as image2 "
         "sequence); end it in .mkv, .mp4, .mov or .webm, or number the pictures with a "
         "pattern such as '{dir}/o_%06d.tif' (see pelk --help)",
         {}},
        {"a pattern naming the input", threeScans, "f_%03d.dpx", "f_%03d.dpx", 1,
         "pelk: '{dir}/f_%03d.dpx' names the input pictures; pelk writes the cleaned pictures "
         "under new names",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        row.make(folder);
        std::vector<std::string> before = folder.Names();
        std::vector<std::string> inputs;
        for (const std::string& name : before) inputs.push_back(ReadWholeFile(folder.File(name)));
        ProgramRun run = Pelk({folder.File(row.input), folder.File(row.output)});
        EXPECT_EQ(run.exitCode, row.exitCode);
        std::string message = row.message;
        for (std::size_t at = message.find("{dir}"); at != std::string::npos;
             at = message.find("{dir}")) {
            message.replace(at, 5, folder.Path());
        }
        EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
        if (message.back() == '*') {
            EXPECT_EQ(run.standardError.rfind(message.substr(0, message.size() - 1), 0), 0u)
                << run.standardError;
        } else {
            EXPECT_EQ(run.standardError, message + "\n");
        }
        std::vector<std::string> after = before;
        after.insert(after.end(), row.written.begin(), row.written.end());
        for (const std::string& name : row.mayBeWritten) {
            if (std::filesystem::exists(folder.File(name))) after.push_back(name);
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(folder.Names(), after);
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(ReadWholeFile(folder.File(before[k])), inputs[k]) << before[k];
        }
    }
}

// A picture that cannot be written (here the file size limit; a full disk
// fails the same way) stops the run with the reason; no temporary file stays,
// and the pictures before stay whole for a rerun with -n.
TEST(PelkSequence, APictureThatCannotBeWrittenStopsTheRunAndLeavesNoTemporaryFile) {
    ScratchFolder folder;
    MakePictures(folder.File("f_%03d.tif"), "rgb48le", 6, 1, "64x48");
    ProgramSetup setup;
    setup.fileSizeLimit = 1000; // smaller than any of the pictures
    ProgramRun run = RunProgram(PELK_PROGRAM, {folder.File("f_%03d.tif"), folder.File("o_%03d.tif")},
                                setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError.rfind("pelk: cannot write '" + folder.File("o_00"), 0), 0u)
        << run.standardError;
    EXPECT_NE(run.standardError.find("': File too large"), std::string::npos) << run.standardError;
    // None was written, and the message does not say otherwise.
    EXPECT_EQ(run.standardError.find("pictures are written"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
    for (const std::string& name : folder.Names()) {
        EXPECT_EQ(name.rfind("f_", 0), 0u) << name;
    }
}

// -n leaves the pictures already written as they are and writes the others,
// each as a run over the whole sequence would.
TEST(PelkSequence, ARerunWithNoOverwriteGoesOnPictureByPicture) {
    ScratchFolder folder;
    MakePictures(folder.File("f_%03d.tif"), "rgb48le", 4, 1);
    ASSERT_EQ(Pelk({folder.File("f_%03d.tif"), folder.File("o_%03d.tif")}).exitCode, 0);
    const std::string third = ReadWholeFile(folder.File("o_003.tif"));
    // As a stopped run leaves them: the first pictures written, the rest not.
    WriteWholeFile(folder.File("o_001.tif"), "kept as it is");
    std::filesystem::remove(folder.File("o_003.tif"));
    std::filesystem::remove(folder.File("o_004.tif"));

    ProgramRun run = Pelk({"-n", folder.File("f_%03d.tif"), folder.File("o_%03d.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(ReadWholeFile(folder.File("o_001.tif")), "kept as it is");
    EXPECT_EQ(ReadWholeFile(folder.File("o_003.tif")), third);
    EXPECT_TRUE(std::filesystem::exists(folder.File("o_004.tif")));
    const std::vector<std::string> names = {"f_001.tif", "f_002.tif", "f_003.tif", "f_004.tif",
                                            "o_001.tif", "o_002.tif", "o_003.tif", "o_004.tif"};
    EXPECT_EQ(folder.Names(), names);
}

// JPEG keeps the input's chroma subsampling, and --jpeg-quality trades size
// for fidelity.
TEST(PelkSequence, JpegKeepsItsSubsamplingAtTheQualityAsked) {
    for (const char* format : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
        SCOPED_TRACE(format);
        ScratchFolder folder;
        MakePictures(folder.File("in.jpg"), format, 1);
        ASSERT_EQ(Pelk({folder.File("in.jpg"), folder.File("best.jpg")}).exitCode, 0);
        ASSERT_EQ(Pelk({"--jpeg-quality", "20", folder.File("in.jpg"), folder.File("small.jpg")})
                      .exitCode,
                  0);
        EXPECT_EQ(ProbeEntry(folder.File("best.jpg"), "v:0", "stream=pix_fmt"), format);
        EXPECT_LT(ReadWholeFile(folder.File("small.jpg")).size(),
                  ReadWholeFile(folder.File("best.jpg")).size() / 2);
        // A photograph becomes a TIFF in RGB, which every reader shows.
        ASSERT_EQ(Pelk({folder.File("in.jpg"), folder.File("out.tif")}).exitCode, 0);
        EXPECT_EQ(ProbeEntry(folder.File("out.tif"), "v:0", "stream=pix_fmt"), "rgb24");
    }
}

// Feeds `bytes` into the named pipe `path` once its reader `child` opens it,
// unless the child ends first (then the bytes are not wanted). False when
// the child ended, with its exit status in `status`.
bool FeedPipeUnlessEnded(const std::string& path, const std::string& bytes, pid_t child,
                         int& status) {
    for (;;) {
        const int pipe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe >= 0) {
            fcntl(pipe, F_SETFL, 0);
            // The reader may stop half way; then the rest is refused, not a fault here.
            const auto previous = signal(SIGPIPE, SIG_IGN);
            [[maybe_unused]] const auto written = write(pipe, bytes.data(), bytes.size());
            close(pipe);
            signal(SIGPIPE, previous);
            return true;
        }
        int raw = 0;
        if (waitpid(child, &raw, WNOHANG) == child) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A run stopped in the middle (SIGTERM, as a scheduler stops a job) leaves
// only whole pictures and no temporary file; -n then goes on after them, and
// the pictures are those of one run over the whole sequence. The run is held
// half way by a picture that is a named pipe, fed only after the signal.
TEST(PelkSequence, AStoppedRunLeavesWholePicturesAndARerunGoesOn) {
    ScratchFolder folder;
    // FFmpeg's decoders hold up to 16 frames on their threads: the held
    // picture comes well after that many.
    const int count = 36;
    MakePictures(folder.File("f_%03d.tif"), "rgb48le", count, 1, "256x144");
    ASSERT_EQ(Pelk({folder.File("f_%03d.tif"), folder.File("whole_%03d.tif")}).exitCode, 0);
    const std::string held = folder.File("f_030.tif");
    const std::string heldBytes = ReadWholeFile(held);
    std::filesystem::remove(held);
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);

    const std::vector<std::string> arguments = {folder.File("f_%03d.tif"), folder.File("o_%03d.tif")};
    const pid_t child = StartProgram(PELK_PROGRAM, arguments, folder.File("err.txt"));
    // Pictures before the held one go all the way through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(folder.File("o_005.tif")) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGTERM);
    int status = 0;
    if (FeedPipeUnlessEnded(held, heldBytes, child, status)) status = WaitForProgram(child);
    ASSERT_EQ(status, 143) << ReadWholeFile(folder.File("err.txt"));
    std::vector<std::string> written;
    for (const std::string& name : folder.Names()) {
        EXPECT_EQ(name.find(".pelk-tmp-"), std::string::npos) << name;
        if (name.rfind("o_", 0) == 0) written.push_back(name);
    }
    EXPECT_EQ(ReadWholeFile(folder.File("err.txt")),
              "pelk: stopped after " + std::to_string(written.size()) + " pictures of '" +
                  folder.File("o_%03d.tif") + "', each whole; a rerun with -n goes on after them\n");
    // The first ones, each as the whole run wrote it; none from the held one on.
    ASSERT_GE(written.size(), 5u);
    ASSERT_LT(written.size(), 30u);
    for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(written[k], PictureName("o_%03d.tif", static_cast<long long>(k) + 1));
        EXPECT_EQ(ReadWholeFile(folder.File(written[k])),
                  ReadWholeFile(folder.File("whole" + written[k].substr(1))));
    }

    std::filesystem::remove(held);
    WriteWholeFile(held, heldBytes);
    std::vector<std::string> rerun = {"-n"};
    rerun.insert(rerun.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(Pelk(rerun).exitCode, 0);
    for (int number = 1; number <= count; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ReadWholeFile(PictureName(folder.File("o_%03d.tif"), number)),
                  ReadWholeFile(PictureName(folder.File("whole_%03d.tif"), number)));
    }
}

} // namespace
