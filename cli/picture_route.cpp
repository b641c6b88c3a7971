#include "cli/picture_route.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/png_file.h"
#include "cli/still_format.h"

namespace {

// The bit depth in a PNG file's header, or 0 when it cannot be read: the
// signature, the header chunk's length and name, width, height, depth.
int PngBitDepth(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    unsigned char header[25];
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (got != sizeof header || std::memcmp(header + 12, "IHDR", 4) != 0) return 0;
    return header[24];
}

} // namespace

bool IsPictureSequenceName(const std::string& inputPath) {
    std::error_code ignored;
    return IsSequencePattern(inputPath) || std::filesystem::is_directory(inputPath, ignored);
}

bool IsStillInput(const std::string& inputPath) {
    if (IsPictureSequenceName(inputPath)) return false;
    // A PNG is told by its first bytes, as it always was; the others by name.
    const StillFormat* named = StillFormatOfName(inputPath);
    return MayBePngFile(inputPath) ||
           (named != nullptr && std::strcmp(named->encoder, "png") != 0);
}

bool TakesPngRoute(const std::string& inputPath, const std::string& outputPath) {
    if (IsPictureSequenceName(inputPath)) return false;
    if (!MayBePngFile(inputPath)) return false;
    // Deeper samples go where they are kept at their depth.
    if (PngBitDepth(inputPath) > 8) return false;
    if (outputPath.empty()) return true;
    if (IsSequencePattern(outputPath)) return false;
    const StillFormat* still = StillFormatOfName(outputPath);
    return !still || std::strcmp(still->encoder, "png") == 0;
}
