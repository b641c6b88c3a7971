// Filtering a stream of raw bgr0 frames, as ffmpeg pipes them.
#pragma once

#include <cstdio>
#include <string>

#include "engine/settings/filter_config.h"
#include "engine/threads/worker_pool.h"
#include "cli/progress.h"

// Reads frames of width x height pixels (bytes blue, green, red, unused,
// top row first) from `input`, filters each with `filter` and writes it to
// `output` until the input ends, telling `progress` of every frame written.
// Returns false with a one-line reason when the input ends inside a frame
// (named by its number, counted from 1, after every complete frame has been
// written) or when reading or writing fails.
bool FilterRawStream(std::FILE* input, std::FILE* output, int width, int height,
                     const FilterConfig& config, WorkerPool& filter,
                     ProgressLine& progress, std::string& error);
