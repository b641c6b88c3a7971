// The progress line pelk keeps on a terminal while it filters a stream.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// "pelk: 120 frames, 24.3 fps": frames done and the mean rate since the start.
std::string ProgressText(long long frames, double seconds);

// "pelk: frame 1234/5000 (24.7%), 48.2 fps, ETA 1:18": frames done of
// `total`, their mean rate and the time left at that rate; without the
// total and the time left when `total` is unknown (0 or less).
std::string VideoProgressText(long long frames, long long total, double seconds);

// The line's text after `frames` frames in `seconds`.
using ProgressTextMaker = std::function<std::string(long long frames, double seconds)>;

// Rewrites one line of `stream` with "\r" as frames are done: first after
// FirstShowDelay() (so short runs stay silent), then at most every kRefresh.
// Does nothing when not enabled.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstShow = std::chrono::milliseconds(500);
    static constexpr Clock::duration kRefresh = std::chrono::milliseconds(250);

    // The wait before the first showing: kFirstShow, or the milliseconds
    // (0 to 60000) PELK_PROGRESS_DELAY_MS holds, so that a test of a run
    // it holds in the middle need not outwait the line.
    static Clock::duration FirstShowDelay();

    ProgressLine(std::FILE* stream, bool enabled, ProgressTextMaker text = ProgressText);
    ~ProgressLine() { Finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void FrameDone() { FrameDone(Clock::now()); }
    void FrameDone(Clock::time_point now);
    // Shows the final count and ends the line, when a line was shown at all;
    // call before writing anything else to the stream. Later calls do nothing.
    void Finish() { Finish(Clock::now()); }
    void Finish(Clock::time_point now);

private:
    void Show(Clock::time_point now);

    std::FILE* stream_;
    ProgressTextMaker text_;
    bool enabled_;
    bool shown_ = false;
    Clock::duration firstShow_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    long long frames_ = 0;
    std::size_t lastLength_ = 0;
};

// True when `stream` is a terminal: the only place a progress line belongs.
bool IsTerminal(std::FILE* stream);
