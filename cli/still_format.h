// The picture formats pelk reads and writes one file per picture: alone
// as a still, or numbered as an image sequence. The one place that tells
// from a file name which picture format it asks for.
#pragma once

#include <string>
#include <string_view>

struct StillFormat {
    const char* name;       // "TIFF", as messages and the guide name it
    const char* extensions; // the endings, lower case, separated by spaces: "tif tiff"
    const char* encoder;    // FFmpeg's encoder that writes it
    bool lossless;          // every sample written back as it is
};

// The picture format `path`'s ending asks for (case does not matter), or
// null when it names none (a video file, say). IsPictureName
// (output_name.h) is whether it names one.
const StillFormat* StillFormatOfName(std::string_view path);

// Whether the file name of `path` holds one frame-number field, "%d" or
// "%0Nd" (N from 1 to 9), and no other "%" but "%%": a pattern of numbered
// pictures, as FFmpeg's image reader and writer take it.
bool IsSequencePattern(std::string_view path);

// `path` as a pattern of numbered pictures, for messages: "o.tif" as "o_%06d.tif".
std::string PatternExample(const std::string& path);
