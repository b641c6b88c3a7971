// The noise of a clip measured between two of its frames. The picture's
// texture stays from one frame to the next, moved a little, while grain is
// new on every frame: after each block of the frame is matched to the place
// it moved to in the neighbour (a small search around it), their difference
// holds the grain of both frames (sqrt(2) times its strength) and hardly
// any of the picture. The quietest of the well-matched blocks give the
// strength, so that what moved in other ways (a hand, a cut) stays out.
// Integers throughout, so the result is the same on every machine.
#pragma once

#include "engine/analysis/noise_estimate.h"
#include "engine/frame/frame_view.h"

// What the difference of two frames shows.
enum class FramePairReading {
    Measured,   // `estimate` holds the strengths and the coarseness
    Duplicate,  // the frames are the same (a repeated frame): nothing to read
    Unmatched,  // too small, too different or too clipped to match
};

// The noise of `frame` from its difference to `neighbour` (the same size).
// Sets the strengths and the coarseness of `estimate`; its blockiness is
// left 0, as only one picture shows compression's blocks.
FramePairReading EstimateNoiseAcrossFrames(const FrameView& frame, const FrameView& neighbour,
                                           NoiseEstimate& estimate);
