// What identifies the film a part was cut from, whatever its name or the
// machine: a fingerprint of its content, so that --join takes no part of
// another file that happens to have the same size.
#pragma once

#include <string>

#include "cli/av_handles.h"

// 16 hex digits: a 64-bit FNV-1a hash of the file's size, its first and
// last mebibyte (of a picture sequence: its numbers, its bytes in all and
// its first and last pictures so), and the codec, frame size and time base
// of `video`, its stream that is filtered. "" when it cannot be read.
std::string SourceFingerprint(const std::string& path, const AVStream& video);
