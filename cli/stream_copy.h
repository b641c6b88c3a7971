// What of an input goes unchanged into an output beside the cleaned video:
// sound, subtitles, attached files, side data and chapters.
#pragma once

#include <string>

#include "cli/av_handles.h"

// Audio, subtitle and attachment streams are copied; data streams and
// further video streams are not.
bool IsCopiedType(AVMediaType type);

// Whether the container can hold a stream of `codec`; unknown counts as yes,
// and writing the header says the last word.
bool ContainerHolds(const AVOutputFormat& container, const AVCodecParameters& codec);

// Checks that `container` holds every stream of `input` to copy but the
// video stream `videoIndex`; else false with a one-line reason naming the
// stream and `path`.
bool CheckCopiedStreams(const AVFormatContext& input, int videoIndex,
                        const AVOutputFormat& container, const std::string& path,
                        std::string& error);

// Copies the side data of `from` to `to`; with `onlyPicture` only what
// describes the picture (rotation, stereo, HDR levels), which survives
// coding again, and not the coding details.
void CopySideData(const AVStream& from, AVStream& to, bool onlyPicture);

void CopyChapters(const AVFormatContext& in, AVFormatContext& out);
