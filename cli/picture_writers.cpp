/*
 * Encodes frames into picture files on several threads, each with an encoder of its own. Start
 * opens the encoders and threads, Write queues a frame with its path, and WriterLoop takes jobs
 * from the queue, encodes them and writes the files; Finish lets the queue drain and joins the
 * threads. The queue, the counts and the first failure are shared under mutex_, with changed_ to
 * wake whoever waits. Calls go in the order Start, Write, Finish.
 */
#include "cli/picture_writers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/output_file.h"
#include "cli/video_input.h"

bool WritePictureFile(const std::string& path, const AVPacket& packet, std::string& error) {
    OutputFile file;
    if (!file.Create(path, error)) return false;
    std::FILE* stream = std::fopen(file.TemporaryPath().c_str(), "wb");
    bool written = stream && std::fwrite(packet.data, 1, static_cast<std::size_t>(packet.size),
                                         stream) == static_cast<std::size_t>(packet.size);
    // Closing flushes what is still buffered, so a full disk may show only here; Commit must not
    // run before this has succeeded.
    if (stream && std::fclose(stream) != 0) written = false;
    if (!written) {
        error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    return file.Commit(error);
}

PictureWriters::~PictureWriters() {
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // here even if the owner never called Finish.
    std::string ignored;
    Finish(ignored);
}

bool PictureWriters::Start(const AVCodec& codec, const AVCodecContext& model,
                           const std::vector<std::pair<std::string, std::string>>& options,
                           int count, std::string& error) {
    for (int k = 0; k < count; ++k) {
        CodecContextHandle encoder(avcodec_alloc_context3(&codec));
        if (!encoder) throw std::bad_alloc();
        encoder->width = model.width;
        encoder->height = model.height;
        encoder->pix_fmt = model.pix_fmt;
        encoder->time_base = model.time_base;
        encoder->framerate = model.framerate;
        encoder->sample_aspect_ratio = model.sample_aspect_ratio;
        encoder->color_primaries = model.color_primaries;
        encoder->color_trc = model.color_trc;
        encoder->colorspace = model.colorspace;
        encoder->color_range = model.color_range;
        encoder->chroma_sample_location = model.chroma_sample_location;
        encoder->flags = model.flags;
        encoder->global_quality = model.global_quality;
        encoder->qmin = model.qmin;
        encoder->thread_count = 1; // the pictures are the threads
        // Built anew for each encoder, because avcodec_open2 replaces it with the options it did
        // not use.
        AVDictionary* dictionary = nullptr;
        for (const auto& [key, value] : options) {
            av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
        }
        const int result = avcodec_open2(encoder.get(), &codec, &dictionary);
        av_dict_free(&dictionary);
        if (result < 0) {
            error = std::string("encoder ") + codec.name + " refuses its settings: " +
                    AvErrorText(result);
            return false;
        }
        encoders_.push_back(std::move(encoder));
    }
    // Threads start only once all encoders are stored, since each keeps a reference to its element
    // of encoders_.
    for (CodecContextHandle& encoder : encoders_) {
        try {
            threads_.emplace_back([this, &encoder] { WriterLoop(*encoder); });
        } catch (const std::system_error&) {
            // Fewer threads write the same pictures, only later.
            if (threads_.empty()) {
                error = "the system started no thread to write the pictures";
                return false;
            }
            break;
        }
    }
    return true;
}

bool PictureWriters::Write(FrameHandle frame, std::string path) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Bounds the frames held in memory: with 4 threads at most 4 wait while 4 are being written.
    // Without threads the wait would not end, so Write needs a successful Start and no Finish
    // before it.
    changed_.wait(lock, [this] {
        return !failure_.empty() || jobs_.size() < threads_.size();
    });
    if (!failure_.empty()) return false;
    jobs_.push_back(Job{std::move(frame), std::move(path)});
    changed_.notify_all();
    return true;
}

bool PictureWriters::Finish(std::string& error) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
        stopping_ = true;
        changed_.notify_all();
    }
    // Joined without the lock, which the threads need in order to see stopping_ and leave.
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_.empty()) error = failure_;
    return failure_.empty();
}

long long PictureWriters::Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void PictureWriters::WriterLoop(AVCodecContext& encoder) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue here means stopping_; jobs still queued are done first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Raised under the lock that took the job, so Finish cannot see an empty queue and no
            // work while a picture is in hand.
            ++busy_;
        }
        std::string error;
        bool written = false;
        try {
            written = Code(encoder, job, error);
        } catch (const std::bad_alloc&) {
            error = "out of memory";
        }
        job.frame.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        if (written) ++written_;
        // Only the first failure is kept; Write then returns false and Finish gives the reason.
        if (!written && failure_.empty()) {
            failure_ = error;
            // What waits is not written once one picture failed.
            jobs_.clear();
        }
        changed_.notify_all();
    }
}

bool PictureWriters::Code(AVCodecContext& encoder, Job& job, std::string& error) {
    // One frame in, one packet out, with no flush, so the encoder stays usable for the next job.
    // An encoder that wanted more frames first would fail here.
    int result = avcodec_send_frame(&encoder, job.frame.get());
    PacketHandle packet = NewPacket();
    if (result >= 0) result = avcodec_receive_packet(&encoder, packet.get());
    if (result < 0) {
        error = "encoding " + Quoted(job.path) + " failed: " + AvErrorText(result);
        return false;
    }
    return WritePictureFile(job.path, *packet, error);
}
