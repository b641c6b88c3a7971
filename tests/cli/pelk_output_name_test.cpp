// OUT is written in the format its name says, and only in the kind of IN:
// a picture to a picture name, a video to a video name or a pattern of
// pictures. A name that does not fit is a usage error found before any
// work, with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// Runs pelk once for each row on a picture, a video and a picture with a video's name, and checks
// that the name of OUT is accepted or refused according to what IN is. Every row gets a new folder
// with the same three inputs; its texts are completed by WithFolder, and the folder's names after
// the run must be the earlier ones plus the file the row expects, if any. Rejected names end with
// exit code 2 and a full message, accepted ones with 0 and silence.
struct NameRow {
    const char* name;
    std::vector<std::string> arguments; // "{dir}" stands for the folder
    int exitCode;
    std::string message; // the whole standard error, "{dir}" as above; "" for none
    const char* written; // the file the run writes, or null
};

// Completes a copy of the text and leaves patterns such as %02d as they are. The search restarts
// at the front each time, so the folder's path must not contain "{dir}" itself.
std::string WithFolder(std::string text, const ScratchFolder& folder) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, folder.Path());
    }
    return text;
}

TEST(PelkOutputName, OutIsWrittenOnlyInTheFormatItsNameSaysAndInTheKindOfIn) {
    // The rows with OUT.PNG and out.MKV show that the case of an extension does not matter, and
    // the one with picture.mkv that IN is judged by its contents. The pattern row asks for one
    // frame of a two-frame clip, so exactly one picture, numbered from 1, is expected.
    const NameRow rows[] = {
        {"picture to a video name", {"{dir}/in.png", "{dir}/out.mkv"}, 2,
         "pelk: '{dir}/in.png' is a picture, written only as one; end '{dir}/out.mkv' in "
         ".png, .tif, .dpx, .exr or .jpg (see pelk --help)\n",
         nullptr},
        {"picture to a JPEG name", {"{dir}/in.png", "{dir}/out.jpg"}, 0, "", "out.jpg"},
        {"picture to a name without extension", {"{dir}/in.png", "{dir}/out"}, 2,
         "pelk: '{dir}/in.png' is a picture, written only as one; end '{dir}/out' in .png, "
         ".tif, .dpx, .exr or .jpg (see pelk --help)\n",
         nullptr},
        {"picture whose name says video", {"{dir}/picture.mkv", "{dir}/out.mp4"}, 2,
         "pelk: '{dir}/picture.mkv' is a picture, written only as one; end '{dir}/out.mp4' "
         "in .png, .tif, .dpx, .exr or .jpg (see pelk --help)\n",
         nullptr},
        {"picture to an upper-case PNG name", {"{dir}/in.png", "{dir}/OUT.PNG"}, 0, "",
         "OUT.PNG"},
        {"PNG to PNG with an option of the other formats",
         {"--jpeg-quality", "3", "{dir}/in.png", "{dir}/out.png"}, 2,
         "pelk: '{dir}/in.png' is a PNG picture written as PNG; --stream, --frames, --start, "
         "--duration, --max-pixels, --codec, --codec-option, --lossless and --jpeg-quality are "
         "for video files, sequences and the other picture formats (see pelk --help)\n",
         nullptr},
        {"video to a picture name", {"{dir}/in.mkv", "{dir}/out.png"}, 2,
         "pelk: '{dir}/out.png' does not name a video file (FFmpeg would write it as image2 "
         "sequence); end it in .mkv, .mp4, .mov or .webm, or number the pictures with a "
         "pattern such as '{dir}/out_%06d.png' (see pelk --help)\n",
         nullptr},
        {"video to a pattern of pictures", {"--frames", "1", "{dir}/in.mkv", "{dir}/out_%02d.png"}, 0, "",
         "out_01.png"},
        {"video to an unknown container", {"{dir}/in.mkv", "{dir}/out.xyz"}, 2,
         "pelk: cannot tell the container of '{dir}/out.xyz' from its name; end it in .mkv, "
         ".mp4, .mov or .webm (see pelk --help)\n",
         nullptr},
        {"video measured by auto to a picture name",
         {"--preset", "auto", "{dir}/in.mkv", "{dir}/out.png"}, 2,
         "pelk: '{dir}/out.png' does not name a video file (FFmpeg would write it as image2 "
         "sequence); end it in .mkv, .mp4, .mov or .webm, or number the pictures with a "
         "pattern such as '{dir}/out_%06d.png' (see pelk --help)\n",
         nullptr},
        {"join to a picture name",
         {"--join", "{dir}/in.mkv", "--audio-from", "{dir}/in.mkv", "{dir}/out.jpg"}, 2,
         "pelk: '{dir}/out.jpg' does not name a video file (FFmpeg would write it as image2 "
         "sequence); end it in .mkv, .mp4, .mov or .webm, or number the pictures with a "
         "pattern such as '{dir}/out_%06d.jpg' (see pelk --help)\n",
         nullptr},
        {"video to a video name", {"{dir}/in.mkv", "{dir}/out.MKV"}, 0, "", "out.MKV"},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        WriteTestPng(folder.File("in.png"), NoisyPicture(8, 6, 3, 1));
        // The same PNG bytes under a video's name: a pelk that went by the extension would treat
        // this input as a video and accept out.mp4.
        std::filesystem::copy_file(folder.File("in.png"), folder.File("picture.mkv"));
        MakeTestClip(folder.File("in.mkv"), "16x16", 2, {"-c:v", "ffv1"});
        // Taken once all three inputs exist, so that none of them counts as written by pelk.
        const std::vector<std::string> before = folder.Names();
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(WithFolder(argument, folder));
        }
        const ProgramRun run = RunProgram(PELK_PROGRAM, arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The whole stream is compared, newline included, so a row with an empty message also
        // demands that a successful run prints no warning.
        EXPECT_EQ(run.standardError, WithFolder(row.message, folder));
        std::vector<std::string> expected = before;
        // A null name leaves the list as it was, which makes any file left by a refused run a
        // failure.
        if (row.written != nullptr) {
            expected.push_back(row.written);
            // The names are compared in sorted order, so the new one has to be moved into place:
            // "OUT.PNG" sorts before "in.png", and "out.jpg" falls between "in.png" and
            // "picture.mkv".
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(folder.Names(), expected);
    }
}

} // namespace
