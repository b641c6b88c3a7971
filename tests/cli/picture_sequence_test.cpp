// Which names ask for pictures, and how a sequence is found on disk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/picture_sequence.h"
#include "cli/output_name.h"
#include "cli/still_format.h"
#include "tests/cli/run_program.h"

namespace {

// Each row goes through both the format lookup and the yes/no question, which have to agree. The
// rows show that letter case is ignored and that several endings may share one format. A dot must
// stand in the last part of the path with an ending after it: "tif", "name." and "folder.tif/clip"
// name no format.
TEST(StillFormat, NamesAskForTheFormatOfTheirEnding) {
    struct Row {
        const char* path;
        const char* format; // nullptr: not a picture name
    };
    const Row rows[] = {
        {"scan.dpx", "DPX"},         {"a/b/Photo.JPG", "JPEG"},  {"x.jpeg", "JPEG"},
        {"deep.tiff", "TIFF"},       {"o_%06d.tif", "TIFF"},     {"frame.exr", "EXR"},
        {"still.png", "PNG"},        {"clip.mkv", nullptr},      {"tif", nullptr},
        {"folder.tif/clip", nullptr}, {"name.", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const StillFormat* format = StillFormatOfName(row.path);
        if (!row.format) {
            EXPECT_EQ(format, nullptr);
            EXPECT_FALSE(IsPictureName(row.path));
            continue;
        }
        // Stops the test on null, because the next line reads through the pointer.
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->name, row.format);
        EXPECT_TRUE(IsPictureName(row.path));
    }
}

// The field must stand in the file name, not in a folder's, and there may be just one. "%%" is a
// literal percent sign, so "f%%d.tif" holds no field while "100%%_%03d.tif" holds one. A lone
// percent sign, another conversion such as %s, or a three-digit width makes the name no pattern.
TEST(PictureSequence, PatternsHoldOneNumberField) {
    struct Row {
        const char* path;
        bool pattern;
    };
    const Row rows[] = {
        {"scan_%06d.dpx", true},  {"f%d.png", true},         {"f%4d.tif", true},
        {"100%%_%03d.tif", true}, {"dir%d/f.tif", false},    {"f%d_%d.tif", false},
        {"f%s.tif", false},       {"100%.tif", false},       {"f%%d.tif", false},
        {"plain.tif", false},     {"f%123d.tif", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(IsSequencePattern(row.path), row.pattern);
    }
}

// The width is a minimum: 1234 in a two-digit field keeps its four digits. Padding is with zeros
// even where the pattern has no 0, so "%3d" turns 7 into "007", where printf would put spaces.
TEST(PictureSequence, NamesArePaddedToTheFieldsWidth) {
    EXPECT_EQ(PictureName("a/scan_%06d.dpx", 86400), "a/scan_086400.dpx");
    EXPECT_EQ(PictureName("f%d.png", 7), "f7.png");
    EXPECT_EQ(PictureName("f%3d.png", 7), "f007.png");
    EXPECT_EQ(PictureName("100%%_%02d.tif", 1234), "100%_1234.tif");
}

// The one byte written is no picture, so the tests that use this expect a run to be found without
// decoding its files.
void Touch(const ScratchFolder& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) WriteWholeFile(folder.File(name), "x");
}

TEST(PictureSequence, FindsTheRunOnDiskFromItsFirstNumber) {
    ScratchFolder folder;
    // Beside the run: another width, another ending, a hidden temporary file.
    Touch(folder, {"scan_086400.dpx", "scan_086401.dpx", "scan_086402.dpx", "scan_86403.dpx",
                   "scan_086404.tif", ".scan_086403.dpx.pelk-tmp-1-abcdef"});
    PictureSequence sequence;
    std::string error;
    ASSERT_TRUE(FindPictureSequence(folder.File("scan_%06d.dpx"), sequence, error)) << error;
    // The run must end at 86402: "scan_86403.dpx" has five digits where the field asks for six,
    // and 86404 has the wrong ending. Accepting the former would move the last number to 86403.
    EXPECT_EQ(sequence.first, 86400);
    EXPECT_EQ(sequence.last, 86402);
    EXPECT_EQ(sequence.pattern, folder.File("scan_%06d.dpx"));
}

// Given just a folder, the search has to work out the pattern itself. Numbers of one width with
// leading zeros give "%04d", while 9, 10, 11 give a plain "%d" and must be ordered by value, as
// text order would put 10 before 9. In "reel1_0010.dpx" the last number counts and the 1 of
// "reel1" stays text.
TEST(PictureSequence, AFolderOfOneRunIsThatRun) {
    struct Row {
        const char* name;
        std::vector<std::string> files;
        const char* pattern;
        long long first;
        long long last;
    };
    const Row rows[] = {
        {"padded", {"reel1_0010.dpx", "reel1_0011.dpx", "notes.txt"}, "reel1_%04d.dpx", 10, 11},
        {"unpadded, across a width", {"f_9.tif", "f_10.tif", "f_11.tif"}, "f_%d.tif", 9, 11},
        {"one digit from 0", {"f0.png", "f1.png", "f2.png"}, "f%d.png", 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, since files of two rows together would form more than one
        // sequence.
        ScratchFolder folder;
        Touch(folder, row.files);
        PictureSequence sequence;
        std::string error;
        ASSERT_TRUE(FindPictureSequence(folder.Path(), sequence, error)) << error;
        EXPECT_EQ(sequence.pattern, folder.File(row.pattern));
        EXPECT_EQ(sequence.first, row.first);
        EXPECT_EQ(sequence.last, row.last);
    }
}

// The messages are compared whole, so a change of wording needs a change here. In the first row 1,
// 2, 5 and 7 exist, so the gaps are reported as the range 0003 to 0004 and the single 0006, padded
// like the field.
TEST(PictureSequence, BadSequencesAreNamedInTheError) {
    struct Row {
        const char* name;
        std::vector<std::string> files;
        std::string path;     // relative to the folder; "" for the folder
        std::string message;  // {dir} for the folder
    };
    const Row rows[] = {
        {"a missing number", {"f_0001.tif", "f_0002.tif", "f_0005.tif", "f_0007.tif"},
         "f_%04d.tif",
         "'{dir}/f_%04d.tif' misses picture 0003 to 0004, 0006 between 0001 and 0007; pelk "
         "stops rather than leave a frame out (fill the gap, or move each run into a folder "
         "of its own)"},
        {"a pattern matching nothing", {"f_0001.tif"}, "g_%04d.tif",
         "'{dir}/g_%04d.tif' matches no picture"},
        {"a folder of two runs", {"a_01.dpx", "a_02.dpx", "b_01.dpx"}, "",
         "the folder '{dir}' holds more than one sequence (a_%02d.dpx, b_%02d.dpx); name one "
         "as a pattern"},
        {"a folder of no pictures", {"notes.txt"}, "",
         "the folder '{dir}' holds no numbered pictures"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        Touch(folder, row.files);
        PictureSequence sequence;
        std::string error;
        const std::string path = row.path.empty() ? folder.Path() : folder.File(row.path);
        EXPECT_FALSE(FindPictureSequence(path, sequence, error));
        std::string message = row.message;
        // Replaces the first "{dir}", five characters long, so a message must hold it exactly
        // once. Without it find() returns npos and replace() throws.
        message.replace(message.find("{dir}"), 5, folder.Path());
        EXPECT_EQ(error, message);
    }
}

} // namespace
