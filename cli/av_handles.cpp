/*
 * Allocates FFmpeg frames and packets into owning handles, turning a null result into an
 * exception, and puts error codes into words.
 */
#include "cli/av_handles.h"

#include <new>

extern "C" {
#include <libavutil/error.h>
}

FrameHandle NewFrame() {
    FrameHandle frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketHandle NewPacket() {
    PacketHandle packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means FFmpeg has no description, so the number is shown instead.
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}
