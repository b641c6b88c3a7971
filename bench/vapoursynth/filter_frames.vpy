# For vspipe: the gbrp frames in the file `frames` (width x height pixels),
# played `loops` times, through pelk.Filter with the script line `config`
# on `threads` threads; `config` empty gives the source alone.
import vapoursynth as vs

import rgb_frames

core = vs.core
core.num_threads = int(threads)
core.std.LoadPlugin(plugin)
with open(frames, "rb") as source:
    clip = rgb_frames.gbrp_clip(core, source.read(), int(width), int(height))
clip = clip * int(loops)
if config:
    clip = core.pelk.Filter(clip, config=config)
clip.set_output()
