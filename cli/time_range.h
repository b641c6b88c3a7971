// A stretch of a video by the times of its frames: --start and --duration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// In nanoseconds from the start of the file. A frame at time t belongs to
// the range when start <= t < end; frames before the file's start count as
// at 0, so that ranges which tile the film hold every frame exactly once.
struct TimeRange {
    std::int64_t start = 0;
    std::int64_t end = -1; // -1: to the end of the video

    bool Whole() const { return start == 0 && end < 0; }
};

// "SECONDS[.FRACTION]" or "[HH:]MM:SS[.FRACTION]", at most nine digits of
// fraction and at most 100000 hours, as nanoseconds. On failure returns
// false with a one-line reason.
bool ParseTime(std::string_view text, std::int64_t& nanoseconds, std::string& error);

// Nanoseconds as the shortest exact decimal seconds, e.g. "600" or "12.04".
std::string SecondsText(std::int64_t nanoseconds);
