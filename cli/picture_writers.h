// Coding and writing the pictures of a sequence on threads of their own:
// each picture is coded alone, so several are coded and written at once
// while the next frames are filtered.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/av_handles.h"

// Writes `packet`'s bytes as the file `path`, whole: under a temporary name
// beside it, flushed to disk and renamed. On failure returns false with a
// one-line reason, leaving no temporary file.
bool WritePictureFile(const std::string& path, const AVPacket& packet, std::string& error);

class PictureWriters {
public:
    PictureWriters() = default;
    // Codes and writes what was handed over, then stops the threads.
    ~PictureWriters();
    PictureWriters(const PictureWriters&) = delete;
    PictureWriters& operator=(const PictureWriters&) = delete;

    // Opens `count` encoders of `codec` set up as `model` with `options`, each
    // on a thread of its own. On failure returns false with a one-line reason.
    bool Start(const AVCodec& codec, const AVCodecContext& model,
               const std::vector<std::pair<std::string, std::string>>& options, int count,
               std::string& error);

    // Hands `frame` over to be coded and written as `path`; waits while every
    // thread has a picture waiting. False once a picture failed; Finish says why.
    bool Write(FrameHandle frame, std::string path);

    // Waits until every picture handed over is written. False with the first
    // failure's reason.
    bool Finish(std::string& error);

    // The pictures written so far, each whole.
    long long Written();

private:
    struct Job {
        FrameHandle frame;
        std::string path;
    };
    void WriterLoop(AVCodecContext& encoder);
    bool Code(AVCodecContext& encoder, Job& job, std::string& error);

    std::vector<CodecContextHandle> encoders_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    int busy_ = 0;
    long long written_ = 0;
    bool stopping_ = false;
    std::string failure_;
};
