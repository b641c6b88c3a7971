// How close a picture is to the clean one, measured as ffmpeg's psnr and
// ssim filters measure RGB pictures, so the figures can be compared with
// theirs.
#pragma once

#include <cstdint>
#include <vector>

// width * height pixels of the engine's format (bytes blue, green, red, unused).
struct PictureView {
    const std::uint32_t* pixels;
    int width;
    int height;
};

// 10 log10(255^2 / MSE) over all three channels together, in dB, as the
// psnr filter's figure for one frame; a picture equal to the clean one
// gives kPerfectPsnr.
constexpr double kPerfectPsnr = 100.0;
double PicturePsnr(const PictureView& picture, const PictureView& clean);

// The ssim filter's "All" figure: SSIM of each channel over 8x8 windows
// stepped by 4 (sums of 4x4 blocks, as x264 computes it), the three
// channels weighed alike.
double PictureSsim(const PictureView& picture, const PictureView& clean);
