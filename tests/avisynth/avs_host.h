// A small AviSynth+ host for the plugin's tests: it loads the AviSynth+
// library built from the vendored source (dlopen, LoadLibrary), makes a
// script environment through the C interface, registers a test source and
// loads the plugin, evaluates scripts and reads their frames as packed
// top-down pixels. Its test source, TestSource(clip template, int seed),
// gives frames of the template's size and format: a smooth slope with grain
// and specks, the same for the same seed and frame number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define AVSC_NO_DECLSPEC
#define EXTERNAL_AVS_C_API_LOADER
#include <avisynth_c.h>

// One frame's pixels as the engine packs them (bytes blue, green, red, alpha),
// top-down, whatever the clip's layout; planar RGBA's alpha in the fourth byte.
struct PackedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// A frame's planes copied row by row without gaps: Y, U, V (grey's Y; red,
// green, blue), then alpha when there is one.
struct RawPlanes {
    int count = 0;
    int rowBytes[4] = {};
    int rows[4] = {};
    std::vector<std::uint8_t> bytes[4];
};

// A path of the build as the host program opens it: under Wine the build's
// paths are Unix ones, which Wine serves as drive Z:.
std::string HostPath(const char* path);

// "linked" for the host linked with the AviSynth+ library, "loaded" for the
// one that loads it.
const char* HostKind();

class AvsHost {
public:
    struct Api; // the C interface functions the host calls

    // Loads AviSynth+ and the plugin; failures are reported by Ready().
    AvsHost();
    ~AvsHost();
    AvsHost(const AvsHost&) = delete;
    AvsHost& operator=(const AvsHost&) = delete;

    // Empty when ready, else why not.
    const std::string& Failure() const { return failure_; }

    // Evaluates a script; on success `clip` holds its clip (release it with
    // Release) and the result is empty, else the error text is returned.
    std::string Evaluate(const std::string& script, AVS_Clip*& clip);

    // Frame n of the clip packed, or the clip's error in `error`.
    bool ReadFrame(AVS_Clip* clip, int n, PackedFrame& frame, std::string& error);

    // Frame n of a planar clip, plane by plane.
    bool ReadPlanes(AVS_Clip* clip, int n, RawPlanes& planes, std::string& error);

    // Gets frame n and lets it go again (for timing).
    bool TouchFrame(AVS_Clip* clip, int n, std::string& error);

    // Registers StoredFrames(clip template): frame n is frames[n % count]
    // (packed top-down, as the engine's frames) as RGB32 of the template.
    void AddStoredFrames(const std::vector<std::vector<std::uint32_t>>& frames, int width,
                         int height);

    // Registers StoredPlanes(clip template): frame n is frames[n % count],
    // plane by plane in ReadPlanes' order, as planes of the template's
    // planar format.
    void AddStoredPlanes(const std::vector<RawPlanes>& frames);

    // An integer frame property of frame n, or `missing` when there is none.
    std::int64_t ReadIntProperty(AVS_Clip* clip, int n, const char* key, std::int64_t missing);

    const AVS_VideoInfo& Info(AVS_Clip* clip);
    void Release(AVS_Clip* clip);

private:
    Api* api_ = nullptr;
    void* library_ = nullptr;
    AVS_ScriptEnvironment* env_ = nullptr;
    std::string failure_;
};
