/*
 * Builds repeatable noisy pictures, moves them to and from PNG files with libpng, and runs the
 * engine's filter on them in process. For filtering, a picture is packed into 32-bit words,
 * filtered into a second buffer and unpacked over a copy of the original, which is how alpha
 * survives. The engine's work tables are built and released around each filter run, so callers
 * need no setup of their own. Picture bytes are expected to fill width x height x channels without
 * gaps, with 3 or 4 channels.
 */
#include "tests/cli/png_fixture.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"

// The same arguments give the same picture everywhere, because the sequence of std::mt19937 is
// fixed by the standard and remainders are taken instead of library distributions. Adding,
// dropping or reordering a draw changes every later pixel.
RgbPicture NoisyPicture(int width, int height, int channels, std::uint32_t seed) {
    RgbPicture picture{width, height, channels, {}};
    picture.bytes.resize(static_cast<std::size_t>(width) * height * channels);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel =
                picture.bytes.data() + (static_cast<std::size_t>(y) * width + x) * channels;
            // About one pixel in 16 gets random colour in place of the ramp.
            bool outlier = random() % 16 == 0;
            for (int c = 0; c < 3; ++c) {
                // The ramp wraps at 256: with width 256, x = 100 and y = 10, channel 1 gets 100 +
                // 80 + 30 = 210, and channel 2 gets 290 % 256 = 34. The max() avoids a division by
                // zero for a picture one pixel wide.
                int base = (x * 255 / std::max(1, width - 1) + c * 80 + y * 3) % 256;
                // From -12 to 12. It is drawn for outliers too, though they don't use it.
                int noise = static_cast<int>(random() % 25) - 12;
                pixel[c] = static_cast<std::uint8_t>(
                    outlier ? random() % 256 : std::clamp(base + noise, 0, 255));
            }
            // This extra draw makes RGB and RGBA pictures of one seed differ in colour from the
            // second pixel on.
            if (channels == 4) pixel[3] = static_cast<std::uint8_t>(random() % 256);
        }
    }
    return picture;
}

void WriteTestPng(const std::string& path, const RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = picture.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The zeros ask for no conversion to 8 bits, as the bytes are 8-bit already, and for a row
    // stride without padding.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.bytes.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write test picture " + path + ": " + image.message);
    }
}

bool ReadTestPng(const std::string& path, RgbPicture& picture, std::uint32_t& fileFormat) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be saved before the format field is overwritten with the layout wanted for the pixels.
    fileFormat = image.format;
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.channels = hasAlpha ? 4 : 3;
    // PNG_IMAGE_SIZE depends on the format, so the buffer can be sized only after the format is
    // chosen.
    picture.bytes.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

std::vector<std::uint32_t> ToEngineFrame(const RgbPicture& picture) {
    std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    std::vector<std::uint32_t> frame(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = picture.bytes.data() + i * picture.channels;
        // R, G, B = 10, 20, 30 become the bytes 30, 20, 10, 0. Alpha is dropped here.
        std::uint8_t bgr0[4] = {pixel[2], pixel[1], pixel[0], 0};
        std::memcpy(&frame[i], bgr0, 4);
    }
    return frame;
}

// `shape` supplies the size, the channel count and the alpha bytes. It must have at least as many
// pixels as the frame has words.
RgbPicture FromEngineFrame(const std::vector<std::uint32_t>& frame, const RgbPicture& shape) {
    RgbPicture picture = shape;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        std::uint8_t bgr0[4];
        std::memcpy(bgr0, &frame[i], 4);
        std::uint8_t* pixel = picture.bytes.data() + i * picture.channels;
        pixel[0] = bgr0[2];
        pixel[1] = bgr0[1];
        pixel[2] = bgr0[0];
    }
    return picture;
}

std::vector<std::uint32_t> FilterWords(const std::vector<std::uint32_t>& frame, int width,
                                       int height, const FilterConfig& config) {
    std::vector<std::uint32_t> source = frame;
    // The nonzero fill keeps a word that the filter never wrote from passing for black.
    std::vector<std::uint32_t> output(frame.size(), 0xDEADBEEF);
    if (BuildWorkTables() != 0) {
        ReleaseWorkTables();
        throw std::runtime_error("BuildWorkTables failed");
    }
    FilterFrame(MakeFrameView(source.data(), width, height),
                MakeFrameView(output.data(), width, height), config);
    ReleaseWorkTables();
    return output;
}

RgbPicture FilteredByEngine(const RgbPicture& picture, const FilterConfig& config) {
    return FromEngineFrame(
        FilterWords(ToEngineFrame(picture), picture.width, picture.height, config), picture);
}

// Values reach the fields by position, so the parameters must keep the order of FilterConfig's
// members. All have one type, so a swap would still compile.
FilterConfig MakeConfig(std::int32_t detection, std::int32_t smoothing, std::int32_t range,
                        std::int32_t threshold, std::int32_t amount, std::int32_t debug,
                        std::int32_t bypass, std::int32_t allowLarger) {
    return FilterConfig{detection, smoothing, range,  threshold,
                        amount,    debug,     bypass, allowLarger};
}

FilterConfig DefaultConfig() {
    FilterConfig config;
    SetDefaultConfig(config);
    return config;
}
