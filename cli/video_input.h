// Opening a video file and its decoder.
#pragma once

#include <string>

#include "cli/av_handles.h"
#include "cli/picture.h"
#include "cli/picture_sequence.h"

class InputStream;

struct VideoInput {
    IoContextHandle io; // reads an InputStream; outlives `format`, which reads through it
    InputFormatHandle format;
    int videoIndex = -1; // the stream pelk filters
    CodecContextHandle decoder;
    bool isSequence = false;   // numbered pictures, read by FFmpeg's image reader
    PictureSequence sequence;  // with isSequence; frame k (its time stamp) is picture first + k

    AVStream* VideoStream() const { return format->streams[videoIndex]; }
};

// Opens `path` (a video file, a picture, a pattern of numbered pictures
// or a folder of them) and the decoder of its stream `streamIndex` (as ffprobe
// numbers them), or of its first video stream when `streamIndex` is -1.
// `interrupt` is polled while reading, to stop on a signal. A stream of
// frames of more than `maxPixels` pixels is refused before any of its
// frames is allocated, also while the file is probed, and the decoder
// allocates none larger later. On failure returns false with a one-line
// reason naming the file.
// With `stream`, `path` is read from it, once, as FFmpeg reads a pipe.
bool OpenVideoInput(const std::string& path, int streamIndex, const AVIOInterruptCB& interrupt,
                    VideoInput& input, std::string& error,
                    std::int64_t maxPixels = kMaxPicturePixels, InputStream* stream = nullptr);

// The refusal of a frame of `width` x `height` pixels, more than `maxPixels`.
std::string TooLargeFrameText(const std::string& path, std::int64_t width, std::int64_t height,
                              std::int64_t maxPixels);

// Where in `input` a frame at `seconds` is, as messages say it: "1:02.50",
// or of a sequence "picture 'scan_086403.dpx'".
std::string PlaceText(const VideoInput& input, double seconds);

// "stream 2 (audio, aac)": a stream as messages name it.
std::string StreamName(const AVStream& stream);

// A time stamp in seconds, or -1 when there is none (AV_NOPTS_VALUE).
double SecondsOf(std::int64_t timestamp, AVRational timeBase);

// A file name as messages quote it: 'name'.
std::string Quoted(const std::string& path);

// A time in seconds as "1:02.50" or "1:00:02.50".
std::string ClockText(double seconds);
