// Encoding the filtered frames and writing them, with the copied packets,
// into the output file.
#pragma once

#include "cli/pipeline_queue.h"
#include "cli/progress.h"
#include "cli/video_input.h"
#include "cli/video_output.h"

// Takes the items of `queue` until it ends: converts each frame to the
// encoder's pixel format, encodes and writes it (telling `progress`),
// copies each packet, then completes the file. True when the file was
// completed; else the reason is in `fault` (or a stop was requested).
// `frames` counts the frames written.
bool WriteVideo(const VideoInput& input, VideoOutput& output, PipelineQueue& queue,
                PipelineFault& fault, ProgressLine& progress, long long& frames);
