// Demuxing and decoding a video file for the pipeline: its video frames
// as the RGB frames the filter works on (with their planes, on the planes'
// route), the other streams' packets as they come.
#pragma once

#include <string>

#include "cli/frame_planes.h"
#include "cli/pipeline_queue.h"
#include "cli/time_range.h"
#include "cli/video_input.h"

// Where the input first turned out damaged; `what` is "" when it did not.
struct Damage {
    std::string what;
    double seconds = 0;

    void Note(const std::string& report, double at) {
        if (!what.empty() || report.empty()) return;
        what = report;
        seconds = at;
    }
};


// Reads `input` into `queue`, frames as `route` takes them, in file order,
// until its end, `frameLimit` frames (-1 for all), a stop request or a
// fault (set in `fault`), then closes the queue. Packets of the other streams go on once the video
// reaches their time, and after the last frame of a cut run not at all.
// Of a `range` less than the whole, only the video frames in it go on:
// reading begins at the key frame before its start, and the frames before
// the start are decoded and dropped; damage found on the way is a fault.
Damage ReadVideo(VideoInput& input, const FrameRoute& route, PipelineQueue& queue,
                 PipelineFault& fault, long long frameLimit, const TimeRange& range);
