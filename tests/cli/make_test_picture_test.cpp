/*
 * Runs the picture generator as a separate program and judges it by its exit status, its messages
 * and the PNG files it leaves in a scratch folder.
 */
#include <png.h>

#include <gtest/gtest.h>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"

namespace {

TEST(MakeTestPicture, DrawsTheSamePictureEveryTime) {
    ScratchFolder folder;
    ASSERT_EQ(RunProgram(MAKE_TEST_PICTURE_PROGRAM, {folder.File("a.png")}).exitCode, 0);
    ASSERT_EQ(RunProgram(MAKE_TEST_PICTURE_PROGRAM, {folder.File("b.png")}).exitCode, 0);
    // Comparing with == inside EXPECT_TRUE keeps the bytes of both files out of a failure message.
    EXPECT_TRUE(ReadWholeFile(folder.File("a.png")) == ReadWholeFile(folder.File("b.png")));

    RgbPicture picture;
    std::uint32_t format = 0;
    ASSERT_TRUE(ReadTestPng(folder.File("a.png"), picture, format));
    EXPECT_EQ(format, PNG_FORMAT_RGB);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
}

TEST(MakeTestPicture, TakesASizeAndRefusesBadOnes) {
    ScratchFolder folder;
    ASSERT_EQ(RunProgram(MAKE_TEST_PICTURE_PROGRAM, {folder.File("a.png"), "33x17"}).exitCode, 0);
    RgbPicture picture;
    std::uint32_t format = 0;
    ASSERT_TRUE(ReadTestPng(folder.File("a.png"), picture, format));
    EXPECT_EQ(picture.width, 33);
    EXPECT_EQ(picture.height, 17);

    ProgramRun bad = RunProgram(MAKE_TEST_PICTURE_PROGRAM, {folder.File("b.png"), "33x0"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(Lines(bad.standardError).size(), 1u);
    // The refused size must leave nothing behind: b.png is absent, and a.png is still there from
    // the first run.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.png"});
}

} // namespace
