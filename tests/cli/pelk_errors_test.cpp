// pelk's failures, run as a program: one line on standard error, a nonzero
// exit, and nothing in the folder created, changed or left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"

namespace {

// Runs pelk as a child process on bad files, bad arguments and unwritable outputs, and compares
// its exit code, both output streams and the folder with what is expected. FillFolder prepares the
// files, Snapshot records them before and after the run, and WithFolder puts the folder's path
// into the table's texts, so the first snapshot has to fall between filling and running. In the
// table, exit code 1 goes with files pelk cannot use and 2 with command lines it rejects. The
// remaining tests cover a write cut off midway, a locked folder, output permissions, and help and
// version.
const std::string kPrevious = "previous contents of old.png";

// A valid PNG whose header claims a size pelk refuses to allocate.
std::string Oversized(std::string png, std::uint32_t width, std::uint32_t height) {
    // The IHDR chunk follows the 8-byte signature: length, type, width, height ..., CRC.
    auto putBigEndian = [&](std::size_t at, std::uint32_t value) {
        // PNG stores integers with the high byte first: the shifts run 24, 16, 8, 0, so 9000
        // (0x2328) becomes 00 00 23 28.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    // The width begins at byte 16, after the signature (8), the chunk length (4) and the chunk
    // type (4); the height follows at 20.
    putBigEndian(16, width);
    putBigEndian(20, height);
    // The CRC covers the type and the 13 data bytes but not the length, so 17 bytes from offset
    // 12, and is stored right behind them at 29. It has to be computed after both sizes are in
    // place; with a stale CRC the file would count as damaged, not as too large.
    putBigEndian(29, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    return png;
}

// A folder with a good picture, files that only look like pictures, an
// existing output and a subfolder.
void FillFolder(const ScratchFolder& folder) {
    WriteTestPng(folder.File("in.png"), NoisyPicture(60, 40, 3, 1));
    // The broken variants are made from these bytes, so each differs from a readable picture in
    // one respect.
    const std::string good = ReadWholeFile(folder.File("in.png"));
    WriteWholeFile(folder.File("text.png"), "This is not a picture.\n");
    WriteWholeFile(folder.File("empty.png"), "");
    // The first half still carries the signature, so the file is recognised as PNG and fails
    // later, when its data runs out.
    WriteWholeFile(folder.File("truncated.png"), good.substr(0, good.size() / 2));
    std::string damaged = good;
    // XOR with a nonzero value is sure to change the byte, and the length stays the same. What
    // libpng says about it depends on where the change lands, which is why the table leaves the
    // end of that message open.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    WriteWholeFile(folder.File("damaged.png"), damaged);
    // 9000 x 8000 is 72,000,000 pixels, just above the limit of 67,108,864 (8192 x 8192).
    WriteWholeFile(folder.File("huge.png"), Oversized(good, 9000, 8000));
    // The contents are not a PNG at all, so an output written over them cannot be mistaken for the
    // old file.
    WriteWholeFile(folder.File("old.png"), kPrevious);
    // Left empty, it serves both as an input folder without pictures and as an output name already
    // taken by a folder.
    std::filesystem::create_directory(folder.File("sub"));
}

// Every name in the folder, with the contents of the files.
std::map<std::string, std::string> Snapshot(const ScratchFolder& folder) {
    // An ordered map makes two snapshots comparable whatever order the directory is walked in. A
    // leftover temporary file shows as an extra key, an altered file as a different value; times
    // and permissions are not recorded.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        contents[entry.path().string()] =
            entry.is_directory() ? "<folder>" : ReadWholeFile(entry.path().string());
    }
    return contents;
}

// Replaces each "{dir}" in a copy of the text, searching again from the start after every
// replacement. The loop therefore ends only if the folder's path does not itself contain "{dir}".
// The 5 is the length of that marker.
std::string WithFolder(std::string text, const ScratchFolder& folder) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, folder.Path());
    }
    return text;
}

// One run of pelk and its expected failure. The texts are templates because each row gets its own
// folder, whose path is known only once the row runs.
struct ErrorRow {
    const char* name;
    std::vector<std::string> arguments; // "{dir}" stands for the folder
    int exitCode;
    // Kept without the final newline, which the comparison adds, and not empty, since the test
    // looks at its last character.
    std::string message; // the whole line, "{dir}" as above; a final '*' stands for libpng's words
};

TEST(PelkErrors, FailuresAreOneLineAndLeaveTheFilesAsTheyWere) {
    // Most rows name the existing old.png as output, so a run that opened its output before
    // finding the error would change the snapshot.
    const ErrorRow rows[] = {
        {"missing input", {"{dir}/missing.png", "{dir}/old.png"}, 1,
         "pelk: cannot open '{dir}/missing.png': No such file or directory"},
        // Whatever its name, a file without the PNG signature is taken as video.
        {"text file", {"{dir}/text.png", "{dir}/old.mkv"}, 1,
         "pelk: '{dir}/text.png' is neither a PNG picture nor a video file FFmpeg can read"},
        {"empty file", {"{dir}/empty.png", "{dir}/out.mkv"}, 1,
         "pelk: '{dir}/empty.png' is neither a PNG picture nor a video file FFmpeg can read"},
        {"truncated PNG", {"{dir}/truncated.png", "{dir}/old.png"}, 1,
         "pelk: '{dir}/truncated.png' is a damaged PNG file: the file ends early"},
        {"damaged PNG", {"{dir}/damaged.png", "{dir}/old.png"}, 1,
         "pelk: '{dir}/damaged.png' is a damaged PNG file: *"},
        {"picture too large", {"{dir}/huge.png", "{dir}/old.png"}, 1,
         "pelk: '{dir}/huge.png' is 9000x8000, larger than the 67108864 pixels pelk accepts"},
        {"folder without pictures as input", {"{dir}/sub", "{dir}/out_%02d.png"}, 1,
         "pelk: the folder '{dir}/sub' holds no numbered pictures"},
        {"missing output folder", {"{dir}/in.png", "{dir}/none/out.png"}, 1,
         "pelk: cannot write '{dir}/none/out.png': No such file or directory"},
        {"output below a file", {"{dir}/in.png", "{dir}/text.png/out.png"}, 1,
         "pelk: cannot write '{dir}/text.png/out.png': Not a directory"},
        {"folder as output", {"{dir}/in.png", "{dir}/sub"}, 1,
         "pelk: cannot write '{dir}/sub': Is a directory"},
        {"malformed script line", {"--config", "Config(7, 4)", "{dir}/in.png", "{dir}/old.png"}, 2,
         "pelk: --config: Config takes 8 values, found 2 (see pelk --help)"},
        {"unknown option", {"--strength", "3", "{dir}/in.png", "{dir}/old.png"}, 2,
         "pelk: unknown option '--strength' (see pelk --help)"},
        {"missing value", {"{dir}/in.png", "{dir}/old.png", "--range"}, 2,
         "pelk: option --range needs a value (see pelk --help)"},
        {"bad value", {"--range", "wide", "{dir}/in.png", "{dir}/old.png"}, 2,
         "pelk: option --range: 'wide' is not a whole number from -2147483648 to 2147483647 "
         "(see pelk --help)"},
        {"one file", {"{dir}/in.png"}, 2,
         "pelk: expected IN and OUT, got 1 file name (see pelk --help)"},
        {"zero frame size", {"--raw", "0x480"}, 2,
         "pelk: --raw: width and height must be at least 1, got '0x480' (see pelk --help)"},
        {"huge frame size", {"--raw", "100000x100000"}, 2,
         "pelk: --raw: size '100000x100000' is larger than the 67108864 pixels pelk accepts "
         "(see pelk --help)"},
        {"malformed frame size", {"--raw", "640x480x2"}, 2,
         "pelk: --raw: expected WIDTHxHEIGHT such as 1920x1080, got '640x480x2' (see pelk --help)"},
        {"zero threads", {"--threads", "0", "{dir}/in.png", "{dir}/old.png"}, 2,
         "pelk: --threads: expected a thread count from 1 to 256, got '0' (see pelk --help)"},
        {"too many threads", {"--threads=1000", "--raw", "4x4"}, 2,
         "pelk: --threads: expected a thread count from 1 to 256, got '1000' (see pelk --help)"},
        {"missing thread count", {"{dir}/in.png", "{dir}/old.png", "--threads"}, 2,
         "pelk: option --threads needs a value (see pelk --help)"},
        {"malformed start", {"--start", "1:5", "{dir}/in.mkv", "{dir}/old.png"}, 2,
         "pelk: --start: expected a time in seconds such as 90 or 90.5, or as 1:30 or "
         "1:01:30.5, got '1:5' (see pelk --help)"},
        {"zero duration", {"--duration", "0.0", "{dir}/in.mkv", "{dir}/old.png"}, 2,
         "pelk: --duration: expected a time above 0, got '0.0' (see pelk --help)"},
        {"join without its input", {"--join", "{dir}/a.mkv", "{dir}/old.png"}, 2,
         "pelk: --join needs --audio-from IN, the video the parts were cut from (see pelk "
         "--help)"},
        {"join with filter settings", {"--join", "--range", "9", "{dir}/a.mkv", "--audio-from",
                                       "{dir}/in.mkv", "{dir}/old.png"}, 2,
         "pelk: --join copies the parts' video as it is; the settings, --raw and the video "
         "options are for making the parts (see pelk --help)"},
        {"join of nothing", {"--join", "--audio-from", "{dir}/in.mkv", "{dir}/old.png"}, 2,
         "pelk: --join expected PART... and OUT (see pelk --help)"},
        {"input of a join without one", {"--audio-from", "{dir}/in.mkv", "{dir}/a.mkv",
                                         "{dir}/old.png"}, 2,
         "pelk: --audio-from names the input of --join (see pelk --help)"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder per row keeps the traces of one failing row out of the next one's snapshot.
        ScratchFolder folder;
        FillFolder(folder);
        const auto before = Snapshot(folder);
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(WithFolder(argument, folder));
        }
        ProgramRun run = RunProgram(PELK_PROGRAM, arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        const std::string message = WithFolder(row.message, folder);
        if (message.back() == '*') {
            // rfind with position 0 can match only at the very beginning, so 0 means that standard
            // error starts with the message less its '*'.
            EXPECT_EQ(run.standardError.rfind(message.substr(0, message.size() - 1), 0), 0u)
                << run.standardError;
            // The comparison of the beginning says nothing about what follows, so the number of
            // lines is checked separately here; the exact comparison below covers it by itself.
            EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
        } else {
            EXPECT_EQ(run.standardError, message + "\n");
        }
        EXPECT_EQ(run.standardOutput, "");
        // Comparing inside EXPECT_TRUE keeps the binary contents of the pictures out of the
        // failure text.
        EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
    }
}

// A write that fails partway (here the file size limit; a full disk fails
// the same way) removes the temporary file and keeps the old output.
TEST(PelkErrors, AFailedWriteLeavesTheExistingOutputAndNoTemporaryFile) {
    ScratchFolder folder;
    // The picture has to be large and noisy enough for its PNG to pass the 20000 bytes allowed
    // below, or the write would simply succeed.
    WriteTestPng(folder.File("in.png"), NoisyPicture(300, 200, 4, 9));
    WriteWholeFile(folder.File("out.png"), kPrevious);
    const auto before = Snapshot(folder);
    // The setup is filled by position, with the file size limit as its third field, so this line
    // depends on the order of ProgramSetup's fields.
    ProgramRun run = RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("out.png")},
                                {"", "", 20000});
    // A write beyond the process's file size limit raises SIGXFSZ, which ends a process by
    // default; exit code 1 shows that pelk got as far as reporting the error itself.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "pelk: cannot write '" + folder.File("out.png") + "': File too large\n");
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

TEST(PelkErrors, AReadOnlyFolderIsAnError) {
    ScratchFolder folder;
    WriteTestPng(folder.File("in.png"), NoisyPicture(10, 10, 3, 2));
    std::filesystem::create_directory(folder.File("locked"));
    // Mode 0555 lets the folder be entered and listed, but no file can be created in it.
    chmod(folder.File("locked").c_str(), 0555);
    // Root, as CI runs, passes over permissions unless it gives that up.
    ProgramSetup setup;
    setup.obeyFilePermissions = true;
    ProgramRun run =
        RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("locked/out.png")}, setup);
    // Write permission is given back before the first ASSERT, because a failing ASSERT leaves the
    // test at once and the folder would stay locked.
    chmod(folder.File("locked").c_str(), 0755);
    // 125 stands for a run that could not start with permissions enforced, apart from pelk's own
    // codes, so that case stops here with its own explanation.
    ASSERT_NE(run.exitCode, 125) << "could not run pelk without the permission override";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "pelk: cannot write '" + folder.File("locked/out.png") + "': Permission denied\n");
    // The folder started empty, so a temporary file left inside would show.
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("locked")));
}

TEST(PelkErrors, NewOutputGetsTheUsualPermissions) {
    ScratchFolder folder;
    WriteTestPng(folder.File("in.png"), NoisyPicture(10, 10, 3, 2));
    ProgramRun run = RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    // umask can be read only by setting it, so it is set to 0 and put back at once. The mask
    // belongs to the whole process: a file created by another thread between the two calls would
    // get wider permissions.
    mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(folder.File("out.png").c_str(), &status), 0);
    // With a mask of 022 the expected mode is 0644. An output that kept the 0600 mkstemp gives a
    // temporary file would fail here.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(PelkErrors, HelpAndVersionSucceed) {
    ProgramRun help = RunProgram(PELK_PROGRAM, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Only the first line of the help is pinned, so the option descriptions can change freely.
    EXPECT_EQ(help.standardOutput.rfind("Usage: pelk [options] IN OUT\n", 0), 0u);
    EXPECT_EQ(help.standardError, "");
    ProgramRun version = RunProgram(PELK_PROGRAM, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version number itself is left open.
    EXPECT_EQ(version.standardOutput.rfind("pelk ", 0), 0u);
}

} // namespace
