// Clips made and inspected with the ffmpeg and ffprobe programs, which
// share no code path with pelk's own reading and writing of video files.
#pragma once

#include <string>
#include <vector>

// Runs ffmpeg quietly with `arguments`; throws with its messages when it fails.
void RunFfmpeg(const std::vector<std::string>& arguments);

// A clip of ffmpeg's testsrc2 pattern, `size` ("WIDTHxHEIGHT") at 25 frames a
// second for `frames` frames, with a sine tone when `audioCodec` is not "",
// coded with `videoArguments` (e.g. {"-c:v", "libx264", "-pix_fmt", "yuv420p"}).
void MakeTestClip(const std::string& path, const std::string& size, int frames,
                  const std::vector<std::string>& videoArguments,
                  const std::string& audioCodec = "");

// Every frame of the first video stream as bgr0 bytes, as ffmpeg converts
// them, with the unused byte 0 as pelk writes it.
std::string DecodeToBgr0(const std::string& path);

// Every frame of the first video stream as raw planes in `pixelFormat`
// (e.g. "yuv420p10le"), as ffmpeg decodes them.
std::string DecodeToRaw(const std::string& path, const std::string& pixelFormat);

// The presentation time stamps of the first video stream's frames, in seconds.
std::vector<std::string> VideoFrameTimes(const std::string& path);

// One line per packet of the streams `streams` selects (ffmpeg's -map, e.g.
// "0:a"): time stamps, size and checksum, as ffmpeg's framemd5 lists them.
std::vector<std::string> PacketChecksums(const std::string& path, const std::string& streams);

// ffprobe's value of `entry` (e.g. "stream=pix_fmt") for stream `stream` (e.g. "v:0").
std::string ProbeEntry(const std::string& path, const std::string& stream,
                       const std::string& entry);

// Peak signal-to-noise ratio of the colour bytes (not the unused fourth) of
// two bgr0 streams of the same length, in dB; infinity when equal.
double Bgr0Psnr(const std::string& a, const std::string& b);
