// Which reader takes IN: pelk's own PNG reader and writer for 8-bit PNG
// pictures written as PNG, as it always has; FFmpeg's readers and encoders
// for everything else (video, other pictures, deep PNG, sequences).
#pragma once

#include <string>

// Whether IN goes the PNG route; `outputPath` may be "" (measuring only).
bool TakesPngRoute(const std::string& inputPath, const std::string& outputPath);

// Whether IN names one picture: a PNG file (by its first bytes), or a file
// whose ending names another picture format, rather than a sequence or a video.
bool IsStillInput(const std::string& inputPath);

// Whether IN names numbered pictures: a pattern or a folder of them.
bool IsPictureSequenceName(const std::string& inputPath);
