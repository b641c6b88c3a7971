// pelk on PNG pictures, run as a program; the expected pictures come from
// the engine in this process and the PNG files are read and written here by
// another libpng code path than pelk's.
#include <png.h>

#include <functional>

#include <gtest/gtest.h>

#include "engine/settings/script_line.h"

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// Builds the text that a failing row shows. Arguments are joined by bare spaces with no quoting,
// so a Config(...) argument, which holds spaces itself, can't be told apart from several
// arguments.
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text = "pelk";
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
}

// One command line and what it must come to. `settings` go before the two file names; `expected`
// states the resulting configuration separately, so the options as pelk reads them are checked
// against values written by hand.
struct PictureRow {
    int channels;
    std::vector<std::string> settings;
    FilterConfig expected;
};

TEST(PelkPicture, OutputIsTheFilteredPictureWithAlphaCarriedOver) {
    // The last two rows fix how options combine: a single option beats the same setting inside
    // --config, whichever comes first. Config(9, 3, 120, 4, 0, 1, 0, 0) with --debug=0 and
    // --amount 255 turns the fifth value from 0 to 255 and the sixth from 1 to 0; --debug given
    // before a Config whose sixth value is 0 still ends as 1.
    const PictureRow rows[] = {
        {3, {}, DefaultConfig()},
        {4, {}, DefaultConfig()},
        {4, {"--debug"}, MakeConfig(7, 4, 255, 20, 127, 1, 0, 0)},
        {3, {"--bypass"}, MakeConfig(7, 4, 255, 20, 127, 0, 1, 0)},
        {3, {"--config", "Config(5, 6, 40, 10, 200, 0, 0, 0)"},
         MakeConfig(5, 6, 40, 10, 200, 0, 0, 0)},
        {4, {"--config", "Config(9, 3, 120, 4, 0, 1, 0, 0)", "--debug=0", "--amount", "255"},
         MakeConfig(9, 3, 120, 4, 255, 0, 0, 0)},
        {3, {"--debug", "--config", "Config(3, 8, 60, 0, 90, 0, 0, 0)"},
         MakeConfig(3, 8, 60, 0, 90, 1, 0, 0)},
    };
    for (const PictureRow& row : rows) {
        std::vector<std::string> arguments = row.settings;
        SCOPED_TRACE(Joined(arguments) + " on " + std::to_string(row.channels) + " channels");
        // A new folder for each row, so that the exact list of names below can't be upset by files
        // of an earlier row.
        ScratchFolder folder;
        const RgbPicture input = NoisyPicture(37, 23, row.channels, 7u + row.channels);
        WriteTestPng(folder.File("in.png"), input);
        arguments.push_back(folder.File("in.png"));
        arguments.push_back(folder.File("out.png"));

        ProgramRun run = RunProgram(PELK_PROGRAM, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        // The list must match exactly, so a temporary file left beside the output fails the row
        // too.
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.png", "out.png"}));

        RgbPicture output;
        std::uint32_t format = 0;
        ASSERT_TRUE(ReadTestPng(folder.File("out.png"), output, format));
        EXPECT_EQ(format, row.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
        // The shape is compared before the bytes, because a 23x37 picture has as many bytes as a
        // 37x23 one.
        ASSERT_EQ(output.width, input.width);
        ASSERT_EQ(output.height, input.height);
        ASSERT_EQ(output.channels, input.channels);
        EXPECT_TRUE(output.bytes == FilteredByEngine(input, row.expected).bytes);
    }
}

TEST(PelkPicture, FiltersAFileInPlace) {
    ScratchFolder folder;
    const RgbPicture input = NoisyPicture(20, 30, 4, 3);
    WriteTestPng(folder.File("picture.png"), input);
    ProgramRun run = RunProgram(PELK_PROGRAM, {folder.File("picture.png"), folder.File("picture.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    RgbPicture output;
    std::uint32_t format = 0;
    ASSERT_TRUE(ReadTestPng(folder.File("picture.png"), output, format));
    // The expected picture comes from `input` in memory, since the file it was written to has been
    // replaced by now.
    EXPECT_TRUE(output.bytes == FilteredByEngine(input, DefaultConfig()).bytes);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.png"});
}

// Settings a script can store but the engine clamps: pelk filters exactly
// as the engine does with them, and says so once per setting.
TEST(PelkPicture, ValuesOutsideTheRangesFilterAsTheEngineDoesWithAWarning) {
    ScratchFolder folder;
    const RgbPicture input = NoisyPicture(25, 19, 3, 11);
    WriteTestPng(folder.File("in.png"), input);
    ProgramRun run = RunProgram(PELK_PROGRAM, {"--config", "Config(50, 1, 300, 20, -9, 0, 0, 0)",
                                               folder.File("in.png"), folder.File("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    std::vector<std::string> lines = Lines(run.standardError);
    // Four warnings for five numbers: 50, 1, 300 and -9 are out of range, 20 is not. They come in
    // the order of the settings, so the first is about 50 and the last about -9.
    ASSERT_EQ(lines.size(), 4u) << run.standardError;
    EXPECT_EQ(lines[0], "pelk: warning: detection 50 is outside 3 to 32; the filter uses 32");
    EXPECT_EQ(lines[3], "pelk: warning: amount -9 is outside 0 to 255; the filter uses 0");
    RgbPicture output;
    std::uint32_t format = 0;
    ASSERT_TRUE(ReadTestPng(folder.File("out.png"), output, format));
    // The engine gets the unclamped values here, so its own clamping decides what pelk must match.
    EXPECT_TRUE(output.bytes == FilteredByEngine(input, MakeConfig(50, 1, 300, 20, -9, 0, 0, 0)).bytes);
}

// Writes `picture` in another PNG kind through libpng's simplified writer.
void WritePngAs(const std::string& path, png_uint_32 format, int width, int height,
                const void* pixels, const void* colormap, png_uint_32 colormapEntries) {
    // Zeroed first because libpng's simplified API needs its `opaque` pointer null and the version
    // set before a call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    image.colormap_entries = colormapEntries;
    // The first 0 keeps 16-bit input from being reduced to 8 bits, the second means rows follow
    // each other without padding. A failed ASSERT returns from this helper only; the calling test
    // goes on.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colormap))
        << image.message;
}

TEST(PelkPicture, ConvertsGreyAndPaletteFilesToEightBitRgb) {
    const int width = 21;
    const int height = 17;
    const RgbPicture colour = NoisyPicture(width, height, 4, 5);
    const std::size_t count = static_cast<std::size_t>(width) * height;

    struct KindRow {
        const char* name;
        RgbPicture expectedInput; // what pelk must see after conversion
        std::function<void(const std::string&)> write;
    };
    RgbPicture grey{width, height, 3, {}};
    std::vector<std::uint8_t> greyLevels(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The first byte of each four-byte pixel serves as the grey level. pelk must give it back
        // three times, as equal red, green and blue.
        greyLevels[i] = colour.bytes[i * 4];
        for (int c = 0; c < 3; ++c) grey.bytes.push_back(greyLevels[i]);
    }
    // A palette of 16 colours, the last four partly transparent.
    std::vector<std::uint8_t> palette;
    for (int entry = 0; entry < 16; ++entry) {
        std::uint8_t alpha = static_cast<std::uint8_t>(entry < 12 ? 255 : entry * 15);
        // Every value fits a byte: at entry 15 they are 240, 120, 225 and alpha 225.
        palette.insert(palette.end(), {static_cast<std::uint8_t>(entry * 16),
                                       static_cast<std::uint8_t>(255 - entry * 9),
                                       static_cast<std::uint8_t>(entry * entry), alpha});
    }
    std::vector<std::uint8_t> indices(count);
    RgbPicture paletted{width, height, 4, {}};
    for (std::size_t i = 0; i < count; ++i) {
        // The remainder keeps the index inside the 16 entries. A byte of 200 gives index 8, whose
        // colour starts at palette byte 32: 128, 183, 64, 255.
        indices[i] = colour.bytes[i * 4 + 1] % 16;
        paletted.bytes.insert(paletted.bytes.end(), palette.begin() + indices[i] * 4,
                              palette.begin() + indices[i] * 4 + 4);
    }

    const KindRow rows[] = {
        {"8-bit grey", grey,
         [&](const std::string& path) {
             WritePngAs(path, PNG_FORMAT_GRAY, width, height, greyLevels.data(), nullptr, 0);
         }},
        {"palette with transparency", paletted,
         [&](const std::string& path) {
             WritePngAs(path, PNG_FORMAT_RGBA_COLORMAP, width, height, indices.data(),
                        palette.data(), 16);
         }},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        row.write(folder.File("in.png"));
        ProgramRun run = RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        RgbPicture output;
        std::uint32_t format = 0;
        ASSERT_TRUE(ReadTestPng(folder.File("out.png"), output, format));
        // The output is not a palette file: indexed input with transparency must come out as RGBA,
        // grey input as plain RGB.
        EXPECT_EQ(format, row.expectedInput.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
        ASSERT_EQ(output.channels, row.expectedInput.channels);
        EXPECT_TRUE(output.bytes == FilteredByEngine(row.expectedInput, DefaultConfig()).bytes);
    }
}

// A 16-bit file is filtered at 16 bits and written as one. Of 8-bit values
// times 257, with the median taken whole, every decision is the 8-bit
// frame's and each sample lies in 257 v ... 257 v + 256 of the 8-bit result
// v; a mean comes out between two such steps, which no 8-bit route makes.
TEST(PelkPicture, SixteenBitFilesAreFilteredAndWrittenAtSixteenBits) {
    const int width = 23;
    const int height = 19;
    const RgbPicture colour = NoisyPicture(width, height, 3, 8);
    std::vector<std::uint16_t> wideSamples;
    // Times 257 repeats the byte in both halves: 200 becomes 51400, or 0xC8C8, and 255 becomes
    // 65535, the largest that fits.
    for (std::uint8_t value : colour.bytes) wideSamples.push_back(static_cast<std::uint16_t>(value * 257));
    ScratchFolder folder;
    WritePngAs(folder.File("in.png"), PNG_FORMAT_LINEAR_RGB, width, height, wideSamples.data(),
               nullptr, 0);
    const FilterConfig config = MakeConfig(7, 4, 255, 20, 255, 0, 0, 0);
    ProgramRun run = RunProgram(PELK_PROGRAM, {"--config", FormatScriptLine(config),
                                               folder.File("in.png"), folder.File("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    // PNG stores 16-bit samples high byte first, hence "be" here; the decode below asks for low
    // byte first, which the loop relies on.
    EXPECT_EQ(ProbeEntry(folder.File("out.png"), "v:0", "stream=pix_fmt"), "rgb48be");
    const std::string samples = DecodeToRaw(folder.File("out.png"), "rgb48le");
    ASSERT_EQ(samples.size(), colour.bytes.size() * 2);
    const RgbPicture expected = FilteredByEngine(colour, config);
    int between = 0;
    for (std::size_t i = 0; i < colour.bytes.size(); ++i) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise turn
        // negative and spoil the upper bits.
        const int sample = static_cast<std::uint8_t>(samples[2 * i]) |
                           static_cast<std::uint8_t>(samples[2 * i + 1]) << 8;
        // For v = 100 the samples 25700 to 25956 all divide to 100. A mean of the steps 25700 and
        // 25957 is 25828, which still gives 100 but leaves 128 over, so it counts as between.
        ASSERT_EQ(sample / 257, expected.bytes[i]) << "sample " << i;
        if (sample % 257 != 0) ++between;
    }
    // Without this, a run that filtered at 8 bits and widened the result would pass, as its
    // samples would all be multiples of 257.
    EXPECT_GT(between, 0);
}

} // namespace
