/*
 * Keeps a frame count and rate on a single line of a stream, redrawn in place as frames finish.
 * Finishing draws the final figures and ends the line, so later output starts on a fresh one.
 */
#include "tools/pelk/progress.h"

#include <unistd.h>

std::string ProgressText(long long frames, double seconds) {
    char text[96];
    double rate = seconds > 0 ? frames / seconds : 0;
    std::snprintf(text, sizeof text, "pelk: %lld frame%s, %.1f fps", frames,
                  frames == 1 ? "" : "s", rate);
    return text;
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, ProgressTextMaker text)
    : stream_(stream), text_(std::move(text)), enabled_(enabled), start_(Clock::now()) {}

void ProgressLine::FrameDone(Clock::time_point now) {
    ++frames_;
    if (!enabled_) return;
    // Nothing appears before kFirstShow has passed, so a short run stays silent; after that,
    // redraws are at least kRefresh apart.
    if (shown_ ? now - lastShown_ >= kRefresh : now - start_ >= kFirstShow) Show(now);
}

void ProgressLine::Finish(Clock::time_point now) {
    if (!enabled_) return;
    if (shown_) {
        Show(now);
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    enabled_ = false;
}

void ProgressLine::Show(Clock::time_point now) {
    std::string text = text_(frames_, std::chrono::duration<double>(now - start_).count());
    std::size_t length = text.size();
    // Blanks over the end of a longer line shown before.
    if (length < lastLength_) text.append(lastLength_ - length, ' ');
    std::fprintf(stream_, "\r%s", text.c_str());
    std::fflush(stream_);
    // The length without blanks: 40 characters followed by 35 add 5 blanks, and a following 35
    // adds none.
    lastLength_ = length;
    lastShown_ = now;
    shown_ = true;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
