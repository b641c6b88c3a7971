// Numbered pictures: a pattern such as "scan_%06d.dpx", or a folder that
// holds one run of them, found on disk from its first number to its last.
#pragma once

#include <string>

struct PictureSequence {
    std::string pattern;  // with its frame-number field, as FFmpeg's image reader takes it
    long long first = 0;  // the lowest number on disk
    long long last = -1;  // the highest; every number between is there
};

// The file name `pattern` gives picture `number`: the field padded with
// zeros to its width, "%%" as "%".
std::string PictureName(const std::string& pattern, long long number);

// The sequence `path` names: a pattern IsSequencePattern takes, or a folder
// whose picture files (of the endings StillFormatOfName knows) make one run
// of numbers with one beginning, number width and ending. A number missing
// between the first and the last is an error that names it, found before
// anything is read: a film would silently lose the frame. On failure
// returns false with a one-line reason.
bool FindPictureSequence(const std::string& path, PictureSequence& sequence,
                         std::string& error);

// The bytes of what `path` names: a file's size, or of a pattern or a folder
// of numbered pictures the sizes of all its pictures; -1 when it cannot tell.
// --join checks with it that parts were cut from the input named.
long long InputBytes(const std::string& path);
