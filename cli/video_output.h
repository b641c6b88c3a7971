// Writing the filtered video, with the input's other streams copied, into
// a temporary file that becomes the output only once it is complete.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/av_handles.h"
#include "cli/colour_conversion.h"
#include "cli/encoder_choice.h"
#include "cli/frame_planes.h"
#include "cli/output_file.h"
#include "cli/picture_writers.h"
#include "cli/video_input.h"

struct VideoOutputSettings {
    std::string codec;         // an FFmpeg encoder; "" for the input's family
    CodecOptions codecOptions; // --codec-option, after the defaults of the choice
    bool lossless = false;     // FFV1 when no codec is named
    bool videoOnly = false;    // none of the input's other streams or chapters
    std::vector<std::pair<std::string, std::string>> tags; // set on the output file
    bool keepPictures = false; // of a sequence OUT, pictures already there are left as they are
    int jpegQuality = 2;       // of JPEG pictures: FFmpeg's quality scale, 1 (best) to 31
};

struct VideoOutput {
    OutputFormatHandle format;
    CodecContextHandle encoder;
    int videoIndex = -1;          // the filtered stream in the output
    std::vector<int> streamMap;   // output stream of each input stream, -1 when left out
    YuvColour colour;             // of the encoder's frames when they are YUV
    FrameRoute route;             // how the decoded frames go through the filter
    std::string path;
    OutputFile file;              // written under a temporary name until complete
    std::int64_t lastPts = AV_NOPTS_VALUE;

    // A picture or a sequence of pictures rather than a video file: no
    // container; each frame's picture is written whole under a temporary
    // name and renamed.
    bool pictures = false;
    bool onePicture = false;       // OUT names one picture, not a pattern
    bool numberFromPts = false;    // picture first + time stamp, else first + frames so far
    long long firstNumber = 1;     // of the sequence OUT
    bool keepPictures = false;     // from the settings
    long long picturesDone = 0;    // handed over to be written, or kept, so far
    long long picturesKept = 0;    // of those, kept as they were
    PacketHandle heldPicture;      // of onePicture, written at the end
    std::unique_ptr<PictureWriters> writers; // of a sequence: code and write its pictures
};

// The picture of a sequence OUT that the frame with time stamp `pts`, the
// `index`th frame filtered (from 0), goes to.
std::string PictureNameOf(const VideoOutput& output, std::int64_t pts, long long index);

// Whether the frame's picture is already there and kept (keepPictures).
bool PictureIsKept(const VideoOutput& output, std::int64_t pts, long long index);

// Counts a frame whose picture was kept rather than written.
void NotePictureKept(VideoOutput& output);

// The pictures of a sequence OUT that are there, whole: kept or written.
long long PicturesInPlace(VideoOutput& output);

// The container that `path`'s name asks for, as an empty output. On failure
// returns false with a one-line reason naming the endings pelk writes.
bool OpenOutputContainer(const std::string& path, OutputFormatHandle& format,
                         std::string& error);

// When `path` names a picture or a pattern of numbered pictures (see
// still_format.h), opens the encoder of that picture format and writes
// nothing yet. Else checks that the output's container holds every stream to copy, opens the
// encoder and writes the container's header into a temporary file beside
// `path`. Streams pelk does not copy (data, further video), and the
// input's codec family when the container cannot hold it, are named in
// `warnings`. On failure returns false with a one-line reason, leaving no
// file behind.
bool OpenVideoOutput(const VideoInput& input, const std::string& path,
                     const VideoOutputSettings& settings, const AVIOInterruptCB& interrupt,
                     VideoOutput& output, std::vector<std::string>& warnings,
                     std::string& error);

// Encodes `frame` (in the encoder's pixel format, its time stamp in the
// input stream's time base) and writes what the encoder gives back.
bool EncodeVideoFrame(VideoOutput& output, AVFrame& frame, std::string& error);

// Writes `packet` of input stream `inputIndex` unchanged into its output stream.
bool CopyPacket(VideoOutput& output, const VideoInput& input, AVPacket& packet,
                std::string& error);

// Drains the encoder, ends the file and renames it over `path`.
bool FinishVideoOutput(VideoOutput& output, std::string& error);

// Closes the output and removes the temporary file. Safe to call twice.
void DiscardVideoOutput(VideoOutput& output);
