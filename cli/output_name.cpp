/*
 * Weighs an output name against the kind of input, using the table of still formats for picture
 * endings and FFmpeg's own guess for containers. CheckOutputName puts both tests together and
 * words the refusal, while IsReadableFile stands apart and tries a real read.
 */
#include "cli/output_name.h"

#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "cli/still_format.h"

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

constexpr const char* kPictureEndings = ".png, .tif, .dpx, .exr or .jpg";

} // namespace

bool IsPictureName(const std::string& path) { return StillFormatOfName(path) != nullptr; }

bool IsVideoName(const std::string& path) {
    // For a name such as "out.png" FFmpeg guesses its image sequence muxer, which carries
    // AVFMT_NOFILE because it opens its files itself; the flag keeps such names from passing as
    // video.
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    return container != nullptr && !(container->flags & AVFMT_NOFILE);
}

bool CheckOutputName(const std::string& outputPath, const std::string& inputPath,
                     bool pictureInput, std::string& error) {
    std::error_code ignored;
    // The error code overload keeps a missing path from throwing; it just counts as no folder.
    if (std::filesystem::is_directory(outputPath, ignored)) return true;
    if (pictureInput) {
        if (IsPictureName(outputPath)) return true;
        error = Quoted(inputPath) + " is a picture, written only as one; end " +
                Quoted(outputPath) + " in " + kPictureEndings;
        return false;
    }
    if (IsVideoName(outputPath)) return true;
    if (IsSequencePattern(outputPath) && IsPictureName(outputPath)) return true;
    // Asked again only to choose the wording: null means the ending is unknown to FFmpeg.
    const AVOutputFormat* container = av_guess_format(nullptr, outputPath.c_str(), nullptr);
    if (container == nullptr) {
        error = "cannot tell the container of " + Quoted(outputPath) +
                " from its name; end it in .mkv, .mp4, .mov or .webm";
    } else {
        error = Quoted(outputPath) + " does not name a video file (FFmpeg would write it as " +
                container->long_name + "); end it in .mkv, .mp4, .mov or .webm";
        // A picture name: the frames as a sequence need a number in it.
        if (IsPictureName(outputPath)) {
            error += ", or number the pictures with a pattern such as " +
                     Quoted(PatternExample(outputPath));
        }
    }
    return false;
}

bool IsReadableFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // On Linux a folder can be opened for reading and fails only at the first read. An empty file
    // meets its end without an error, so it counts as readable.
    std::fgetc(file);
    const bool readable = std::ferror(file) == 0;
    std::fclose(file);
    return readable;
}
