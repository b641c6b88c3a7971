"""Frames for the plugin's tests: made with ffmpeg, filtered by pelk --raw,
and moved in and out of VapourSynth clips.

Frames travel as raw gbrp, the layout vspipe writes for RGB24: per frame
the green, blue and red planes, each width x height bytes, rows without gaps.
"""
import ctypes
import os
import subprocess

import vapoursynth as vs

# The programs under test, as the test set-up names them (the benchmark
# uses gbrp_clip only).
FFMPEG = os.environ.get("FFMPEG_PROGRAM", "ffmpeg")
PELK = os.environ.get("PELK_PROGRAM", "pelk")
PLUGIN = os.environ.get("PELK_VAPOURSYNTH_PLUGIN", "")
VSPIPE = os.environ.get("VSPIPE_PROGRAM", "vspipe")

# Where each VapourSynth plane (red, green, blue) lies among the gbrp planes.
GBRP_INDEX_OF_PLANE = (2, 0, 1)


def make_frames(width, height, count):
    """Noisy test-pattern frames: flat patches, hard edges, gradients and grain."""
    size = f"{max(width, 32)}x{max(height, 32)}"
    source = (f"testsrc2=size={size}:rate=25,format=gbrp,noise=alls=40:allf=t+u,"
              f"crop={width}:{height}:0:0")
    run = subprocess.run(
        [FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source,
         "-frames:v", str(count), "-f", "rawvideo", "-pix_fmt", "gbrp", "-"],
        capture_output=True, check=True)
    assert len(run.stdout) == 3 * width * height * count, "ffmpeg gave a short stream"
    return run.stdout


def gbrp_to_bgr0(data, width, height):
    plane = width * height
    out = bytearray(4 * (len(data) // 3))
    for frame in range(len(data) // (3 * plane)):
        g, b, r = (data[(3 * frame + k) * plane:(3 * frame + k + 1) * plane] for k in range(3))
        packed = bytearray(4 * plane)
        packed[0::4], packed[1::4], packed[2::4] = b, g, r
        out[4 * plane * frame:4 * plane * (frame + 1)] = packed
    return bytes(out)


def bgr0_to_gbrp(data, width, height):
    frame_bytes = 4 * width * height
    out = bytearray()
    for start in range(0, len(data), frame_bytes):
        frame = data[start:start + frame_bytes]
        out += frame[1::4] + frame[0::4] + frame[2::4]
    return bytes(out)


def run_pelk(frames, width, height, arguments):
    """pelk --raw on gbrp frames with these options; the result as gbrp."""
    run = subprocess.run([PELK, "--quiet", *arguments, "--raw", f"{width}x{height}"],
                         input=gbrp_to_bgr0(frames, width, height), capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    return bgr0_to_gbrp(run.stdout, width, height)


def gbrp_clip(core, frames, width, height):
    """An RGB24 clip of the gbrp frames."""
    plane = width * height
    count = len(frames) // (3 * plane)
    buffer = ctypes.create_string_buffer(frames, len(frames))
    blank = core.std.BlankClip(format=vs.RGB24, width=width, height=height, length=count,
                               fpsnum=25, fpsden=1)

    def fill(n, f):
        out = f.copy()
        for vs_plane, index in enumerate(GBRP_INDEX_OF_PLANE):
            target = out.get_write_ptr(vs_plane).value
            stride = out.get_stride(vs_plane)
            source = ctypes.addressof(buffer) + (3 * n + index) * plane
            for y in range(height):
                ctypes.memmove(target + y * stride, source + y * width, width)
        return out

    # fill holds the buffer, so the bytes live as long as the clip.
    return core.std.ModifyFrame(blank, blank, fill)


def clip_frames(clip):
    """The clip's frames in order, each asked for once it is needed.

    VapourSynth's own frames() prefetches on a callback and, when its callbacks
    race the reading loop, can spin for ever with nothing left to wait for
    (seen with the sanitizers' timing); one request at a time cannot."""
    for n in range(clip.num_frames):
        yield clip.get_frame(n)


def frame_gbrp(frame):
    """The pixels of an RGB24 frame as gbrp."""
    width, height = frame.width, frame.height
    planes = []
    for vs_plane in (1, 2, 0):
        start = frame.get_read_ptr(vs_plane).value
        stride = frame.get_stride(vs_plane)
        planes.append(b"".join(ctypes.string_at(start + y * stride, width)
                               for y in range(height)))
    return b"".join(planes)
