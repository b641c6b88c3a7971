// Random pictures with what makes the filter take every path: flat areas,
// gradients, hard edges, gentle and strong noise, saturated and outlying
// pixels, in random mixtures.
#pragma once

#include <cstdint>
#include <random>

#include "tests/engine/test_frames.h"

Image RandomScene(int width, int height, std::mt19937& random);
