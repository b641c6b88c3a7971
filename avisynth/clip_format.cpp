#include "avisynth/clip_format.h"

namespace {

bool IsYuvOrGrey(int pixelType) {
    return (pixelType & AVS_CS_YUV) != 0 || (pixelType & AVS_CS_YUVA) != 0;
}

// A name a user recognises from AviSynth+'s own messages.
std::string FormatName(const AVS_VideoInfo& info) {
    const int type = info.pixel_type;
    const int bits = (type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_8    ? 8
                     : (type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_10 ? 10
                     : (type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_12 ? 12
                     : (type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_14 ? 14
                     : (type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_16 ? 16
                                                                                 : 32;
    std::string family = IsYuvOrGrey(type) ? "YUV or grey" : "RGB";
    if (type == AVS_CS_YUY2) return "YUY2";
    if (bits == 32) return family + " with float samples";
    return family + " with " + std::to_string(bits) + "-bit samples";
}

} // namespace

bool ReadPixelLayout(const AVS_VideoInfo& info, PixelLayout& layout, std::string& error) {
    if (info.width <= 0 || info.height <= 0 || info.num_frames <= 0) {
        error = "the clip has no video; give it a video clip";
        return false;
    }
    switch (info.pixel_type) {
    case AVS_CS_BGR24: layout = PixelLayout::Bgr24; return true;
    case AVS_CS_BGR32: layout = PixelLayout::Bgra32; return true;
    case AVS_CS_RGBP: layout = PixelLayout::PlanarRgb; return true;
    case AVS_CS_RGBAP: layout = PixelLayout::PlanarRgba; return true;
    default: break;
    }
    const std::string conversion =
        IsYuvOrGrey(info.pixel_type) || info.pixel_type == AVS_CS_YUY2
            ? "ConvertToRGB32(matrix=\"Rec709\") (or the clip's own matrix, such as "
              "\"Rec601\" for standard definition)"
            : "ConvertBits(8)";
    error = "the clip is " + FormatName(info) +
            ", but the filter takes 8-bit RGB only (RGB24, RGB32, RGBP8, RGBAP8); convert it "
            "with " + conversion;
    return false;
}
