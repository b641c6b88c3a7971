// Joining the parts of a film cleaned in stretches on several machines
// (pelk --start TIME --duration TIME IN PART) into one file, with the
// film's other streams copied from it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The tags by which a part says what it holds: the range of its frames in
// nanoseconds (no end tag: to the end of the video), the size in bytes of
// the file it was cut from and the number of the stream filtered.
constexpr const char* kPartStartTag = "PELK_PART_START";
constexpr const char* kPartEndTag = "PELK_PART_END";
constexpr const char* kPartSourceSizeTag = "PELK_PART_SOURCE_SIZE";
constexpr const char* kPartSourceStreamTag = "PELK_PART_SOURCE_STREAM";

struct JoinJob {
    std::vector<std::string> partPaths; // in the order of their ranges
    std::string inputPath;              // the film the parts were cut from
    std::string outputPath;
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
// input to its end with no gap or overlap and that they are coded alike,
// then writes their video packets unchanged, in order, with the input's
// sound, subtitles, attachments and chapters into job.outputPath, which
// appears only when complete. Streams left out are warned of on `messages`.
JoinResult JoinParts(const JoinJob& job, std::FILE* messages);
