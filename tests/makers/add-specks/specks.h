// Specks of dust for the demo clip: small round spots that darken or
// lighten the picture, different in every frame and the same on every run
// and machine.
#pragma once

#include <cstdint>
#include <vector>

struct Speck {
    int centreX;
    int centreY;
    int radiusSquared; // the speck covers the pixels within this squared distance
    int shift;         // added to each channel there (clamped to 0 ... 255): -110 ... -60 or 60 ... 110
};

// The specks of frame `frameIndex` (counted from 0) of a clip of
// width x height pixels: one for about every 2500 pixels, at least one.
std::vector<Speck> SpecksForFrame(int width, int height, std::uint64_t frameIndex);

// Paints `specks` into a frame of 4-byte pixels (blue, green, red, unused;
// top row first, rows `width` pixels apart). Parts of a speck outside the
// frame are left out; the unused byte is kept.
void PaintSpecks(std::uint8_t* pixels, int width, int height, const std::vector<Speck>& specks);
