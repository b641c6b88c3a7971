# For vspipe: the gbrp frames in the file `frames` (width x height pixels)
# through pelk.Filter with the keyword arguments of `settings`, as JSON.
import json

import vapoursynth as vs

import rgb_frames

core = vs.core
core.std.LoadPlugin(rgb_frames.PLUGIN)
with open(frames, "rb") as source:
    clip = rgb_frames.gbrp_clip(core, source.read(), int(width), int(height))
core.pelk.Filter(clip, **json.loads(settings)).set_output()
