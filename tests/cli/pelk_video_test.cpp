// pelk IN OUT on video files, run as a program on clips ffmpeg makes in
// the test. The frames pelk --raw gives for ffmpeg's own decoding of the
// input are the reference for what pelk must write.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cli/held_input.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

std::vector<std::string> Concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// pelk --raw's frames for the input as ffmpeg decodes it to bgr0.
std::string RawRouteFrames(const std::string& clip, const std::string& size,
                           const std::vector<std::string>& settings) {
    ProgramRun run = RunProgram(PELK_PROGRAM, Concatenated(settings, {"--raw", size}),
                                {DecodeToBgr0(clip), "", 0});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    return run.standardOutput;
}

ProgramRun Pelk(const std::vector<std::string>& arguments) {
    return RunProgram(PELK_PROGRAM, arguments);
}

struct ExactRow {
    const char* name;
    std::vector<std::string> inputVideo;  // how ffmpeg codes the input
    std::vector<std::string> settings;    // filter settings, for both routes
    std::vector<std::string> videoOptions; // pelk's options for the video file
};

// An RGB input written with an RGB lossless codec takes no colour
// conversion: the frames are pelk --raw's to the last bit, and the sound's
// packets are the input's.
TEST(PelkVideo, RgbLosslessGivesExactlyTheRawRouteFrames) {
    const ExactRow rows[] = {
        {"FFV1 RGB, defaults", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, {}, {}},
        {"FFV1 RGB, --lossless and settings",
         {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
         {"--config", "Config(5, 8, 90, 0, 255, 0, 0, 0)"},
         {"--lossless"}},
        {"lossless H.264 RGB into libx264rgb, debug view",
         {"-c:v", "libx264rgb", "-qp", "0", "-pix_fmt", "bgr0"},
         {"--debug"},
         {"--codec", "libx264rgb", "--codec-option", "qp=0"}},
    };
    for (const ExactRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string input = folder.File("in.mkv");
        const std::string output = folder.File("out.mkv");
        MakeTestClip(input, "64x48", 8, row.inputVideo, "flac");
        ProgramRun run =
            Pelk(Concatenated(Concatenated(row.settings, row.videoOptions), {input, output}));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        const std::string expected = RawRouteFrames(input, "64x48", row.settings);
        const std::string written = DecodeToBgr0(output);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the frames differ from pelk --raw's";
        EXPECT_EQ(PacketChecksums(output, "0:a"), PacketChecksums(input, "0:a"));
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.mkv", "out.mkv"}));
    }
}

struct LossyRow {
    const char* name;
    std::string size;
    std::vector<std::string> inputVideo;
    std::string container; // ".mp4", ".mkv"
    std::string codec;     // what pelk should write
    std::string pixelFormat;
};

// Coded again, the video keeps its codec family, pixel format, every frame
// and its time stamp, the sound's packets, and comes close to the raw
// route's frames (the encoder's loss and the colour conversions apart).
TEST(PelkVideo, LossyVideoKeepsItsFormatFramesTimesAndSound) {
    const LossyRow rows[] = {
        {"H.264 4:2:0 with AAC in MP4", "160x90", {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
         ".mp4", "h264", "yuv420p"},
        {"odd size 642x362", "642x362", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, ".mp4",
         "h264", "yuv420p"},
        {"10-bit HEVC", "160x90",
         {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"}, ".mkv",
         "hevc", "yuv420p10le"},
        {"H.264 4:4:4", "96x64", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, ".mkv", "h264",
         "yuv444p"},
    };
    for (const LossyRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string input = folder.File("in" + row.container);
        const std::string output = folder.File("out" + row.container);
        MakeTestClip(input, row.size, 10, row.inputVideo, "aac");
        ProgramRun run = Pelk({input, output});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(ProbeEntry(output, "v:0", "stream=codec_name"), row.codec);
        EXPECT_EQ(ProbeEntry(output, "v:0", "stream=pix_fmt"), row.pixelFormat);
        EXPECT_EQ(ProbeEntry(output, "v:0", "stream=width,height"),
                  ProbeEntry(input, "v:0", "stream=width,height"));
        EXPECT_EQ(VideoFrameTimes(output), VideoFrameTimes(input));
        EXPECT_EQ(PacketChecksums(output, "0:a"), PacketChecksums(input, "0:a"));
        // testsrc2's one-pixel edges of saturated colour make the chroma
        // interpolation of pelk's conversions and ffmpeg's differ by a few dB
        // more than the encoder loses; a fault such as a frame out of place or
        // channels swapped falls far below.
        const std::string expected = RawRouteFrames(input, row.size, {});
        const double psnr = Bgr0Psnr(DecodeToBgr0(output), expected);
        EXPECT_GT(psnr, 25.0) << "PSNR against the raw route's frames";
    }
}

// FFV1 has no place in MP4: the default falls back to H.264, with a warning.
TEST(PelkVideo, ACodecFamilyTheContainerCannotHoldBecomesH264) {
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mkv"), "64x48", 5, {"-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    ProgramRun run = Pelk({folder.File("in.mkv"), folder.File("out.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "pelk: warning: '" + folder.File("out.mp4") +
                                     "' cannot hold ffv1 video; writing libx264 instead\n");
    EXPECT_EQ(ProbeEntry(folder.File("out.mp4"), "v:0", "stream=codec_name"), "h264");
    EXPECT_EQ(VideoFrameTimes(folder.File("out.mp4")).size(), 5u);
}

// Nor does WebM hold H.264: MPEG-2 video goes to the container's own VP9.
TEST(PelkVideo, ACodecFamilyNeitherTheContainerNorH264FitsBecomesTheContainersOwn) {
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mpg"), "64x48", 5, {"-c:v", "mpeg2video"});
    ProgramRun run = Pelk({folder.File("in.mpg"), folder.File("out.webm")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "pelk: warning: '" + folder.File("out.webm") +
                                     "' cannot hold libx264 video; writing libvpx-vp9 instead\n");
    EXPECT_EQ(ProbeEntry(folder.File("out.webm"), "v:0", "stream=codec_name"), "vp9");
}

// Unfiltered, the conversions to BGR and back lose next to nothing on
// smooth content: only what the encoder loses.
TEST(PelkVideo, BypassRoundTripKeepsSmoothVideo) {
    ScratchFolder folder;
    const std::string input = folder.File("in.mp4");
    const std::string output = folder.File("out.mp4");
    RunFfmpeg({"-f", "lavfi", "-i",
               "gradients=size=320x180:rate=25:nb_colors=4:seed=3:speed=0.05:c0=0xe07a10:"
               "c1=0x4a58b8:c2=0x6a2a9a:c3=0x40e880",
               "-frames:v", "5", "-c:v", "libx264", "-crf", "8", "-pix_fmt", "yuv420p", input});
    ProgramRun run = Pelk({"--bypass", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_GT(Bgr0Psnr(DecodeToBgr0(output), DecodeToBgr0(input)), 42.0);
}

struct ColourRow {
    const char* name;
    std::string size;
    std::vector<std::string> tags; // ffmpeg's output options that tag the input
    double kr, kb;                 // the luma weights pelk must decode with
    bool fullRange;
};

// One flat YUV colour, stored losslessly with the row's tags; --bypass and a
// lossless RGB encoder show the RGB pelk converted it to.
TEST(PelkVideo, ColourIsConvertedWithTheStreamsMatrixAndRange) {
    const ColourRow rows[] = {
        {"untagged SD as BT.601", "64x48", {}, 0.299, 0.114, false},
        {"untagged HD as BT.709", "1280x720", {}, 0.2126, 0.0722, false},
        {"SD tagged BT.709", "64x48", {"-colorspace", "bt709"}, 0.2126, 0.0722, false},
        {"HD tagged BT.601", "1280x720", {"-colorspace", "smpte170m"}, 0.299, 0.114, false},
        {"BT.2020, full range", "64x48", {"-colorspace", "bt2020nc", "-color_range", "pc"},
         0.2627, 0.0593, true},
    };
    const int y = 120, cb = 90, cr = 170;
    for (const ColourRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string input = folder.File("in.mkv");
        const std::string output = folder.File("out.mkv");
        const std::size_t cross = row.size.find('x');
        const std::size_t pixels = std::stoul(row.size.substr(0, cross)) *
                                   std::stoul(row.size.substr(cross + 1));
        std::string planes = std::string(pixels, static_cast<char>(y)) +
                             std::string(pixels, static_cast<char>(cb)) +
                             std::string(pixels, static_cast<char>(cr));
        WriteWholeFile(folder.File("frame.yuv"), planes);
        RunFfmpeg(Concatenated({"-f", "rawvideo", "-pix_fmt", "yuv444p", "-s", row.size, "-i",
                                folder.File("frame.yuv"), "-c:v", "ffv1"},
                               Concatenated(row.tags, {input})));
        ProgramRun run = Pelk({"--bypass", "--codec", "libx264rgb", "--codec-option", "qp=0",
                               input, output});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const std::string frame = DecodeToBgr0(output);
        ASSERT_EQ(frame.size(), pixels * 4);
        const double kg = 1 - row.kr - row.kb;
        const double luma = row.fullRange ? y / 255.0 : (y - 16) / 219.0;
        const double scale = row.fullRange ? 255.0 : 224.0;
        const double pb = (cb - 128) / scale;
        const double pr = (cr - 128) / scale;
        const double red = luma + 2 * (1 - row.kr) * pr;
        const double blue = luma + 2 * (1 - row.kb) * pb;
        const double green = (luma - row.kr * red - row.kb * blue) / kg;
        const double expected[3] = {blue * 255, green * 255, red * 255};
        const std::size_t middle = (pixels / 2) * 4;
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel) + " (blue, green, red)");
            EXPECT_NEAR(static_cast<unsigned char>(frame[middle + channel]), expected[channel],
                        1.0);
        }
    }
}

// Variable frame rate, aspect ratio, colour tags and rotation survive.
TEST(PelkVideo, TimesAspectColourTagsAndRotationAreKept) {
    ScratchFolder folder;
    const std::string input = folder.File("in.mp4");
    const std::string output = folder.File("out.mp4");
    // Frames 2/25 s apart first, then 1/25 s.
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25",
               "-vf", "setpts='if(lt(N,5),2*N,N+5)/25/TB',setsar=4/3", "-fps_mode", "passthrough",
               "-frames:v", "12", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
               "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
               folder.File("plain.mp4")});
    // The MP4 muxer turns the rotate tag into a display matrix.
    RunFfmpeg({"-i", folder.File("plain.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", input});
    ProgramRun run = Pelk({input, output});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::vector<std::string> times = VideoFrameTimes(input);
    ASSERT_EQ(times.size(), 12u);
    ASSERT_NE(times[1], "0.040000") << "the input is not variable in rate";
    EXPECT_EQ(VideoFrameTimes(output), times);
    for (const char* entry : {"stream=sample_aspect_ratio", "stream=color_space",
                              "stream=color_primaries", "stream=color_transfer",
                              "stream=color_range", "stream_side_data=rotation"}) {
        SCOPED_TRACE(entry);
        const std::string kept = ProbeEntry(input, "v:0", entry);
        EXPECT_FALSE(kept.empty() || kept == "unknown") << "the input lacks it";
        EXPECT_EQ(ProbeEntry(output, "v:0", entry), kept);
    }
}

// A folder's names with the contents of the files.
std::map<std::string, std::string> Snapshot(const ScratchFolder& folder) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : folder.Names()) {
        const std::string path = folder.File(name);
        contents[name] = std::filesystem::is_directory(path) ? "<folder>" : ReadWholeFile(path);
    }
    return contents;
}

TEST(PelkVideo, SubtitlesAttachmentsAndChaptersAreCopiedIntoMatroskaAndStopAnMp4BeforeAnythingIsWritten) {
    ScratchFolder folder;
    MakeTestClip(folder.File("plain.mp4"), "64x48", 10, {"-c:v", "libx264"}, "aac");
    WriteWholeFile(folder.File("words.srt"),
                   "1\n00:00:00,000 --> 00:00:00,200\nHello\n\n"
                   "2\n00:00:00,200 --> 00:00:00,400\nWorld\n");
    WriteWholeFile(folder.File("chapters.txt"),
                   ";FFMETADATA1\ntitle=Two words\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                   "END=200\ntitle=Hello\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\n"
                   "title=World\n");
    // Matroska takes any bytes for an attached font.
    WriteWholeFile(folder.File("font.ttf"), std::string("not quite a font\0\1\2", 19));
    const std::string input = folder.File("in.mkv");
    RunFfmpeg({"-i", folder.File("plain.mp4"), "-i", folder.File("words.srt"), "-i",
               folder.File("chapters.txt"), "-map", "0", "-map", "1", "-map_metadata", "2",
               "-map_chapters", "2", "-c", "copy", "-metadata:s:s:0", "language=fin", "-attach",
               folder.File("font.ttf"), "-metadata:s:t", "mimetype=application/x-truetype-font",
               input});

    ProgramRun kept = Pelk({input, folder.File("out.mkv")});
    ASSERT_EQ(kept.exitCode, 0) << kept.standardError;
    EXPECT_EQ(PacketChecksums(folder.File("out.mkv"), "0:s"), PacketChecksums(input, "0:s"));
    EXPECT_EQ(ProbeEntry(folder.File("out.mkv"), "s:0", "stream_tags=language"), "fin");
    EXPECT_EQ(PacketChecksums(folder.File("out.mkv"), "0:a"), PacketChecksums(input, "0:a"));
    EXPECT_EQ(ProbeEntry(folder.File("out.mkv"), "v:0", "format_tags=title"), "Two words");
    const std::string attachment = "stream=extradata_size:stream_tags=filename,mimetype";
    EXPECT_EQ(ProbeEntry(folder.File("out.mkv"), "t:0", attachment),
              "19\nfont.ttf\napplication/x-truetype-font");
    const std::string chapters =
        ProbeEntry(input, "v:0", "chapter=start_time,end_time:chapter_tags=title");
    EXPECT_NE(chapters.find("World"), std::string::npos) << chapters;
    EXPECT_EQ(ProbeEntry(folder.File("out.mkv"), "v:0",
                         "chapter=start_time,end_time:chapter_tags=title"),
              chapters);

    const auto before = Snapshot(folder);
    ProgramRun refused = Pelk({input, folder.File("out.mp4")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError,
              "pelk: stream 2 (subtitle, subrip) cannot go into '" + folder.File("out.mp4") +
                  "' (MP4 (MPEG-4 Part 14)); choose a container that holds it, such as .mkv\n");
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

// The sound ends with the last frame too: its packets up to there, unchanged.
TEST(PelkVideo, FramesOptionWritesOnlyTheFirstFramesAndTheirSound) {
    ScratchFolder folder;
    const std::string input = folder.File("in.mkv");
    const std::string output = folder.File("out.mkv");
    MakeTestClip(input, "64x48", 50, {"-c:v", "libx264"}, "flac");
    ProgramRun run = Pelk({"--frames", "7", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::vector<std::string> times = VideoFrameTimes(input);
    EXPECT_EQ(VideoFrameTimes(output), std::vector<std::string>(times.begin(), times.begin() + 7));
    const std::vector<std::string> sound = Lines(ProbeEntry(output, "a:0", "packet=pts_time"));
    ASSERT_FALSE(sound.empty());
    const double videoEnd = 7 / 25.0;
    EXPECT_LT(std::stod(sound.back()), videoEnd);
    EXPECT_GT(std::stod(sound.back()), videoEnd - 0.1) << "FLAC packets last under 0.1 s";
    const std::vector<std::string> allSound = PacketChecksums(input, "0:a");
    EXPECT_EQ(PacketChecksums(output, "0:a"),
              std::vector<std::string>(allSound.begin(), allSound.begin() + sound.size()));
}

// A file cut short is cleaned as far as it decodes; the warning names the
// time of the damage and the exit status says the output is incomplete.
TEST(PelkVideo, ATruncatedFileIsWrittenAsFarAsItDecodesWithAWarning) {
    ScratchFolder folder;
    MakeTestClip(folder.File("whole.mkv"), "64x48", 50, {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                 "flac");
    const std::string whole = ReadWholeFile(folder.File("whole.mkv"));
    const std::string input = folder.File("cut.mkv");
    WriteWholeFile(input, whole.substr(0, whole.size() / 2));
    const std::string output = folder.File("out.mkv");
    ProgramRun run = Pelk({input, output});
    EXPECT_EQ(run.exitCode, 1);
    const std::size_t frames = VideoFrameTimes(output).size();
    EXPECT_GT(frames, 10u);
    EXPECT_LT(frames, 50u);
    EXPECT_EQ(run.standardError.rfind("pelk: warning: '" + input + "' is damaged at 0:0", 0), 0u)
        << run.standardError;
    EXPECT_NE(run.standardError.find("the " + std::to_string(frames) +
                                     " frames that decoded were written to '" + output + "'"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(Lines(run.standardError).size(), 1u);
    // What it wrote are the raw route's frames of the part that decoded.
    const std::string expected = RawRouteFrames(input, "64x48", {});
    EXPECT_TRUE(DecodeToBgr0(output) == expected.substr(0, frames * 64 * 48 * 4));
}

// The encoder is opened for the first frame size; frames of another size
// stop pelk rather than go to it.
TEST(PelkVideo, AChangeOfFrameSizeStopsWithAnErrorAndLeavesNothing) {
    ScratchFolder folder;
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-c:v",
               "libx264", folder.File("first.ts")});
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=0.4", "-c:v",
               "libx264", "-output_ts_offset", "0.4", folder.File("second.ts")});
    WriteWholeFile(folder.File("in.ts"), ReadWholeFile(folder.File("first.ts")) +
                                             ReadWholeFile(folder.File("second.ts")));
    const auto before = Snapshot(folder);
    ProgramRun run = Pelk({folder.File("in.ts"), folder.File("out.mkv")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError.rfind("pelk: '" + folder.File("in.ts") +
                                          "': the frame size changes from 64x48 to 96x64 at ",
                                      0),
              0u)
        << run.standardError;
    EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

struct VideoErrorRow {
    const char* name;
    std::vector<std::string> arguments; // "{dir}" stands for the folder
    std::string message;                // the whole line, "{dir}" as above
};

std::string WithFolder(std::string text, const ScratchFolder& folder) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, folder.Path());
    }
    return text;
}

TEST(PelkVideo, FailuresAreOneLineWithExitStatus1AndLeaveNothingBehind) {
    const VideoErrorRow rows[] = {
        {"no video stream", {"{dir}/tone.flac", "{dir}/out.mkv"},
         "pelk: '{dir}/tone.flac' has no video stream"},
        {"not a video", {"{dir}/notes.txt", "{dir}/out.mkv"},
         "pelk: '{dir}/notes.txt' is neither a PNG picture nor a video file FFmpeg can read"},
        {"output is the input", {"{dir}/in.mkv", "{dir}/in.mkv"},
         "pelk: '{dir}/in.mkv' is the input file; pelk writes the cleaned video to a new file"},
        {"unknown encoder", {"--codec", "nothing", "{dir}/in.mkv", "{dir}/out.mkv"},
         "pelk: FFmpeg has no video encoder 'nothing' (ffmpeg -encoders lists them)"},
        {"unknown encoder option", {"--codec-option", "sharpness=3", "{dir}/in.mkv",
                                    "{dir}/out.mkv"},
         "pelk: encoder libx264 has no option 'sharpness'"},
        {"refused option value", {"--codec-option", "crf=high", "{dir}/in.mkv",
                                  "{dir}/out.mkv"},
         "pelk: encoder libx264 refuses its settings: libx264: Error setting option crf to "
         "value high."},
        {"no such stream", {"--stream", "5", "{dir}/in.mkv", "{dir}/out.mkv"},
         "pelk: '{dir}/in.mkv' has no stream 5 (it has 1)"},
        {"stream not video", {"--stream", "1", "{dir}/sound.mkv", "{dir}/out.mkv"},
         "pelk: '{dir}/sound.mkv': stream 1 (audio, flac) is not a video stream"},
        {"folder as output", {"{dir}/in.mkv", "{dir}/sub"},
         "pelk: cannot write '{dir}/sub': Is a directory"},
        {"missing output folder", {"{dir}/in.mkv", "{dir}/none/out.mkv"},
         "pelk: cannot write '{dir}/none/out.mkv': No such file or directory"},
    };
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mkv"), "32x32", 3, {"-c:v", "libx264"});
    MakeTestClip(folder.File("sound.mkv"), "32x32", 3, {"-c:v", "ffv1"}, "flac");
    RunFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "flac", folder.File("tone.flac")});
    WriteWholeFile(folder.File("notes.txt"), "Not a video.\n");
    std::filesystem::create_directory(folder.File("sub"));
    const auto before = Snapshot(folder);
    for (const VideoErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(WithFolder(argument, folder));
        }
        ProgramRun run = Pelk(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, WithFolder(row.message, folder) + "\n");
        EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
    }
}

// A write that fails partway (here the file size limit; a full disk fails
// the same way) removes the temporary file and keeps an existing output.
TEST(PelkVideo, AFailedWriteLeavesTheExistingOutputAndNoTemporaryFile) {
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mkv"), "160x90", 25, {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    WriteWholeFile(folder.File("out.mkv"), "an older output");
    const auto before = Snapshot(folder);
    ProgramSetup setup;
    setup.fileSizeLimit = 40000;
    ProgramRun run =
        RunProgram(PELK_PROGRAM, {folder.File("in.mkv"), folder.File("out.mkv")}, setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "pelk: cannot write '" + folder.File("out.mkv") + "': File too large\n");
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

bool HasTemporaryFile(const ScratchFolder& folder) {
    for (const std::string& name : folder.Names()) {
        if (name.find(".pelk-tmp-") != std::string::npos) return true;
    }
    return false;
}

// Ctrl-C, SIGTERM or a lost terminal in the middle: the temporary file goes,
// nothing is left, and the exit status is the one a shell gives a process
// the signal ended, which tells a scheduler to run the job again.
TEST(PelkVideo, AStopSignalInTheMiddleLeavesNoFileAndExitsWithTheSignalsStatus) {
    const std::pair<int, int> rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    ScratchFolder clips;
    const std::string clip = clips.File("in.mkv");
    MakeTestClip(clip, "320x240", 100, {"-c:v", "libx264", "-preset", "ultrafast"});
    for (const auto& [signalNumber, exitStatus] : rows) {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchFolder folder;
        ScratchFolder pipes;
        // Half the clip arrives, the rest only after the signal: the run is
        // certainly in the middle when it comes.
        HeldInput input(pipes.Path(), clip);
        pid_t child = StartProgram(PELK_PROGRAM, {input.Path(), folder.File("out.mkv")},
                                   folder.File("stderr.txt"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasTemporaryFile(folder) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(HasTemporaryFile(folder)) << ReadWholeFile(folder.File("stderr.txt"));
        kill(child, signalNumber);
        input.Release();
        EXPECT_EQ(WaitForProgram(child), exitStatus);
        EXPECT_EQ(ReadWholeFile(folder.File("stderr.txt")),
                  "pelk: stopped; '" + folder.File("out.mkv") + "' was not written\n");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"stderr.txt"});
    }
}

} // namespace
