/*
 * Tells a picture format from the ending of a file name, and recognises or builds patterns of
 * numbered pictures. The ending is cut off, lowered and looked up in one constant table, so a
 * returned pointer stays valid for the whole run. Only the part after the last slash counts, which
 * keeps dots and percent signs in folder names out of the answer.
 */
#include "cli/still_format.h"

#include <cctype>

namespace {

// EXR goes through the filter at 16 bits, from 0 to 1; see docs/cli.md for
// what each format keeps.
constexpr StillFormat kStillFormats[] = {
    {"DPX", "dpx", "dpx", true},
    {"TIFF", "tif tiff", "tiff", true},
    {"PNG", "png", "png", true},
    {"EXR", "exr", "exr", false},
    {"JPEG", "jpg jpeg", "mjpeg", false},
};

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // The cast matters: tolower is undefined for the negative values a plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Compares whole words, so "ti" does not match "tif tiff".
bool ListHolds(const char* list, const std::string& word) {
    const std::string_view words = list;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        if (words.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

std::string_view FileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

const StillFormat* StillFormatOfName(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    // "scan" and "scan." have no ending, while ".png" counts as having the ending "png".
    if (dot == std::string_view::npos || dot + 1 == name.size()) return nullptr;
    const std::string ending = LowerCase(name.substr(dot + 1));
    for (const StillFormat& format : kStillFormats) {
        if (ListHolds(format.extensions, ending)) return &format;
    }
    return nullptr;
}

bool IsSequencePattern(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    int fields = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        // FFmpeg pads to the width given, with or without the leading zero.
        std::size_t j = i + 1;
        while (j < name.size() && j - i <= 2 && name[j] >= '0' && name[j] <= '9') ++j;
        // At most two digits are passed over: "%06d" arrives at its 'd', "%123d" stops at the 3
        // and is refused.
        if (j >= name.size() || name[j] != 'd') return false;
        ++fields;
        i = j;
    }
    return fields == 1;
}

std::string PatternExample(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/o" becomes "a.b/o_%06d".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + "_%06d";
    }
    return path.substr(0, dot) + "_%06d" + path.substr(dot);
}
