// Which kind of file the name of OUT asks for, checked against the kind of
// IN before any work, so that a picture is never written under a video name
// or a video under a picture's.
#pragma once

#include <string>

// True when `path` ends in a picture format pelk reads and writes (PNG,
// TIFF, DPX, EXR, JPEG; see still_format.h), in any case, as one picture
// or as a pattern of numbered ones.
bool IsPictureName(const std::string& path);

// True when `path` names a video file FFmpeg writes (its extension gives a
// container that writes one file, not a sequence of pictures).
bool IsVideoName(const std::string& path);

// Checks that OUT's name fits IN: a picture input writes only to a picture
// name or a pattern of them, other input (a video, a sequence) to a video
// name or a pattern of pictures. OUT that is a folder passes,
// for the write to say why it fails. Otherwise false with a one-line
// reason saying which names fit.
bool CheckOutputName(const std::string& outputPath, const std::string& inputPath,
                     bool pictureInput, std::string& error);

// True when `path` opens and reads as a file (not a folder).
bool IsReadableFile(const std::string& path);
