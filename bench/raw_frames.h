// The bench's real frames as its timing programs read them, and the median
// they report.
#pragma once

#include <cstdint>
#include <vector>

using RawFrame = std::vector<std::uint32_t>;

// "WIDTHxHEIGHT" with both sides at least 1.
bool ParseFrameSize(const char* text, int& width, int& height);

// Every whole frame of a raw stream of 32-bit pixels (grain.bgr0 of
// bench/make-real-frames.sh). False when the file holds none.
bool ReadRawFrames(const char* path, int width, int height, std::vector<RawFrame>& frames);

double Median(std::vector<double> values);
