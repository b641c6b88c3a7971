#include "cli/output_name.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The extension of the file name, lower case, without the dot; "" for none.
std::string ExtensionOf(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

bool IsPictureName(const std::string& path) { return ExtensionOf(path) == "png"; }

bool IsVideoName(const std::string& path) {
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    return container != nullptr && !(container->flags & AVFMT_NOFILE);
}

bool CheckOutputName(const std::string& outputPath, const std::string& inputPath,
                     bool pictureInput, std::string& error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(outputPath, ignored)) return true;
    if (pictureInput) {
        if (IsPictureName(outputPath)) return true;
        error = Quoted(inputPath) + " is a PNG picture, written only as PNG; end " +
                Quoted(outputPath) + " in .png";
        return false;
    }
    if (IsVideoName(outputPath)) return true;
    const AVOutputFormat* container = av_guess_format(nullptr, outputPath.c_str(), nullptr);
    if (container == nullptr) {
        error = "cannot tell the container of " + Quoted(outputPath) +
                " from its name; end it in .mkv, .mp4, .mov or .webm";
    } else {
        error = Quoted(outputPath) + " does not name a video file (FFmpeg would write it as " +
                container->long_name + "); end it in .mkv, .mp4, .mov or .webm";
    }
    return false;
}

bool IsReadableFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fgetc(file);
    const bool readable = std::ferror(file) == 0;
    std::fclose(file);
    return readable;
}
