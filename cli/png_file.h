// Reading and writing PNG files through libpng.
#pragma once

#include <cstdio>
#include <string>

#include "cli/picture.h"

// Reads an 8-bit RGB or RGBA PNG. Palette, grey, 16-bit and interlaced files
// are converted to 8-bit RGB, with alpha when they carry any transparency.
// Gamma, colour profiles and other chunks are ignored: the stored values are
// what the filter sees. On failure returns false with a one-line reason.
bool ReadPngFile(const std::string& path, Picture& picture, std::string& error);

// The same from `file`, read from its start to the end of the picture;
// `path` names it in messages.
bool ReadPngStream(std::FILE* file, const std::string& path, Picture& picture,
                   std::string& error);

// Writes 8-bit RGB, or RGBA when the picture has alpha. The file is written
// under a temporary name in the same folder and renamed over `path` only
// once it is complete and flushed; on failure the temporary file is removed
// and whatever was at `path` is untouched.
bool WritePngFile(const std::string& path, const Picture& picture, std::string& error);

// False when `path` can be read and does not begin with the PNG signature,
// which makes it a video file for pelk. A file that cannot be read counts
// as a PNG, so that ReadPngFile says why it cannot.
bool MayBePngFile(const std::string& path);
