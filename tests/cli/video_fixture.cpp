/*
 * Makes test clips and takes them apart again by running ffmpeg and ffprobe through RunProgram.
 * Both programs go through RunOrThrow, which returns their standard output or turns a nonzero exit
 * into an exception carrying their messages; Ffmpeg adds the options shared by its runs. The
 * functions that read a clip have the program write to standard output, so whole decoded streams
 * are held in memory as strings. Bgr0Psnr runs nothing and compares two such strings.
 */
#include "tests/cli/video_fixture.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tests/cli/run_program.h"

namespace {

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
}

std::string RunOrThrow(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run = RunProgram(program, arguments);
    if (run.exitCode != 0) {
        throw std::runtime_error(program + Joined(arguments) + " failed: " + run.standardError);
    }
    return run.standardOutput;
}

std::string Ffmpeg(std::vector<std::string> arguments) {
    // These are global options and go before the caller's. Logging only errors keeps the text of
    // an exception short, and -y overwrites an existing output file instead of refusing.
    arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    return RunOrThrow(FFMPEG_PROGRAM, arguments);
}

} // namespace

void RunFfmpeg(const std::vector<std::string>& arguments) { Ffmpeg(arguments); }

void MakeTestClip(const std::string& path, const std::string& size, int frames,
                  const std::vector<std::string>& videoArguments, const std::string& audioCodec) {
    // The pattern runs at 25 frames a second, so 30 frames give "1.200000".
    const std::string seconds = std::to_string(frames / 25.0);
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + seconds};
    // ffmpeg applies options to the next file named, so the second input has to be complete before
    // the coding options, which belong to the output.
    if (!audioCodec.empty()) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=48000:duration=" +
                                               seconds});
    }
    arguments.insert(arguments.end(), videoArguments.begin(), videoArguments.end());
    if (!audioCodec.empty()) arguments.insert(arguments.end(), {"-c:a", audioCodec});
    // Stops the video at exactly `frames` frames, and the path comes last because it is the output
    // that the options before it describe.
    arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames), path});
    Ffmpeg(arguments);
}

std::string DecodeToBgr0(const std::string& path) {
    // Raw video has no headers or gaps: frames follow each other at width * height * 4 bytes each,
    // so every fourth byte from index 3 is the unused one.
    std::string frames =
        Ffmpeg({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
    // ffmpeg fills the unused byte with 0 or 255 depending on the route.
    for (std::size_t i = 3; i < frames.size(); i += 4) frames[i] = 0;
    return frames;
}

// The bytes come back untouched. A 64x48 frame takes 4608 bytes in yuv420p and twice that in
// yuv420p10le, which stores two bytes a sample.
std::string DecodeToRaw(const std::string& path, const std::string& pixelFormat) {
    return Ffmpeg({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
}

std::vector<std::string> VideoFrameTimes(const std::string& path) {
    std::vector<std::string> times;
    for (std::string line : Lines(RunOrThrow(FFPROBE_PROGRAM,
                                             {"-v", "error", "-select_streams", "v:0",
                                              "-show_entries", "frame=pts_time", "-of",
                                              "csv=p=0", path}))) {
        // Frames with side data get a line of their own for it, and a comma.
        if (line.empty() || line.find_first_of("0123456789") != 0) continue;
        // Drops whatever follows the first comma; without a comma find gives npos and the whole
        // line is kept.
        times.push_back(line.substr(0, line.find(',')));
    }
    return times;
}

// Streams are copied, not decoded, so the checksums cover the coded packets: equal lines mean the
// packets were carried over unchanged.
std::vector<std::string> PacketChecksums(const std::string& path, const std::string& streams) {
    std::vector<std::string> packets;
    for (const std::string& line :
         Lines(Ffmpeg({"-i", path, "-map", streams, "-c", "copy", "-f", "framemd5", "-"}))) {
        // The header names the software version; the packets follow it.
        if (!line.empty() && line[0] != '#') packets.push_back(line);
    }
    return packets;
}

std::string ProbeEntry(const std::string& path, const std::string& stream,
                       const std::string& entry) {
    // This output format leaves out section names and keys, so only the bare value and its line
    // end remain.
    std::string value = RunOrThrow(FFPROBE_PROGRAM, {"-v", "error", "-select_streams", stream,
                                                     "-show_entries", entry, "-of",
                                                     "default=nw=1:nk=1", path});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// Returns -1 when the sizes differ or there is nothing to compare.
double Bgr0Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double squares = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        // Plain char may be signed, where a byte of 200 would read as -56; the casts keep values
        // in 0 to 255.
        double difference = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squares += difference * difference;
        ++count;
    }
    // Equal pictures would otherwise divide by zero below.
    if (squares == 0) return std::numeric_limits<double>::infinity();
    // This is the peak squared over the mean squared error. If each colour byte is off by 1,
    // squares equals count and the result is 10 * log10(65025), about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * count / squares);
}
