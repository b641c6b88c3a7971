// One long film on many machines: pelk --start/--duration cleans a stretch
// exact to the frame, and pelk --join puts the stretches back together.
// A run over the whole file is the reference for both.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/time_range.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// Checks pelk's time ranges and joins against a run over the whole file. ParseTime is called
// directly; everything else runs the program on generated clips and compares frame times, decoded
// pixels and audio packet checksums. RangeRow ties a range to the frames it must hold, while
// JoinFixture owns a folder with one film and cuts parts from it for the join tests. Those tests
// first make all parts, then list the folder, then join, so a refused join that leaves a file
// behind is noticed.
constexpr int kFrames = 40;              // 25 a second: frame n at n * 0.04 s
// Decoded BGR0 takes 4 bytes a pixel, so a frame is 12,288 bytes and frame n starts at n times
// that. Clips compared by these offsets have to be 64x48.
constexpr std::size_t kFrameBytes = 64 * 48 * 4;

// Works on its own copy of the first list and keeps the order of both, which matters where the
// lists hold file names, as the last one is OUT.
std::vector<std::string> Concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

ProgramRun Pelk(const std::vector<std::string>& arguments) {
    return RunProgram(PELK_PROGRAM, arguments);
}

// The range must lie within the list: nothing here checks first + count against its size, and
// reading past the end is undefined. The caller asserts the number of frames beforehand.
std::vector<std::string> Slice(const std::vector<std::string>& items, std::size_t first,
                               std::size_t count) {
    return {items.begin() + first, items.begin() + first + count};
}

TEST(PelkParts, TimesAreSecondsOrClockTimesToTheNanosecond) {
    // The fields add up as hours, minutes and seconds: 1:01:30.5 is 3600 + 60 + 30.5 = 3690.5 s.
    // Plain seconds may exceed 59 and have leading zeros, and nine decimals reach down to one
    // nanosecond. The last row, 100000 hours, is the largest time accepted.
    const std::pair<const char*, std::int64_t> good[] = {
        {"0", 0},
        {"90", 90000000000},
        {"000300", 300000000000},
        {"0.04", 40000000},
        {"12.123456789", 12123456789},
        {"1:30", 90000000000},
        {"1:01:30.5", 3690500000000},
        {"100000:00:00", 360000000000000000},
    };
    for (const auto& [text, nanoseconds] : good) {
        SCOPED_TRACE(text);
        // Starting from -1 exposes a parser that reports success without storing a value, even for
        // the row that expects 0.
        std::int64_t parsed = -1;
        std::string error;
        ASSERT_TRUE(ParseTime(text, parsed, error)) << error;
        EXPECT_EQ(parsed, nanoseconds);
    }
    // Several of these sit just outside an accepted form: 1:60 has too many seconds for a clock
    // time, 1:5 lacks a digit, 1.0000000001 has a tenth decimal, and 100000:00:01 is one second
    // over the maximum.
    for (const char* text : {"", "-1", "+1", "1.", ".5", "1:5", "1:60", "1:2:03:04", "1e3",
                             "1.0000000001", "100000:00:01", "99999999999999999999", "1,5"}) {
        SCOPED_TRACE(text);
        std::int64_t parsed = -1;
        std::string error;
        EXPECT_FALSE(ParseTime(text, parsed, error));
        // A refusal has to come with a reason, since that text is what a user gets to see.
        EXPECT_NE(error, "");
    }
}

// The expected frames are given as positions in the whole run, so one table serves every
// container.
struct RangeRow {
    const char* name;
    std::vector<std::string> range; // pelk's --start and --duration
    std::size_t firstFrame;         // of the whole run's frames, the part's
    std::size_t frameCount;
};

// H.264 with a key frame every 10 frames and B-frames between, in Matroska
// (indexed by presentation time), MP4 (indexed by decoding time, so that a
// seek may land past the start) and MPEG-TS (whose times begin at 1.4 s,
// and which seeks by position). The part's frames through FFV1 are
// those of a run over the whole file, bit for bit, at the same times.
TEST(PelkParts, AStretchHoldsExactlyTheFramesOfTheWholeRunInItsRange) {
    // A range holds the frames with start <= time < start + duration. From 0.5 for 0.1 s that is
    // frame 13 (0.52) and frame 14 (0.56): frame 12 at 0.48 is too early, and frame 15 at 0.60
    // falls on the excluded end. A duration beyond the end of the video just takes what is there.
    const RangeRow rows[] = {
        {"from the first frame", {"--start", "0"}, 0, kFrames},
        {"the first frame alone", {"--duration", "0.04"}, 0, 1},
        {"at a key frame", {"--start", "0.4", "--duration", "0.4"}, 10, 10},
        {"at the frame after a key frame", {"--start", "0.44", "--duration", "0.2"}, 11, 5},
        {"just before a key frame", {"--start", "0.36", "--duration", "0.08"}, 9, 2},
        {"between key frames, to the end", {"--start", "0.72"}, 18, kFrames - 18},
        {"between two frames' times", {"--start", "0.5", "--duration", "0.1"}, 13, 2},
        {"at the last frame", {"--start", "1.56"}, 39, 1},
        {"past the end of the video", {"--start", "1.5", "--duration", "100"}, 38, 2},
    };
    for (const char* container : {"mkv", "mp4", "ts"}) {
        SCOPED_TRACE(container);
        ScratchFolder folder;
        const std::string input = folder.File(std::string("in.") + container);
        MakeTestClip(input, "64x48", kFrames,
                     {"-c:v", "libx264", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p"});
        const std::string whole = folder.File("whole.mkv");
        // The reference is made once per container, from the same input and with the same codec as
        // the parts.
        ProgramRun wholeRun = Pelk({"--lossless", input, whole});
        ASSERT_EQ(wholeRun.exitCode, 0) << wholeRun.standardError;
        const std::string wholeFrames = DecodeToBgr0(whole);
        const std::vector<std::string> wholeTimes = VideoFrameTimes(whole);
        // The rows below cut slices out of this list and out of the decoded frames, so a wrong
        // count has to stop the test before an index runs past the end.
        ASSERT_EQ(wholeTimes.size(), static_cast<std::size_t>(kFrames));
        for (const RangeRow& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string part = folder.File("part.mkv");
            ProgramRun run = Pelk(Concatenated(row.range, {"--lossless", input, part}));
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            EXPECT_EQ(run.standardError, "");
            // The part keeps the times of the whole run; it does not start again from zero.
            EXPECT_EQ(VideoFrameTimes(part), Slice(wholeTimes, row.firstFrame, row.frameCount));
            // For the row starting at frame 11 with 5 frames this compares 61,440 bytes from
            // offset 135,168.
            EXPECT_TRUE(DecodeToBgr0(part) ==
                        wholeFrames.substr(row.firstFrame * kFrameBytes,
                                           row.frameCount * kFrameBytes))
                << "the frames differ from the whole run's";
            // Removed so that the next row can only read a file its own run has written.
            std::filesystem::remove(part);
        }
        // The 40 frames end at 1.56 s, so 1.6 is the first frame time without a frame. The same
        // start holds for MPEG-TS, so times count from the beginning of the video, not from the
        // stream's own 1.4 s.
        ProgramRun empty = Pelk({"--start", "1.6", input, folder.File("empty.mkv")});
        EXPECT_EQ(empty.exitCode, 1);
        EXPECT_EQ(empty.standardError, "pelk: '" + input + "' has no frame from 0:01.60 on\n");
        EXPECT_FALSE(std::filesystem::exists(folder.File("empty.mkv")));
    }
}

// A part is all of its range or nothing: joined, one that damage cut short
// would leave a gap in the film.
TEST(PelkParts, ARangeWithDamageWritesNoPart) {
    ScratchFolder folder;
    MakeTestClip(folder.File("whole.mkv"), "64x48", 50, {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    const std::string whole = ReadWholeFile(folder.File("whole.mkv"));
    const std::string input = folder.File("cut.mkv");
    // Cutting the bytes in half keeps the header and the early frames readable, so the damage
    // shows only when reading reaches the cut.
    WriteWholeFile(input, whole.substr(0, whole.size() / 2));
    const std::string part = folder.File("part.mkv");
    ProgramRun damaged = Pelk({"--start", "0.2", input, part});
    EXPECT_EQ(damaged.exitCode, 1);
    // The expected text stops inside the time of the damage, because the exact frame depends on
    // how the bytes are laid out in the file.
    EXPECT_EQ(damaged.standardError.rfind(
                  "pelk: '" + input + "' is damaged in the range, and a part is written only "
                                      "whole; clean the video in one run to keep what decodes "
                                      "(damaged at 0:0",
                  0),
              0u)
        << damaged.standardError;
    // Neither the part nor a temporary file may remain, although frames before the cut could be
    // decoded.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"cut.mkv", "whole.mkv"}));
    // Before the damage the range is whole.
    ProgramRun before = Pelk({"--start", "0.2", "--duration", "0.4", input, part});
    EXPECT_EQ(before.exitCode, 0) << before.standardError;
    // From 0.2 up to 0.6 s at 25 frames a second are frames 5 to 14, ten in all. Damage elsewhere
    // in the file does not count against a range that ends before it.
    EXPECT_EQ(VideoFrameTimes(part).size(), 10u);
}

// Holds a film with H.264 video and FLAC sound in a folder of its own, and makes parts of it on
// request.
struct JoinFixture {
    ScratchFolder folder;
    // Initialised from folder, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::string input = folder.File("film.mkv");

    JoinFixture() {
        MakeTestClip(input, "64x48", kFrames,
                     {"-c:v", "libx264", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p"}, "flac");
    }

    // The part of `range` through `codec` options, named `name`.
    std::string MakePart(const std::string& name, const std::vector<std::string>& range,
                         const std::vector<std::string>& codec = {"--lossless"}) {
        const std::string path = folder.File(name);
        ProgramRun run = Pelk(Concatenated(Concatenated(range, codec), {input, path}));
        // An ASSERT needs a function returning void, so a failed run is only recorded here and the
        // path is returned all the same; the later checks then fail too.
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        return path;
    }
};

// Parts that tile the film, cut at and between key frames, join into the
// whole run: through FFV1 the same frames at the same times, and with the
// default codec the input's frame count and times; the sound is the input's.
TEST(PelkParts, JoinedPartsAreTheWholeRun) {
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "FFV1" : "the default codec");
        JoinFixture film;
        const std::vector<std::string> codec =
            lossless ? std::vector<std::string>{"--lossless"} : std::vector<std::string>{};
        // The cuts give 10, 8 and 22 frames, 40 together. The one at 0.4 s falls on key frame 10,
        // the one at 0.7 s between frame 17 (0.68) and frame 18 (0.72), neither of them a key
        // frame. The starts are written in two notations.
        const std::vector<std::string> parts = {
            film.MakePart("1.mkv", {"--duration", "0.4"}, codec),
            film.MakePart("2.mkv", {"--start", "0.4", "--duration", "0.3"}, codec),
            film.MakePart("3.mkv", {"--start", "0:00.7"}, codec)};
        const std::string joined = film.folder.File("joined.mkv");
        ProgramRun join =
            Pelk(Concatenated(Concatenated({"--join"}, parts), {"--audio-from", film.input, joined}));
        ASSERT_EQ(join.exitCode, 0) << join.standardError;
        EXPECT_EQ(join.standardError, "");
        const std::string whole = film.folder.File("whole.mkv");
        ASSERT_EQ(Pelk(Concatenated(codec, {film.input, whole})).exitCode, 0);
        EXPECT_EQ(VideoFrameTimes(joined), VideoFrameTimes(film.input));
        EXPECT_EQ(VideoFrameTimes(joined), VideoFrameTimes(whole));
        // With a lossy codec each part is encoded by itself, so its pixels need not match those of
        // one continuous encode; there only the times are compared.
        if (lossless) {
            EXPECT_TRUE(DecodeToBgr0(joined) == DecodeToBgr0(whole));
        }
        // Equal packet checksums mean that the sound was copied from the film and not encoded
        // again.
        EXPECT_EQ(PacketChecksums(joined, "0:a"), PacketChecksums(film.input, "0:a"));
    }
}

// A join that would lose or repeat frames is refused before OUT appears.
TEST(PelkParts, AJoinWithAMissingReorderedOrForeignPartIsRefused) {
    // a, b and c tile the film at 0.4 and 0.8 s. The other files each break one condition: d
    // starts inside c, longB reaches to 1.0 s into c, lossyC uses another codec, and otherC comes
    // from a longer film.
    JoinFixture film;
    const std::string a = film.MakePart("a.mkv", {"--duration", "0.4"});
    const std::string b = film.MakePart("b.mkv", {"--start", "0.4", "--duration", "0.4"});
    const std::string c = film.MakePart("c.mkv", {"--start", "0.8"});
    const std::string d = film.MakePart("d.mkv", {"--start", "1.2"});
    const std::string longB = film.MakePart("long-b.mkv", {"--start", "0.4", "--duration", "0.6"});
    const std::string lossyC = film.MakePart("lossy-c.mkv", {"--start", "0.8"}, {});
    // Starts where b does and asks for 10 frames, as many as b holds, but was limited by --frames
    // and not by a duration, so it does not count as a part.
    const std::string tryB = film.MakePart("try.mkv", {"--start", "0.4", "--frames", "10"});
    const std::string whole = film.MakePart("whole.mkv", {});
    const std::string other = film.folder.File("other.mkv");
    MakeTestClip(other, "64x48", kFrames + 5, {"-c:v", "libx264", "-g", "10"}, "flac");
    const std::string otherC = film.folder.File("other-c.mkv");
    ASSERT_EQ(Pelk({"--lossless", "--start", "0.8", other, otherC}).exitCode, 0);
    // Opens the quotation and the path, so that a row only adds the file name and the closing
    // quote.
    const std::string q = "'" + film.folder.Path() + "/";

    // Each row breaks the tiling in one way: a gap in the middle, at the start or at the end, a
    // wrong order, a repeat, an overlap, or a part after one that already runs to the end. The
    // remaining rows fit in time but differ in codec, origin or tags.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{a, c}, "no part holds 0:00.40 to 0:00.80 (between " + q + "a.mkv' and " + q + "c.mkv')"},
        {{b, c}, "no part holds 0:00.00 to 0:00.40 (before " + q + "b.mkv')"},
        {{a, b}, "no part holds '" + film.input + "' from 0:00.80 on (after " + q + "b.mkv')"},
        {{b, a, c}, q + "a.mkv' (from 0:00.00) comes after " + q +
                        "b.mkv' (from 0:00.40); give the parts in order, each once"},
        {{a, a, b, c}, q + "a.mkv' (from 0:00.00) comes after " + q +
                           "a.mkv' (from 0:00.00); give the parts in order, each once"},
        {{a, longB, c}, q + "c.mkv' begins at 0:00.80, before the end of " + q +
                            "long-b.mkv' at 0:01.00 (the parts overlap)"},
        {{a, b, c, c}, q + "c.mkv' (from 0:00.80) comes after " + q +
                           "c.mkv' (from 0:00.80); give the parts in order, each once"},
        {{a, b, c, d}, q + "c.mkv' holds the video to its end; " + q +
                           "d.mkv' cannot follow it (give the parts in order, each once)"},
        {{a, b, lossyC}, q + "lossy-c.mkv' is coded unlike " + q +
                             "a.mkv'; make every part with the same options"},
        {{a, tryB, c}, q + "try.mkv' is not a part pelk made with --start or --duration (parts "
                           "in .mkv files keep the tags that say what they hold)"},
        {{whole}, q + "whole.mkv' is not a part pelk made with --start or --duration (parts in "
                      ".mkv files keep the tags that say what they hold)"},
        {{a, b, otherC}, q + "other-c.mkv' was cut from another video than " + q + "a.mkv'"},
    };
    const std::string out = film.folder.File("out.mkv");
    const std::vector<std::string> before = film.folder.Names();
    for (const auto& [parts, message] : rows) {
        SCOPED_TRACE(message);
        ProgramRun run =
            Pelk(Concatenated(Concatenated({"--join"}, parts), {"--audio-from", film.input, out}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, "pelk: " + message + "\n");
        // All rows share this folder, so a file left by one refused join would also make the rows
        // after it fail.
        EXPECT_EQ(film.folder.Names(), before);
    }
}

} // namespace

namespace {

// A part is taken for what its packets hold, not for what its tags say: one
// cut short, one of another file of the same size or one made with other
// settings is refused, naming it, before OUT appears.
TEST(PelkParts, AJoinOfACutShortForeignOrOtherwiseMadePartIsRefused) {
    JoinFixture film;
    const std::string a = film.MakePart("a.mkv", {"--duration", "0.8"});
    const std::string b = film.MakePart("b.mkv", {"--start", "0.8"});
    // Keeps the front half, and with it the tags that describe the part, while the frames they
    // promise are partly gone.
    auto cutInHalf = [&](const std::string& part, const std::string& name) {
        const std::string bytes = ReadWholeFile(part);
        WriteWholeFile(film.folder.File(name), bytes.substr(0, bytes.size() / 2));
        return film.folder.File(name);
    };
    const std::string cutA = cutInHalf(a, "cut-a.mkv");
    const std::string cutB = cutInHalf(b, "cut-b.mkv");
    // Whole clusters fewer, its tags kept: a clean file that lost frames.
    const std::string shortB = film.folder.File("short-b.mkv");
    // Without -copyts ffmpeg would shift the times to start at zero, and the part would be refused
    // for moved frames instead. From 0.8 s to the end are 20 frames, of which 12 are kept.
    RunFfmpeg({"-copyts", "-i", b, "-c", "copy", "-frames:v", "12", shortB});
    // Its frames moved to begin at 0.
    const std::string movedB = film.folder.File("moved-b.mkv");
    RunFfmpeg({"-i", b, "-c", "copy", movedB});
    // The film with one digit of its encoder tag changed: the same size, other content.
    std::string sameSize = ReadWholeFile(film.input);
    // libavformat writes its name and version into the files it makes, which gives a byte that can
    // be changed without touching a frame or the file's length.
    const std::size_t tag = sameSize.find("Lavf");
    // If the tag were not found, the index below would lie outside the string.
    ASSERT_NE(tag, std::string::npos);
    // A 9 becomes 8 and anything else becomes 9, so the byte is sure to differ and still be a
    // digit.
    sameSize[tag + 4] = sameSize[tag + 4] == '9' ? '8' : '9';
    WriteWholeFile(film.folder.File("same-size.mkv"), sameSize);
    const std::string foreignB = film.folder.File("foreign-b.mkv");
    ASSERT_EQ(Pelk({"--lossless", "--start", "0.8", film.folder.File("same-size.mkv"), foreignB})
                  .exitCode,
              0);
    const std::string foreignA = film.folder.File("foreign-a.mkv");
    ASSERT_EQ(Pelk({"--lossless", "--duration", "0.8", film.folder.File("same-size.mkv"),
                    foreignA})
                  .exitCode,
              0);
    // The preset goes in with the codec options because MakePart replaces its default --lossless
    // by the list it is given.
    const std::string grainB =
        film.MakePart("grain-b.mkv", {"--start", "0.8"}, {"--lossless", "--preset", "grain"});
    const std::string q = "'" + film.folder.Path() + "/";

    // Only the beginning and the end of the message are fixed; what lies between, such as the
    // settings, is left open. An empty ending asks for nothing but the final newline.
    struct JoinRow {
        const char* name;
        std::vector<std::string> parts;
        std::string opening; // of the message, after "pelk: "
        std::string ending;
    };
    // The two rows with same-size files differ in what gives them away: foreignB disagrees with
    // the part before it, whereas foreignA and foreignB agree with each other and can only be
    // caught by comparing them with the film itself.
    const JoinRow rows[] = {
        {"first part cut short", {cutA, b}, q + "cut-a.mkv' ", "; make it again"},
        {"last part cut short", {a, cutB}, q + "cut-b.mkv' ", "; make it again"},
        {"part that lost frames", {a, shortB},
         q + "short-b.mkv' holds 12 of the 20 frames of '" + film.input + "' from 0:00.80 on",
         "(its file ends early or lost frames); make it again"},
        {"part whose frames moved", {a, movedB},
         q + "moved-b.mkv' holds a frame at 0:00.00 where '" + film.input +
             "' has one at 0:00.80",
         "; make it again"},
        {"part of a file of the same size", {a, foreignB},
         q + "foreign-b.mkv' was cut from another video than " + q + "a.mkv'", ""},
        {"parts of a file of the same size", {foreignA, foreignB},
         q + "foreign-a.mkv' was not cut from '" + film.input + "'",
         "(the fingerprint of the file it was cut from differs)"},
        {"part made with other settings", {a, grainB},
         q + "grain-b.mkv' was made with Config(",
         "; make every part with the same settings, or join them anyway with "
         "--mixed-settings"},
    };
    const std::string out = film.folder.File("out.mkv");
    const std::vector<std::string> before = film.folder.Names();
    for (const JoinRow& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRun run = Pelk(
            Concatenated(Concatenated({"--join"}, row.parts), {"--audio-from", film.input, out}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError.rfind("pelk: " + row.opening, 0), 0u) << run.standardError;
        const std::string ending = row.ending + "\n";
        // The smaller of the two lengths keeps the subtraction from wrapping around when the
        // output is shorter than the ending: with 5 characters printed and 20 expected, the whole
        // output is compared and the check fails normally instead of throwing.
        EXPECT_EQ(run.standardError.substr(run.standardError.size() -
                                           std::min(ending.size(), run.standardError.size())),
                  ending)
            << run.standardError;
        // The middle of the message is not compared, so a second line hidden there would otherwise
        // go unnoticed.
        EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
        EXPECT_EQ(film.folder.Names(), before);
    }

    // Said so, parts of other settings are joined, with a warning naming them.
    ProgramRun mixed =
        Pelk({"--join", a, grainB, "--mixed-settings", "--audio-from", film.input, out});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.standardError;
    ASSERT_EQ(Lines(mixed.standardError).size(), 1u) << mixed.standardError;
    EXPECT_EQ(mixed.standardError.rfind("pelk: warning: " + q + "grain-b.mkv' was made with ", 0),
              0u)
        << mixed.standardError;
    // The override lifts the comparison of settings but not the demand for completeness: every
    // frame time of the film must still be there.
    EXPECT_EQ(VideoFrameTimes(out), VideoFrameTimes(film.input));
}

} // namespace
