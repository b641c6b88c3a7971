// Cleaning a video file: decoding, filtering and encoding overlap on their
// own threads, joined by short queues.
#pragma once

#include <cstdio>
#include <string>

#include "engine/settings/filter_config.h"
#include "engine/threads/worker_pool.h"
#include "cli/picture.h"
#include "cli/time_range.h"
#include "cli/video_output.h"

class InputStream;

struct VideoJob {
    std::string inputPath;
    std::string outputPath;
    int stream = -1;            // the input stream to filter; -1 for the first video stream
    long long frameLimit = -1;  // filter and write only this many frames; -1 for all
    TimeRange range;            // of the video; less than the whole makes OUT a part for --join
    std::int64_t maxPixels = kMaxPicturePixels; // largest frame accepted
    InputStream* inputStream = nullptr; // inputPath read from it, once, when not null
    VideoOutputSettings output;
    FilterConfig config{};
    bool showProgress = false;  // a progress line on `messages`
};

enum class VideoOutcome {
    Written,            // the whole video
    WrittenUntilDamage, // every frame that decoded, but the input is damaged
    Failed,             // nothing written
    Stopped,            // stopped by a signal, nothing written
};

struct VideoResult {
    VideoOutcome outcome = VideoOutcome::Failed;
    std::string message; // why it failed, or where the damage is
    long long frames = 0; // frames written
};

// Cleans job.inputPath into job.outputPath, which appears only when it is
// complete. Of a range less than the whole, OUT holds only the video,
// tagged with the range and the input for --join (unless a frame limit
// made it a try rather than a part). Warnings (streams left out) and the progress line go to
// `messages` as the run goes.
VideoResult CleanVideoFile(const VideoJob& job, WorkerPool& filter, std::FILE* messages);
