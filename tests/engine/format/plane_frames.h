// Frames of planes and RGB views that own their memory, for the format
// layer's tests; rows padded so that a stride is never taken for a width.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/format/plane_format.h"
#include "engine/format/rgb_view.h"

struct OwnedPlanes {
    PlaneSet set;
    std::vector<std::uint8_t> storage[3];
};

OwnedPlanes MakeOwnedPlanes(const PlaneFormat& format, int width, int height);

// Sample (x, y) of plane `index`.
int SampleAt(const PlaneSet& planes, int index, int x, int y);
void SetSample(const PlaneSet& planes, int index, int x, int y, int value);

// Every sample of every plane uniform in 0 .. 2^bitDepth - 1.
void FillRandom(const PlaneSet& planes, std::mt19937& random);

struct OwnedView {
    RgbView view;
    std::vector<std::uint8_t> storage;
};

OwnedView MakeOwnedView(int width, int height, int bitDepth);
OwnedView CopyOfView(const OwnedView& source);

// Channel `channel` (0 red, 1 green, 2 blue, 3 unused) of pixel (x, y).
int ChannelAt(const RgbView& view, int x, int y, int channel);
void SetChannel(const RgbView& view, int x, int y, int channel, int value);

// "yuv 4:2:0 10-bit bt709 limited left 641x361": a case as a trace names it.
std::string DescribeFrame(const PlaneFormat& format, int width, int height);
