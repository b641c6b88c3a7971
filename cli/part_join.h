// Joining the parts of a film cleaned in stretches on several machines
// (pelk --start TIME --duration TIME IN PART) into one file, with the
// film's other streams copied from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/picture.h"

// The tags by which a part says what it holds: the range of its frames in
// nanoseconds (no end tag: to the end of the video), the size in bytes of
// the file it was cut from, the fingerprint of that file's content
// (SourceFingerprint), the number of the stream filtered and the filter's
// settings as their script line.
constexpr const char* kPartStartTag = "PELK_PART_START";
constexpr const char* kPartEndTag = "PELK_PART_END";
constexpr const char* kPartSourceSizeTag = "PELK_PART_SOURCE_SIZE";
constexpr const char* kPartSourceFingerprintTag = "PELK_PART_SOURCE_FINGERPRINT";
constexpr const char* kPartSourceStreamTag = "PELK_PART_SOURCE_STREAM";
constexpr const char* kPartSettingsTag = "PELK_PART_SETTINGS";

struct JoinJob {
    std::vector<std::string> partPaths; // in the order of their ranges
    std::string inputPath;              // the film the parts were cut from
    std::string outputPath;
    bool allowMixedSettings = false; // join parts made with other settings, with a warning
    std::int64_t maxPixels = kMaxPicturePixels; // largest frame of the parts and the input
};

enum class JoinOutcome {
    Written,
    Failed,  // nothing written
    Stopped, // stopped by a signal, nothing written
};

struct JoinResult {
    JoinOutcome outcome = JoinOutcome::Failed;
    std::string message; // why it failed
};

// Checks that the parts' ranges follow each other from the start of the
// input to its end with no gap or overlap, that they were cut from the
// input's content, made with the same settings and coded alike, then
// writes their video packets unchanged, in order, with the input's sound,
// subtitles, attachments and chapters into job.outputPath, which appears
// only when complete: only when every part's packets held every frame of
// the input in its range, no more and no fewer, none of them damaged.
// Streams left out are warned of on `messages`.
JoinResult JoinParts(const JoinJob& job, std::FILE* messages);
