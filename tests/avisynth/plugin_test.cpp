// Pelk() in AviSynth+ built from the vendored source: its packed frames
// against the engine's FilterFrame on the same source frames, its frames and
// planes of every kind against the native pelk's on the same pixels, its
// arguments, refusals, threads, instances and frame properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis/auto_settings.h"
#include "engine/format/change_writeback.h"
#include "engine/host/clip_sampling.h"
#include "engine/settings/script_line.h"
#include "engine/filter/deep_frame.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/frame_filter.h"
#include "engine/settings/preset_table.h"
#include "engine/filter/work_tables.h"
#include "tests/avisynth/avs_host.h"

namespace {

// Built at the first call and shared by the tests that follow, so what a script changes in the
// environment, such as where the log goes, lasts beyond its test. Tests that redirect the log
// therefore set it back.
AvsHost& Host() {
    static AvsHost host;
    return host;
}

// The work tables serve the engine calls that the tests make directly to work out expected frames.
// The failed assertion in SetUp keeps a test's body from running when AviSynth+ or the plugin did
// not load.
class AviSynthPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildWorkTables(); }
    static void TearDownTestSuite() { ReleaseWorkTables(); }
    void SetUp() override { ASSERT_EQ(Host().Failure(), ""); }
};

// Returns an expression, not a whole script, so that further calls can be appended. Source(8, 8,
// "RGB24") gives TestSource(BlankClip(length=3, width=8, height=8, pixel_type="RGB24"), 1).
std::string Source(int width, int height, const char* format, int frames = 3, int seed = 1) {
    std::ostringstream script;
    script << "TestSource(BlankClip(length=" << frames << ", width=" << width
           << ", height=" << height << ", pixel_type=\"" << format << "\"), " << seed << ")";
    return script.str();
}

// A failed read is recorded but does not stop the test; the frame then stays 0 by 0, which
// FirstDifference reports as a difference in size.
PackedFrame ReadFrame(AVS_Clip* clip, int n) {
    PackedFrame frame;
    std::string error;
    EXPECT_TRUE(Host().ReadFrame(clip, n, frame, error)) << error;
    return frame;
}

// The engine's frame from the same source pixels; the fourth byte (alpha, or
// zero for formats without it) passes through.
PackedFrame Expected(const PackedFrame& source, const FilterConfig& config) {
    std::vector<std::uint32_t> colour(source.pixels.size());
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = source.pixels[i] & 0xffffffU;
    // The copy supplies the sizes and a second buffer to write to, so the engine does not filter
    // in place.
    PackedFrame expected = source;
    FilterFrame(MakeFrameView(colour.data(), source.width, source.height),
                MakeFrameView(expected.pixels.data(), source.width, source.height), config);
    for (std::size_t i = 0; i < colour.size(); ++i) {
        expected.pixels[i] = (expected.pixels[i] & 0xffffffU) | (source.pixels[i] & 0xff000000U);
    }
    return expected;
}

// Where two frames first differ, for a message that shows the fault.
std::string FirstDifference(const PackedFrame& a, const PackedFrame& b) {
    if (a.width != b.width || a.height != b.height) return "the sizes differ";
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, expected %08x",
                          static_cast<int>(i % a.width), static_cast<int>(i / a.width), a.pixels[i],
                          b.pixels[i]);
            return text;
        }
    }
    return "";
}

// Takes the numbers in the order of a "Config(...)" script line and sets the last two of its eight
// to zero.
FilterConfig Config(std::int32_t d, std::int32_t s, std::int32_t r, std::int32_t t, std::int32_t a,
                    std::int32_t debug = 0) {
    return FilterConfig{d, s, r, t, a, debug, 0, 0};
}

// The tables below spell these values out where a call names only some settings: 7, 4, 255, 20 and
// 127, in Config's order.
FilterConfig Defaults() {
    FilterConfig config;
    SetDefaultConfig(config);
    return config;
}

// Filters `source` with `call` ("Pelk(...)") and compares frames 0 .. frames-1.
void ExpectFiltered(const std::string& source, const std::string& call, const FilterConfig& config,
                    int frames) {
    AVS_Clip* input = nullptr;
    AVS_Clip* output = nullptr;
    ASSERT_EQ(Host().Evaluate(source, input), "");
    ASSERT_EQ(Host().Evaluate(source + "." + call, output), "") << call;
    for (int n = 0; n < frames; ++n) {
        const PackedFrame expected = Expected(ReadFrame(input, n), config);
        EXPECT_EQ(FirstDifference(ReadFrame(output, n), expected), "")
            << source << "." << call << ", frame " << n;
    }
    Host().Release(output);
    Host().Release(input);
}

// `call` and `config` state the same settings twice, for the plugin and for the engine, so a
// change to one needs the matching change to the other.
struct FrameCase {
    int width;
    int height;
    const char* format;
    const char* call;
    FilterConfig config;
    int frames;
};

TEST_F(AviSynthPlugin, FramesEqualTheEngineFor1x1To1080pInEveryFormat) {
    // The odd sizes matter as much as the settings: seven RGB24 pixels fill 21 bytes, so a row
    // ends short of its pitch, and 1x1 leaves the filter no neighbours at all. A setting the call
    // does not name appears in the config as its default, as 7 and 4 do beside "range=40,
    // threshold=0, amount=255".
    const FrameCase cases[] = {
        {1, 1, "RGB32", "Pelk()", Defaults(), 2},
        {1, 1, "RGB24", "Pelk()", Defaults(), 1},
        {2, 3, "RGBP", "Pelk()", Defaults(), 1},
        {7, 5, "RGB24", "Pelk(detection=3, smoothing=3)", Config(3, 3, 255, 20, 127), 2},
        {33, 17, "RGB32", "Pelk(range=40, threshold=0, amount=255)", Config(7, 4, 40, 0, 255), 2},
        {101, 77, "RGB24", "Pelk(detection=9, smoothing=8, range=64)", Config(9, 8, 64, 20, 127),
         2},
        {101, 77, "RGBP", "Pelk(detection=16, smoothing=16)", Config(16, 16, 255, 20, 127), 2},
        {99, 61, "RGBAP", "Pelk(threshold=5, amount=200)", Config(7, 4, 255, 5, 200), 2},
        {64, 48, "RGB32", "Pelk(debug=true)", Config(7, 4, 255, 20, 127, 1), 1},
        {640, 361, "RGB24", "Pelk(detection=5, smoothing=6, range=32)", Config(5, 6, 32, 20, 127),
         1},
        {1920, 1080, "RGB32", "Pelk()", Defaults(), 1},
        {1919, 1080, "RGBP", "Pelk(detection=6, smoothing=6, range=32, threshold=6, amount=224)",
         Config(6, 6, 32, 6, 224), 1},
    };
    for (const FrameCase& c : cases) {
        ExpectFiltered(Source(c.width, c.height, c.format, c.frames), c.call, c.config, c.frames);
    }
}

// One line of pelk_raw_cases.txt: the frames of the case's files as a clip
// of this format, filtered by this call.
struct RawCase {
    std::string line;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string clip;
    std::string call;
};

// Reads lines such as "64x48 2 RGB24 | Pelk(range=40)", skipping empty lines and those that start
// with '#'. A malformed line fails the test but reading goes on, so one run reports them all.
std::vector<RawCase> ReadRawCases(const std::string& path) {
    std::vector<RawCase> cases;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        RawCase c;
        c.line = line;
        // Fifteen characters and the closing zero: the %15s below must stay one less than this
        // size.
        char clip[16] = {};
        // The last bar is the separator, so the call itself cannot contain one.
        const std::size_t call = line.rfind('|');
        if (std::sscanf(line.c_str(), "%dx%d %d %15s", &c.width, &c.height, &c.frames, clip) != 4 ||
            call == std::string::npos) {
            ADD_FAILURE() << path << ": not a case: " << line;
            continue;
        }
        c.clip = clip;
        c.call = line.substr(line.find_first_not_of(' ', call + 1));
        cases.push_back(c);
    }
    return cases;
}

// Whole bgr0 frames of a file, or none when the file is not that long.
std::vector<std::vector<std::uint32_t>> ReadBgr0(const std::string& path, const RawCase& c) {
    const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
    std::ifstream file(path, std::ios::binary);
    std::vector<std::vector<std::uint32_t>> frames;
    for (int n = 0; n < c.frames; ++n) {
        std::vector<std::uint32_t> frame(pixels);
        // The bytes blue, green, red, 0 are read straight into a word, which on a little-endian
        // machine is 0x00rrggbb, the layout of PackedFrame.
        if (!file.read(reinterpret_cast<char*>(frame.data()),
                       static_cast<std::streamsize>(pixels * 4))) {
            return {};
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The conversion from the RGB32 the frames come in to the case's clip; all
// are 8-bit RGB, so none changes a sample.
std::string Conversion(const std::string& clip) {
    if (clip == "RGB24") return ".ConvertToRGB24()";
    if (clip == "RGBP") return ".ConvertToPlanarRGB()";
    if (clip == "RGBAP") return ".ConvertToPlanarRGBA()";
    EXPECT_EQ(clip, "RGB32");
    return "";
}

// pelk --raw filtered the same frames with the same settings when the native
// tree was built (pelk_raw_frames.cmake); Pelk() gives its frames to the bit.
TEST_F(AviSynthPlugin, FramesEqualPelkRawForATableOfSettingsAndSizes) {
    const std::string folder = HostPath(PELK_RAW_FRAMES);
    // Tested first, so that a tree without these frames gives this message instead of one about
    // short files.
    ASSERT_TRUE(std::ifstream(folder + "/complete").good())
        << "no frames from pelk --raw in " << PELK_RAW_FRAMES
        << "; building the native tree writes them";
    const std::vector<RawCase> cases = ReadRawCases(HostPath(PELK_RAW_CASES));
    ASSERT_FALSE(cases.empty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RawCase& c = cases[i];
        // Files are numbered by the case's place among the cases read; comments and empty lines in
        // the table do not count.
        const std::string prefix = folder + "/" + std::to_string(i);
        std::vector<std::vector<std::uint32_t>> source = ReadBgr0(prefix + ".source.bgr0", c);
        const std::vector<std::vector<std::uint32_t>> wanted = ReadBgr0(prefix + ".pelk.bgr0", c);
        ASSERT_FALSE(source.empty() || wanted.empty()) << "short frame files for " << c.line;
        // The byte pelk ignores carries a pattern that must not leak into the colours.
        for (std::vector<std::uint32_t>& frame : source) {
            for (std::size_t k = 0; k < frame.size(); ++k) {
                // 37 is odd, so the pattern takes all 256 values before it repeats: pixel 7 gets
                // 259 % 256 = 3.
                frame[k] = (frame[k] & 0xffffffU) | static_cast<std::uint32_t>(k * 37 % 256) << 24;
            }
        }
        // The host keeps a pointer to `source`, which lives until the end of this pass of the
        // loop; the clip is released before that.
        Host().AddStoredFrames(source, c.width, c.height);
        std::ostringstream script;
        script << "StoredFrames(BlankClip(length=" << c.frames << ", width=" << c.width
               << ", height=" << c.height << ", pixel_type=\"RGB32\"))" << Conversion(c.clip)
               << "." << c.call;
        AVS_Clip* clip = nullptr;
        ASSERT_EQ(Host().Evaluate(script.str(), clip), "") << c.line;
        for (int n = 0; n < c.frames; ++n) {
            PackedFrame got = ReadFrame(clip, n);
            // The pattern may come through in the fourth byte, or be lost in a format without one,
            // so it is left out here. The wanted pixels are compared whole, which needs their
            // fourth byte to be zero.
            for (std::uint32_t& pixel : got.pixels) pixel &= 0xffffffU;
            PackedFrame expected{c.width, c.height, wanted[n]};
            EXPECT_EQ(FirstDifference(got, expected), "") << c.line << ", frame " << n;
        }
        Host().Release(clip);
    }
}

// One line of pelk_planes_cases.txt: planes of an ffmpeg format, the clip
// of AviSynth+'s matching type and properties they go into, and the call.
struct PlanesCase {
    std::string line;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string format; // ffmpeg's name, e.g. "yuv422p10le"
    std::string clip;   // pixel type and properties, e.g. "YV12.propSet(...)"
    std::string call;
};

// Strips spaces at both ends but not tabs; text of nothing but spaces becomes empty. "  a b " has
// its first letter at 2 and its last at 4, which gives the three characters "a b".
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A line has five fields between bars. The first holds size, frame count and format, such as
// "64x48 2 yuv420p", the fourth the clip and the fifth the call; the second and third are not used
// here but must be present.
std::vector<PlanesCase> ReadPlanesCases(const std::string& path) {
    std::vector<PlanesCase> cases;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) fields.push_back(Trimmed(field));
        PlanesCase c;
        c.line = line;
        // Holds the 31 characters that %31s may store and the closing zero.
        char format[32] = {};
        if (fields.size() != 5 ||
            std::sscanf(fields[0].c_str(), "%dx%d %d %31s", &c.width, &c.height, &c.frames,
                        format) != 4) {
            ADD_FAILURE() << path << ": not a case: " << line;
            continue;
        }
        c.format = format;
        const std::size_t space = fields[3].find(' ');
        // The two closing brackets end the BlankClip( and StoredPlanes( that the test's script
        // opens, so properties apply to the finished clip. A field "YV12 .propSet(...)" becomes
        // pixel_type="YV12")).propSet(...), and a field without a space is the pixel type alone.
        c.clip = "pixel_type=\"" + fields[3].substr(0, space) + "\"))" +
                 (space == std::string::npos ? "" : Trimmed(fields[3].substr(space)));
        c.call = fields[4];
        cases.push_back(c);
    }
    return cases;
}

// The planes of one frame of an ffmpeg format, as ffmpeg's raw video lays
// them out: sizes, sample bytes and the order of the planes.
struct RawLayout {
    int count = 0;        // with alpha
    int rowBytes[4] = {};
    int rows[4] = {};
    int hostPlane[4] = {}; // where each plane goes in ReadPlanes' order
};

// Works from the format's name alone. "yuv422p10le" has "le", hence two bytes a sample, and "422",
// hence chroma of half the width; a name with none of the four subsampling numbers, like yuv444p
// or gbrp, keeps all its planes at full size.
RawLayout LayoutOf(const std::string& format, int width, int height) {
    RawLayout layout;
    const bool deep = format.find("le") != std::string::npos;
    const int bytes = deep ? 2 : 1;
    int shiftX = 0;
    int shiftY = 0;
    if (format.rfind("gray", 0) == 0) {
        layout.count = 1;
    } else {
        // The tests look at the start of the name, where rfind with position 0 can match and
        // nowhere else.
        const bool alpha = format.rfind("yuva", 0) == 0 || format.rfind("gbrap", 0) == 0;
        layout.count = alpha ? 4 : 3;
        if (format.find("420") != std::string::npos) shiftX = shiftY = 1;
        if (format.find("422") != std::string::npos) shiftX = 1;
        if (format.find("411") != std::string::npos) shiftX = 2;
        if (format.find("440") != std::string::npos) shiftY = 1;
    }
    const bool gbr = format.rfind("gbr", 0) == 0;
    for (int k = 0; k < layout.count; ++k) {
        const bool chroma = k == 1 || k == 2;
        // Chroma sizes round up, so an odd edge keeps its sample: a width of 7 at shift 1 gives (7
        // + 1) >> 1 = 4 columns, and a width of 5 at shift 2 gives (5 + 3) >> 2 = 2.
        const int columns = chroma ? (width + (1 << shiftX) - 1) >> shiftX : width;
        layout.rowBytes[k] = columns * bytes;
        layout.rows[k] = chroma ? (height + (1 << shiftY) - 1) >> shiftY : height;
        // ffmpeg's planar RGB is green, blue, red.
        const int gbrOrder[] = {1, 2, 0, 3};
        // The index is the plane's place in the file and the value its place in red, green, blue
        // order: green goes to 1, blue to 2, red to 0, while alpha stays last.
        layout.hostPlane[k] = gbr ? gbrOrder[k] : k;
    }
    return layout;
}

// The frames of a raw file of `format`, or none when it is not that long.
std::vector<RawPlanes> ReadRawPlanes(const std::string& path, const std::string& format,
                                     const PlanesCase& c) {
    const RawLayout layout = LayoutOf(format, c.width, c.height);
    std::ifstream file(path, std::ios::binary);
    std::vector<RawPlanes> frames;
    for (int n = 0; n < c.frames; ++n) {
        RawPlanes planes;
        planes.count = layout.count;
        for (int k = 0; k < layout.count; ++k) {
            const int to = layout.hostPlane[k];
            planes.rowBytes[to] = layout.rowBytes[k];
            planes.rows[to] = layout.rows[k];
            planes.bytes[to].resize(static_cast<std::size_t>(layout.rowBytes[k]) * layout.rows[k]);
            if (!file.read(reinterpret_cast<char*>(planes.bytes[to].data()),
                           static_cast<std::streamsize>(planes.bytes[to].size()))) {
                return {};
            }
        }
        frames.push_back(std::move(planes));
    }
    return frames;
}

// pelk filtered a video file of the same planes, with the same colour tags,
// when the native tree was built (pelk_planes_frames.cmake); Pelk() gives
// its planes to the bit, with any alpha as it came.
TEST_F(AviSynthPlugin, PlanarYuvGreyAndDeepFramesEqualPelksForATableOfFormats) {
    const std::string folder = HostPath(PELK_PLANES_FRAMES);
    ASSERT_TRUE(std::ifstream(folder + "/complete").good())
        << "no planes from pelk in " << PELK_PLANES_FRAMES
        << "; building the native tree writes them";
    const std::vector<PlanesCase> cases = ReadPlanesCases(HostPath(PELK_PLANES_CASES));
    ASSERT_FALSE(cases.empty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PlanesCase& c = cases[i];
        SCOPED_TRACE(c.line);
        const std::string prefix = folder + "/" + std::to_string(i);
        // The wanted file holds no alpha, so it is read under the name without it: "yuva420p"
        // becomes "yuv420p" and "gbrap10le" becomes "gbrp10le". Read under the source's name it
        // would be taken for a longer file and found short.
        std::string colour = c.format;
        if (colour.rfind("yuva", 0) == 0) colour.replace(0, 4, "yuv");
        if (colour.rfind("gbrap", 0) == 0) colour.replace(0, 5, "gbrp");
        const std::vector<RawPlanes> source = ReadRawPlanes(prefix + ".source.raw", c.format, c);
        const std::vector<RawPlanes> wanted = ReadRawPlanes(prefix + ".pelk.raw", colour, c);
        ASSERT_FALSE(source.empty() || wanted.empty()) << "short plane files";
        // Borrowed by the host, so `source` has to outlive the clip released at the end of this
        // pass.
        Host().AddStoredPlanes(source);
        std::ostringstream script;
        // The brackets opened here are closed inside c.clip.
        script << "StoredPlanes(BlankClip(length=" << c.frames << ", width=" << c.width
               << ", height=" << c.height << ", " << c.clip << "." << c.call;
        AVS_Clip* clip = nullptr;
        ASSERT_EQ(Host().Evaluate(script.str(), clip), "") << script.str();
        for (int n = 0; n < c.frames; ++n) {
            RawPlanes got;
            std::string error;
            ASSERT_TRUE(Host().ReadPlanes(clip, n, got, error)) << error;
            // Guards the loop below, which indexes both by the source's planes.
            ASSERT_GE(got.count, source[n].count);
            for (int k = 0; k < source[n].count; ++k) {
                // The colour planes are pelk's; alpha is the source's.
                const RawPlanes& expected = k < wanted[n].count ? wanted[n] : source[n];
                EXPECT_TRUE(got.bytes[k] == expected.bytes[k])
                    << script.str() << ", frame " << n << ", plane " << k;
            }
        }
        Host().Release(clip);
    }
}

// The layers, lowest first, are the defaults, the preset, the config line and the named settings.
// A config line replaces all that the preset chose, while a named setting changes its own value
// alone: range=30 and amount=0 over 5, 6, 100, 10, 200 give 5, 6, 30, 10, 0.
TEST_F(AviSynthPlugin, ConfigPresetAndNamedSettingsOverrideInTurn) {
    const FilterConfig grain = FindPreset("grain")->config;
    FilterConfig grainLarger = grain;
    grainLarger.detectionDiameter = 11;
    struct Case {
        const char* call;
        FilterConfig config;
    } cases[] = {
        {"Pelk(config=\"Config(5, 6, 100, 10, 200, 0, 0, 0)\")", Config(5, 6, 100, 10, 200)},
        {"Pelk(config=\"VirtualDub.video.filters.instance[0].Config(5,6,100,10,200,0,0,0);\", "
         "range=30, amount=0)",
         Config(5, 6, 30, 10, 0)},
        {"Pelk(preset=\"grain\")", grain},
        {"Pelk(preset=\"grain\", detection=11)", grainLarger},
        {"Pelk(preset=\"grain\", config=\"Config(5, 6, 100, 10, 200, 0, 0, 0)\")",
         Config(5, 6, 100, 10, 200)},
        // The line replaces what "auto" would measure.
        {"Pelk(preset=\"auto\", config=\"Config(5, 6, 100, 10, 200, 0, 0, 0)\", debug=true)",
         Config(5, 6, 100, 10, 200, 1)},
        // Out of range: kept as given, clamped by the engine as it filters.
        {"Pelk(detection=40, smoothing=1, range=300, amount=-5)", Config(40, 1, 300, 20, -5)},
        {"Pelk(config=\"Config(99, 4, 0, 20, 999, 0, 0, 0)\", smoothing=2)",
         Config(99, 2, 0, 20, 999)},
    };
    for (const Case& c : cases) ExpectFiltered(Source(45, 31, "RGB32"), c.call, c.config, 1);
}

// A file that cannot be opened gives an empty text, so a missing log shows up as a failed search
// in the caller.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A log file of this run's own: the suite runs once per instruction set and
// kind of host, side by side in one folder.
std::string LogFile(const char* name) {
    const char* path = std::getenv("PELK_SIMD");
    return std::string("pelk-avisynth-") + name + "-" + HostKind() + "-" +
           (path != nullptr ? path : "best") + ".log";
}

TEST_F(AviSynthPlugin, OutOfRangeValuesAreLoggedAsWarnings) {
    const std::string log = LogFile("warnings");
    // Lines left by an earlier run could otherwise satisfy the searches below.
    std::remove(log.c_str());
    AVS_Clip* clip = nullptr;
    // Level 2 lets warnings through. No frame is read from the clip, so the warnings have to come
    // when the filter is made.
    ASSERT_EQ(Host().Evaluate("SetLogParams(\"" + log + "\", 2)\n" + Source(8, 8, "RGB24") +
                                  ".Pelk(detection=40, range=0)",
                              clip),
              "");
    Host().Release(clip);
    AVS_Clip* quiet = nullptr;
    // Turns logging off again for the tests that share this host, before the file is read. The
    // clip has no other use than to let Evaluate succeed, as it reports a script without one as an
    // error.
    ASSERT_EQ(Host().Evaluate("SetLogParams(\"stderr\", 0)\n" + Source(8, 8, "RGB24"), quiet), "");
    Host().Release(quiet);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("Pelk: detection 40 is outside 3 to 32; the filter uses 32"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Pelk: range 0 is outside 1 to 255; the filter uses 1"), std::string::npos)
        << text;
    std::remove(log.c_str());
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Frames 0 .. frames-1 of two scripts, the same to the bit.
void ExpectSameFrames(const std::string& script, const std::string& other, int frames) {
    AVS_Clip* a = nullptr;
    AVS_Clip* b = nullptr;
    ASSERT_EQ(Host().Evaluate(script, a), "") << script;
    ASSERT_EQ(Host().Evaluate(other, b), "") << other;
    for (int n = 0; n < frames; ++n) {
        EXPECT_EQ(FirstDifference(ReadFrame(a, n), ReadFrame(b, n)), "")
            << script << " against " << other << ", frame " << n;
    }
    Host().Release(b);
    Host().Release(a);
}

// Three scripts write to one log: plain auto, auto with a named range, and auto on 16-bit samples.
// Exactly three report lines must follow, one for each filter made.
TEST_F(AviSynthPlugin, AutoMeasuresTheClipOnceAndLogsItsLine) {
    const std::string log = LogFile("auto");
    std::remove(log.c_str());
    // The test source's grain, its specks of 0 and 255 lifted off the ends,
    // next to which the estimate does not look.
    const std::string source =
        Source(160, 120, "RGB24", 12, 5) + ".Levels(0, 1.0, 255, 16, 235, coring=false)";
    const std::string deep = source + ".ConvertToPlanarRGB().ConvertBits(16)";
    for (const std::string& script :
         {source + ".Pelk(preset=\"auto\")", source + ".Pelk(preset=\"auto\", range=40)",
          deep + ".Pelk(preset=\"auto\")"}) {
        AVS_Clip* clip = nullptr;
        ASSERT_EQ(Host().Evaluate("SetLogParams(\"" + log + "\", 3)\n" + script, clip), "")
            << script;
        Host().Release(clip);
    }
    AVS_Clip* quiet = nullptr;
    ASSERT_EQ(Host().Evaluate("SetLogParams(\"stderr\", 0)\n" + source, quiet), "");
    Host().Release(quiet);
    const std::vector<std::string> reports = LinesWith(ReadText(log), "; settings Config(");
    // Deleted before the assertions, so a failing one leaves no file behind.
    std::remove(log.c_str());
    ASSERT_EQ(reports.size(), 3U);
    // The logger may put text of its own in front, so the report is cut out from the plugin's
    // first word on.
    const std::size_t start = reports[0].find("Pelk: noise ");
    ASSERT_NE(start, std::string::npos) << reports[0];
    const std::string report = reports[0].substr(start);
    EXPECT_TRUE(report.find(", from 9 frames against the next; settings Config(") !=
                    std::string::npos ||
                report.find(", from 9 frames, each on its own; settings Config(") !=
                    std::string::npos)
        << report;
    // The end of the report is a complete config line, which the comparisons below feed back
    // through the config argument.
    const std::string line = report.substr(report.find("Config("));
    EXPECT_EQ(line.find("-1, 0, 0, 1"), std::string::npos) << "the grainy clip measured as clean: " << report;
    // The same measure whatever the other settings; 16-bit samples in the same 8-bit levels.
    EXPECT_NE(reports[1].find(report.substr(0, report.find("; settings"))), std::string::npos)
        << reports[1];
    EXPECT_NE(reports[2].find(report), std::string::npos) << reports[2];

    // Every frame filtered with the one line.
    ExpectSameFrames(source + ".Pelk(preset=\"auto\")", source + ".Pelk(config=\"" + line + "\")",
                     12);
    ExpectSameFrames(source + ".Pelk(preset=\"auto\", range=40)",
                     source + ".Pelk(config=\"" + line + "\", range=40)", 3);
}

// The plugin measures with the engine's one clip sampling, as pelk and the
// VapourSynth plugin do: its line is the one the sampling gives on the
// frames the clip shows, in every layout of the same pictures.
TEST_F(AviSynthPlugin, AutoGivesTheLineOfTheSharedClipSampling) {
    const std::string log = LogFile("auto-shared");
    const std::string packed = Source(192, 128, "RGB32", 30, 9);
    // The layouts are conversions of one RGB32 clip, not test sources of their own: the test
    // source varies by byte, so an RGB24 one would show other pictures and measure differently.
    const std::string layouts[] = {packed, packed + ".ConvertToRGB24()",
                                   packed + ".ConvertToPlanarRGB()"};
    AVS_Clip* clip = nullptr;
    ASSERT_EQ(Host().Evaluate(packed, clip), "");
    // Hands the sampling the same pixels the plugin sees. The fourth byte is cleared because the
    // test source fills that of RGB32 with samples too.
    const ClipFrameReader read = [&clip](int n, SampledFrame& frame, std::string& error) {
        PackedFrame pixels;
        if (!Host().ReadFrame(clip, n, pixels, error)) return false;
        for (std::uint32_t& pixel : pixels.pixels) pixel &= 0xFFFFFFu;
        StoreSampledFrame(MakeFrameView(pixels.pixels.data(), pixels.width, pixels.height), frame);
        return true;
    };
    ClipNoise noise;
    std::string error;
    // 30 is the length given to the clip above and has to follow it.
    ASSERT_TRUE(SampleClipNoise(30, read, noise, error)) << error;
    Host().Release(clip);
    ASSERT_TRUE(noise.estimate.measured);
    EXPECT_EQ(noise.method, ClipNoiseMethod::AcrossFrames);
    // Put together from the engine's own functions, so the log must match it to the last
    // character.
    const std::string expected = "Pelk: " + DescribeClipNoise(noise) + "; settings " +
                                 FormatScriptLine(AutoSettings(noise.estimate));
    for (const std::string& layout : layouts) {
        SCOPED_TRACE(layout);
        // A fresh log for each layout, so that exactly one report is expected below.
        std::remove(log.c_str());
        AVS_Clip* automatic = nullptr;
        ASSERT_EQ(Host().Evaluate("SetLogParams(\"" + log + "\", 3)\n" + layout +
                                      ".Pelk(preset=\"auto\")",
                                  automatic),
                  "");
        Host().Release(automatic);
        AVS_Clip* quiet = nullptr;
        ASSERT_EQ(Host().Evaluate("SetLogParams(\"stderr\", 0)\n" + packed, quiet), "");
        Host().Release(quiet);
        const std::vector<std::string> reports = LinesWith(ReadText(log), "; settings Config(");
        ASSERT_EQ(reports.size(), 1U);
        const std::size_t start = reports[0].find("Pelk: noise ");
        ASSERT_NE(start, std::string::npos) << reports[0];
        EXPECT_EQ(reports[0].substr(start), expected);
    }
    std::remove(log.c_str());
}

// Each script must fail while it is evaluated, before a frame is asked for. The messages are
// matched as parts of the error, so a case may give the beginning, the remedy at the end or the
// full text.
TEST_F(AviSynthPlugin, BadArgumentsAndFormatsAreRefusedWithTheirRemedy) {
    struct Case {
        std::string script;
        const char* message;
    } cases[] = {
        {Source(8, 8, "RGB32") + ".Pelk(config=\"Config(1, 2)\")", "Pelk: config: "},
        {Source(8, 8, "RGB32") + ".Pelk(preset=\"gravel\")",
         "Pelk: preset: unknown preset 'gravel'; the presets are grain, heavy-grain, "
         "compression, dust, auto"},
        {Source(8, 8, "RGBPS") + ".Pelk(preset=\"auto\")",
         "Pelk: preset=\"auto\": the clip is RGB with float samples, but the filter takes "},
        {Source(8, 8, "RGB32") + ".Pelk(detection=5000000000)",
         "Pelk: detection=5000000000 is not a whole number from -2147483648 to 2147483647"},
        {Source(8, 8, "YUY2"), "Pelk: the clip is YUY2, but the filter takes RGB24, RGB32, and "
                               "planar RGB, YUV 4:4:4, 4:2:2, 4:2:0 or 4:1:1 or grey of 8 to 16 "
                               "bits; convert it with ConvertToYV16()"},
        {Source(8, 8, "RGB64"), "Pelk: the clip is RGB with 16-bit samples, but the filter takes "
                                "RGB24, RGB32, and planar RGB, YUV 4:4:4, 4:2:2, 4:2:0 or 4:1:1 or "
                                "grey of 8 to 16 bits; convert it with ConvertToPlanarRGB()"},
        {Source(8, 8, "RGBPS"), "Pelk: the clip is RGB with float samples, but the filter takes "},
        {Source(8, 8, "YUV420PS"), "convert it with ConvertBits(16)"},
        {"BlankClip(length=0, width=8, height=8, pixel_type=\"RGB32\")",
         "Pelk: the clip has no video"},
    };
    for (Case& c : cases) {
        // A case without a Pelk call tests the clip's format, and the plain call is added for it;
        // the others bring their own arguments.
        const bool isFormat = c.script.find(".Pelk(") == std::string::npos;
        const std::string script = isFormat ? c.script + ".Pelk()" : c.script;
        AVS_Clip* clip = nullptr;
        const std::string error = Host().Evaluate(script, clip);
        // Clip is null when the script was refused as it should be, which Release accepts.
        Host().Release(clip);
        EXPECT_NE(error.find(c.message), std::string::npos) << script << "\ngave: " << error;
    }
}

TEST_F(AviSynthPlugin, ManyThreadsAskingForFramesOutOfOrderGetTheirOwnFrames) {
    constexpr int kFrames = 24;
    const std::string source = Source(160, 90, "RGB24", kFrames, 7);
    AVS_Clip* input = nullptr;
    ASSERT_EQ(Host().Evaluate(source, input), "");
    std::vector<PackedFrame> expected;
    // Worked out on this thread before the others start, so they share `expected` for reading
    // alone.
    for (int n = 0; n < kFrames; ++n) expected.push_back(Expected(ReadFrame(input, n), Defaults()));
    Host().Release(input);

    AVS_Clip* output = nullptr;
    // Prefetch(4) adds AviSynth+'s own worker threads to the four that ask for frames below.
    ASSERT_EQ(Host().Evaluate(source + ".Pelk().Prefetch(4)", output), "");
    // One place per thread, sized in advance, so the threads write without a lock; the texts are
    // checked after the join.
    std::vector<std::string> faults(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread starts.
        threads.emplace_back([&, t] {
            std::vector<int> order(kFrames);
            for (int n = 0; n < kFrames; ++n) order[n] = n;
            // Fixed seeds, different for each thread: the orders differ from one another but
            // repeat from run to run.
            std::shuffle(order.begin(), order.end(), std::mt19937(t + 1));
            for (int n : order) {
                PackedFrame frame;
                std::string error;
                if (!Host().ReadFrame(output, n, frame, error)) {
                    faults[t] = error;
                    return;
                }
                const std::string difference = FirstDifference(frame, expected[n]);
                if (!difference.empty()) {
                    faults[t] = "frame " + std::to_string(n) + ": " + difference;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After the join, since the threads still read from the clip until then.
    Host().Release(output);
    for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

TEST_F(AviSynthPlugin, TwoInstancesInOneScriptEachKeepTheirSettings) {
    const std::string source = Source(77, 41, "RGB32");
    AVS_Clip* input = nullptr;
    AVS_Clip* output = nullptr;
    ASSERT_EQ(Host().Evaluate(source, input), "");
    // Three filters stand in this script, though two end up chained: the dust result goes through
    // a second Pelk with debug on. The value of the last line is the clip returned.
    ASSERT_EQ(Host().Evaluate("a = " + source +
                                  ".Pelk(detection=3, range=40)\n"
                                  "b = " +
                                  source +
                                  ".Pelk(preset=\"dust\")\n"
                                  "StackHorizontal(a, b.Pelk(debug=true))",
                              output),
              "");
    const PackedFrame source0 = ReadFrame(input, 1);
    const PackedFrame a = Expected(source0, Config(3, 4, 40, 20, 127));
    FilterConfig debug = Defaults();
    debug.debugMode = 1;
    // Nested as in the script. The outer call runs on the defaults with debug, since it names no
    // preset; dust's settings do not carry over.
    const PackedFrame b = Expected(Expected(source0, FindPreset("dust")->config), debug);
    PackedFrame both;
    both.width = a.width * 2;
    both.height = a.height;
    // Joins row y of both halves, as StackHorizontal does: two frames 77 wide give rows of 154
    // pixels.
    for (int y = 0; y < a.height; ++y) {
        both.pixels.insert(both.pixels.end(), a.pixels.begin() + y * a.width,
                           a.pixels.begin() + (y + 1) * a.width);
        both.pixels.insert(both.pixels.end(), b.pixels.begin() + y * b.width,
                           b.pixels.begin() + (y + 1) * b.width);
    }
    EXPECT_EQ(FirstDifference(ReadFrame(output, 1), both), "");
    Host().Release(output);
    Host().Release(input);
}

TEST_F(AviSynthPlugin, FramePropertiesAndBypassedPixelsPassThrough) {
    const std::string source = Source(31, 19, "RGBP") + ".propSet(\"_PelkMark\", 42)";
    for (const char* call : {"Pelk()", "Pelk(bypass=true)"}) {
        AVS_Clip* clip = nullptr;
        ASSERT_EQ(Host().Evaluate(source + "." + call, clip), "");
        // Asks for the last of the three frames; -1 would mean that the property was lost on the
        // way.
        EXPECT_EQ(Host().ReadIntProperty(clip, 2, "_PelkMark", -1), 42) << call;
        Host().Release(clip);
    }
    FilterConfig bypass = Defaults();
    bypass.bypass = 1; // the engine passes the frame through as well
    // The call's detection=99 is missing from the config on purpose: with bypass on, the other
    // settings must make no difference to the pixels.
    ExpectFiltered(Source(31, 19, "RGB24"), "Pelk(bypass=true, detection=99)", bypass, 2);
}

} // namespace
