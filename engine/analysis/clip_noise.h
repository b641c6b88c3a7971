// One estimate of a clip's noise, so that the whole clip gets one setting
// and the filtered video does not flicker between settings: the frames it
// is read from, chosen by their index alone, and how their readings make
// one. engine/host/clip_sampling.h reads the frames for every host.
#pragma once

#include <string>
#include <vector>

#include "engine/analysis/noise_estimate.h"

// Nine frames spread over the clip, each read against the frame after it:
// the middle frame of each ninth of all frames but the last, or every
// frame but the last of a shorter clip; a clip of one frame is that frame.
// ClipNoiseFrame gives the index of frame `sample` (0 ... ClipNoiseFrameCount - 1).
constexpr int kClipNoiseFrames = 9;
int ClipNoiseFrameCount(int frameCount);
int ClipNoiseFrame(int frameCount, int sample);

// A repeated frame shows no grain against its copy; the frame after it is
// tried instead, this many frames on at most.
constexpr int kMostRepeatsSkipped = 3;

// How a clip's noise was read.
enum class ClipNoiseMethod {
    AcrossFrames, // each sampled frame against the next (engine/analysis/temporal_noise.h)
    EachFrame,    // each sampled frame on its own: the clip was too short,
                  // still or changing to match one frame to the next
};

struct ClipNoise {
    NoiseEstimate estimate{};
    int frames = 0; // sampled frames
    ClipNoiseMethod method = ClipNoiseMethod::EachFrame;
};

// The clip's estimate from its sampled frames' own estimates (`pictures`)
// and from those of them matched to a following frame (`pairs`): across
// frames when at least half the sampled frames were matched, with the
// pictures' block edges, which only one picture shows; else the pictures'.
ClipNoise CombineClipNoise(const std::vector<NoiseEstimate>& pictures,
                           const std::vector<NoiseEstimate>& pairs);

// DescribeNoise, then ", from 9 frames against the next" or
// ", from 9 frames, each on its own" (", from 1 frame" for one).
std::string DescribeClipNoise(const ClipNoise& noise);
