/*
 * Counts finished frames and redraws one status line in place on a stream. FrameDone counts each
 * frame and decides by elapsed time whether to call Show, which gets its text from the stored text
 * maker; Finish draws the last count and ends the line. No locking guards this state, so calls on
 * one object must not overlap.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

std::string ProgressText(long long frames, double seconds) {
    char text[96];
    double rate = seconds > 0 ? frames / seconds : 0;
    std::snprintf(text, sizeof text, "pelk: %lld frame%s, %.1f fps", frames,
                  frames == 1 ? "" : "s", rate);
    return text;
}

std::string VideoProgressText(long long frames, long long total, double seconds) {
    const double rate = seconds > 0 ? frames / seconds : 0;
    char text[160];
    if (total <= 0) {
        std::snprintf(text, sizeof text, "pelk: frame %lld, %.1f fps", frames, rate);
        return text;
    }
    const double percent = 100.0 * static_cast<double>(frames) / static_cast<double>(total);
    std::string eta = "?";
    if (rate > 0) {
        // With 1234 of 5000 frames at 48.2 fps, 3766 / 48.2 rounds to 78 seconds, shown as 1:18.
        // The floor of 0 covers a count that runs past the total.
        const long long left = std::llround(std::max(0.0, (total - frames) / rate));
        char clock[32];
        if (left >= 3600) {
            std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", left / 3600, left / 60 % 60,
                          left % 60);
        } else {
            std::snprintf(clock, sizeof clock, "%lld:%02lld", left / 60, left % 60);
        }
        eta = clock;
    }
    std::snprintf(text, sizeof text, "pelk: frame %lld/%lld (%.1f%%), %.1f fps, ETA %s", frames,
                  total, percent, rate, eta.c_str());
    return text;
}

ProgressLine::Clock::duration ProgressLine::FirstShowDelay() {
    const char* value = std::getenv("PELK_PROGRESS_DELAY_MS");
    if (value == nullptr || *value == '\0') return kFirstShow;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would reject a good
    // value.
    errno = 0;
    const long milliseconds = std::strtol(value, &end, 10);
    // Text after the digits, as in "500ms", also falls back to the default.
    if (errno != 0 || *end != '\0' || milliseconds < 0 || milliseconds > 60000) return kFirstShow;
    return std::chrono::milliseconds(milliseconds);
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, ProgressTextMaker text)
    : stream_(stream), text_(std::move(text)), enabled_(enabled), firstShow_(FirstShowDelay()),
      start_(Clock::now()) {}

void ProgressLine::FrameDone(Clock::time_point now) {
    ++frames_;
    if (!enabled_) return;
    if (shown_ ? now - lastShown_ >= kRefresh : now - start_ >= firstShow_) Show(now);
}

void ProgressLine::Finish(Clock::time_point now) {
    if (!enabled_) return;
    if (shown_) {
        Show(now);
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    // Turns the later Finish from the destructor into a no-op, so the line is not ended twice.
    enabled_ = false;
}

void ProgressLine::Show(Clock::time_point now) {
    std::string text = text_(frames_, std::chrono::duration<double>(now - start_).count());
    std::size_t length = text.size();
    // Blanks over the end of a longer line shown before.
    if (length < lastLength_) text.append(lastLength_ - length, ' ');
    std::fprintf(stream_, "\r%s", text.c_str());
    std::fflush(stream_);
    // The length without the blanks, since those already cleared the old tail.
    lastLength_ = length;
    lastShown_ = now;
    shown_ = true;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
