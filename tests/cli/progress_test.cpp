// The progress line's text and when it is written, with the clock given.
#include "cli/progress.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/cli/run_program.h"

namespace {

using Clock = ProgressLine::Clock;
using std::chrono::milliseconds;

// The rate is frames over seconds to one decimal: 120 / 4.9383 gives 24.3. One frame takes the
// singular, and zero seconds gives a rate of 0.0 instead of a division by zero. The last case
// needs a count wider than 32 bits.
TEST(Progress, TextCountsFramesAndTheirMeanRate) {
    EXPECT_EQ(ProgressText(120, 4.9383), "pelk: 120 frames, 24.3 fps");
    EXPECT_EQ(ProgressText(1, 0.5), "pelk: 1 frame, 2.0 fps");
    EXPECT_EQ(ProgressText(0, 0.0), "pelk: 0 frames, 0.0 fps");
    EXPECT_EQ(ProgressText(5, 0.0), "pelk: 5 frames, 0.0 fps");
    EXPECT_EQ(ProgressText(9000000000LL, 1.0), "pelk: 9000000000 frames, 9000000000.0 fps");
}

TEST(Progress, VideoTextShowsTheShareDoneAndTheTimeLeft) {
    // 1234 of 5000 is 24.68%, and 1234 / 25.6 s is 48.2 fps; the 3766 frames left at that rate
    // take about 78 s, shown as 1:18.
    EXPECT_EQ(VideoProgressText(1234, 5000, 25.6), "pelk: frame 1234/5000 (24.7%), 48.2 fps, ETA 1:18");
    EXPECT_EQ(VideoProgressText(5000, 5000, 100), "pelk: frame 5000/5000 (100.0%), 50.0 fps, ETA 0:00");
    // 199990 frames left at 10 fps are 19999 s, so an hours field appears: 5:33:19.
    EXPECT_EQ(VideoProgressText(10, 200000, 1), "pelk: frame 10/200000 (0.0%), 10.0 fps, ETA 5:33:19");
    // With no frame done there is no rate to reckon from, so the time left is a question mark.
    EXPECT_EQ(VideoProgressText(0, 50, 0), "pelk: frame 0/50 (0.0%), 0.0 fps, ETA ?");
    // The container's estimate can fall short of the frames there are.
    EXPECT_EQ(VideoProgressText(60, 50, 2), "pelk: frame 60/50 (120.0%), 30.0 fps, ETA 0:00");
    // A total of -1 stands for an unknown length, which leaves out the total, the share and the
    // time left.
    EXPECT_EQ(VideoProgressText(120, -1, 4.9383), "pelk: frame 120, 24.3 fps");
}

// What a ProgressLine writes, read back from a scratch file.
class ProgressCapture {
public:
    // Members are initialized in the order they are declared, so the folder exists before the path
    // is made and the path before the file is opened. On destruction the file is closed first and
    // the folder removed last.
    ProgressCapture() : path_(folder_.File("stderr")), file_(std::fopen(path_.c_str(), "w+")) {}
    ~ProgressCapture() { std::fclose(file_); }
    std::FILE* File() const { return file_; }
    std::string Written() const {
        // The text may still sit in the stream's buffer, while the read goes through the path and
        // sees only what has been flushed.
        std::fflush(file_);
        return ReadWholeFile(path_);
    }

private:
    ScratchFolder folder_;
    std::string path_;
    std::FILE* file_;
};

// The delay before the first showing, which tests of whole runs set to 0;
// a value that is no such number leaves the usual half second.
TEST(Progress, TheFirstShowingWaitsForTheDelaySetOrHalfASecond) {
    // A null value means the variable is unset. 60000 is the largest delay taken and 60001 is
    // refused, as are an empty text, a sign, trailing letters and a number too large for 64 bits.
    const struct {
        const char* value;
        Clock::duration delay;
    } rows[] = {{nullptr, ProgressLine::kFirstShow}, {"0", milliseconds(0)},
                {"250", milliseconds(250)}, {"60000", milliseconds(60000)},
                {"", ProgressLine::kFirstShow}, {"60001", ProgressLine::kFirstShow},
                {"-1", ProgressLine::kFirstShow}, {"5s", ProgressLine::kFirstShow},
                {"99999999999999999999", ProgressLine::kFirstShow}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
        if (row.value == nullptr) {
            unsetenv("PELK_PROGRESS_DELAY_MS");
        } else {
            setenv("PELK_PROGRESS_DELAY_MS", row.value, 1);
        }
        EXPECT_EQ(ProgressLine::FirstShowDelay().count(), row.delay.count());
        ProgressCapture capture;
        // The line's clock starts between `before` and `after`.
        const Clock::time_point before = Clock::now();
        ProgressLine line(capture.File(), true);
        const Clock::time_point after = Clock::now();
        // The line's clock starts no earlier than `before`, so this moment is at least 1 ms short
        // of the delay whatever the scheduling.
        line.FrameDone(before + row.delay - milliseconds(1));
        EXPECT_EQ(capture.Written(), "") << "shown before the delay";
        // Counted from `after`, the full delay has surely passed. The text says 2 frames because
        // the silent call above counted too.
        line.FrameDone(after + row.delay);
        EXPECT_EQ(capture.Written().rfind("\rpelk: 2 frames, ", 0), 0u) << capture.Written();
    }
    // The variable belongs to the whole process, so tests that run later would otherwise inherit
    // the last row's value.
    unsetenv("PELK_PROGRESS_DELAY_MS");
}

TEST(Progress, ShortRunsStaySilent) {
    ProgressCapture capture;
    Clock::time_point start;
    {
        // The inner block ends the line's life before the file is read, so anything written on
        // destruction would be caught too.
        ProgressLine line(capture.File(), true);
        start = Clock::now();
        for (int i = 0; i < 100; ++i) line.FrameDone(start);
        line.Finish(start + milliseconds(100));
    }
    EXPECT_EQ(capture.Written(), "");
}

TEST(Progress, LongRunsRefreshAFewTimesASecondAndEndTheLine) {
    ProgressCapture capture;
    ProgressLine line(capture.File(), true);
    const Clock::time_point start = Clock::now();
    // 100 frames a second for 2 seconds.
    for (int i = 1; i <= 200; ++i) line.FrameDone(start + milliseconds(10 * i));
    const std::string shown = capture.Written();
    line.Finish(start + milliseconds(2000));
    const std::string finished = capture.Written();

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    std::size_t updates = 0;
    // Each showing starts with one carriage return, so counting them counts the updates.
    for (char c : shown) updates += c == '\r';
    // Shown from 0.5 s on, every 0.25 s at most: 7 times in 2 s.
    EXPECT_GE(updates, 6u);
    EXPECT_LE(updates, 7u);
    EXPECT_EQ(shown.rfind("\rpelk: 50 frames, ", 0), 0u) << shown;
    // What was shown stays in the file as a prefix, so the rest is exactly what Finish added.
    ASSERT_EQ(finished.substr(0, shown.size()), shown);
    EXPECT_EQ(finished.substr(shown.size()), "\rpelk: 200 frames, 100.0 fps\n");
    line.Finish();
    EXPECT_EQ(capture.Written(), finished) << "a second Finish writes nothing";
}

TEST(Progress, AShorterTextBlanksTheEndOfTheLongerOneBefore) {
    ProgressCapture capture;
    ProgressLine line(capture.File(), true);
    const Clock::time_point start = Clock::now();
    // 10 frames in 0.5 s (20.0 fps), then none for 2 s (2.0 fps).
    for (int i = 1; i <= 10; ++i) line.FrameDone(start + milliseconds(50 * i));
    line.Finish(start + milliseconds(5000));
    // The second text is one character shorter, so one space covers the old last letter before the
    // line ends. 10 frames over 5 s make 2.0 fps.
    EXPECT_EQ(capture.Written(),
              "\rpelk: 10 frames, 20.0 fps\rpelk: 10 frames, 2.0 fps \n");
}

TEST(Progress, ADisabledLineWritesNothing) {
    ProgressCapture capture;
    {
        ProgressLine line(capture.File(), false);
        const Clock::time_point start = Clock::now();
        // Three seconds of frames go well past the usual delay, so the silence comes from the
        // `false` above and not from a short run.
        for (int i = 1; i <= 300; ++i) line.FrameDone(start + milliseconds(10 * i));
        line.Finish(start + milliseconds(3000));
    }
    EXPECT_EQ(capture.Written(), "");
}

TEST(Progress, AFileIsNoTerminal) {
    ProgressCapture capture;
    EXPECT_FALSE(IsTerminal(capture.File()));
}

} // namespace
