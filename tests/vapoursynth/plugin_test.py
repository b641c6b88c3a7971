"""pelk.Filter in a real VapourSynth: its vspipe and its Python module,
against pelk --raw on the same pixels."""
import hashlib
import json
import os
import random
import subprocess
import tempfile
import unittest

import vapoursynth as vs

from rgb_frames import PLUGIN, VSPIPE, gbrp_clip, frame_gbrp, make_frames, run_pelk

HERE = os.path.dirname(os.path.abspath(__file__))

# (what the row shows, pelk.Filter's keyword arguments, the same as pelk options)
SETTINGS = [
    ("defaults", {}, []),
    ("config alone", {"config": "Config(9, 6, 200, 30, 100, 0, 0, 0)"},
     ["--config", "Config(9, 6, 200, 30, 100, 0, 0, 0)"]),
    ("large discs, all median", {"config": "Config(16, 16, 255, 0, 255, 0, 0, 0)"},
     ["--config", "Config(16, 16, 255, 0, 255, 0, 0, 0)"]),
    ("named settings", {"detection": 3, "smoothing": 32, "range": 40, "threshold": 5,
                        "amount": 255},
     ["--detection", "3", "--smoothing", "32", "--range", "40", "--threshold", "5",
      "--amount", "255"]),
    ("named settings override config",
     {"config": "Config(5, 5, 60, 20, 127, 1, 0, 1)", "smoothing": 8, "debug": 0},
     ["--config", "Config(5, 5, 60, 20, 127, 1, 0, 1)", "--smoothing", "8", "--debug=0"]),
    ("debug", {"debug": 1}, ["--debug"]),
    ("debug as any nonzero value", {"config": "Config(7, 4, 255, 20, 127, -3, 0, 0)"},
     ["--debug=-3"]),
    ("bypass", {"bypass": 1, "detection": 12}, ["--bypass", "--detection", "12"]),
    ("out of range in config",
     {"config": "Config(2, 50, 999, -40, 300, 0, 0, 7)"},
     ["--config", "Config(2, 50, 999, -40, 300, 0, 0, 7)"]),
    ("out of range by name", {"detection": 40, "smoothing": -2147483648, "range": 0,
                              "amount": -1, "threshold": 2147483647},
     ["--detection", "40", "--smoothing", "-2147483648", "--range", "0", "--amount", "-1",
      "--threshold", "2147483647"]),
]

SMALL_SIZES = [(1, 1), (1, 9), (7, 5), (33, 17), (130, 3)]


def vspipe(frames, width, height, settings):
    """Runs filter_frames.vpy; returns vspipe's run with the frames as stdout."""
    with tempfile.NamedTemporaryFile(suffix=".gbrp") as source:
        source.write(frames)
        source.flush()
        return subprocess.run(
            [VSPIPE, "--arg", f"frames={source.name}", "--arg", f"width={width}",
             "--arg", f"height={height}", "--arg", f"settings={json.dumps(settings)}",
             os.path.join(HERE, "filter_frames.vpy"), "-"],
            capture_output=True)


def digest(data):
    return hashlib.sha256(data).hexdigest()


class VspipeFrames(unittest.TestCase):
    """What vspipe writes equals what pelk --raw writes, bit for bit."""

    def check(self, width, height, count, rows):
        frames = make_frames(width, height, count)
        for name, settings, options in rows:
            with self.subTest(size=f"{width}x{height}", settings=name):
                run = vspipe(frames, width, height, settings)
                self.assertEqual(run.returncode, 0, run.stderr.decode())
                self.assertEqual(len(run.stdout), len(frames))
                self.assertEqual(digest(run.stdout),
                                 digest(run_pelk(frames, width, height, options)))

    def test_small_and_odd_sizes(self):
        for width, height in SMALL_SIZES:
            self.check(width, height, 3, SETTINGS)

    def test_1080p(self):
        self.check(1920, 1080, 2, [row for row in SETTINGS
                                   if row[0] in ("defaults", "large discs, all median",
                                                 "debug", "out of range in config")])

    def test_out_of_range_values_are_named_in_a_warning(self):
        run = vspipe(make_frames(8, 8, 1), 8, 8,
                     {"config": "Config(7, 4, 255, 20, 127, 0, 0, 0)", "detection": 40,
                      "amount": -1})
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        message = run.stderr.decode()
        self.assertIn("pelk.Filter: detection 40 is outside 3 to 32; the filter uses 32", message)
        self.assertIn("pelk.Filter: amount -1 is outside 0 to 255; the filter uses 0", message)


class PluginTestCase(unittest.TestCase):
    """A test in the Python module, with the plugin loaded from dist/."""

    @classmethod
    def setUpClass(cls):
        cls.core = vs.core
        if not hasattr(cls.core, "pelk"):
            cls.core.std.LoadPlugin(PLUGIN)

    def setUp(self):
        self.core.num_threads = os.cpu_count()

    def source(self, width=40, height=24, count=6):
        frames = make_frames(width, height, count)
        return frames, gbrp_clip(self.core, frames, width, height)


class Arguments(PluginTestCase):
    def test_the_arguments_are_the_settings_by_name(self):
        self.assertEqual(
            self.core.pelk.Filter.signature,
            "clip:vnode;config:data:opt;detection:int:opt;smoothing:int:opt;range:int:opt;"
            "threshold:int:opt;amount:int:opt;debug:int:opt;bypass:int:opt;"
            "allow_larger:int:opt;")

    def test_bad_arguments_are_refused_when_the_script_calls(self):
        _, clip = self.source()
        cases = [
            ({"config": "Config(7, 4, 255)"},
             "pelk.Filter: config: Config takes 8 values, found 3"),
            ({"config": "Filter(7, 4, 255, 20, 127, 0, 0, 0)"},
             "pelk.Filter: config: expected a line of the form Config("),
            ({"config": "Config(7, 4, 255, 20, 127, 0, 0, 99999999999)"},
             "pelk.Filter: config: value 99999999999 does not fit a 32-bit integer"),
            ({"amount": 2 ** 31},
             "pelk.Filter: amount=2147483648 is not a whole number from -2147483648 to "
             "2147483647"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(vs.Error) as raised:
                    self.core.pelk.Filter(clip, **arguments)
                self.assertIn(message, str(raised.exception))

    def test_the_script_line_of_a_virtualdub_job_with_its_object_path(self):
        frames, clip = self.source(21, 13, 2)
        line = "VirtualDub.video.filters.instance[0].Config(9, 3, 90, 10, 200, 0, 0, 0);"
        filtered = self.core.pelk.Filter(clip, config=line)
        self.assertEqual(b"".join(frame_gbrp(f) for f in filtered.frames()),
                         run_pelk(frames, 21, 13, ["--config", line]))


class ClipRefusal(PluginTestCase):
    """Clips the filter cannot take are refused at the call, naming the fix."""

    def test_refused_clips(self):
        core = self.core
        rgb = core.std.BlankClip(format=vs.RGB24, width=16, height=16, length=2)
        cases = [
            ("YUV", core.std.BlankClip(format=vs.YUV420P8),
             "pelk.Filter: the clip is YUV420P8, but the filter takes RGB24 (8-bit RGB) only; "
             'convert it with core.resize.Bicubic(clip, format=vs.RGB24, matrix_in_s="709")'),
            ("grey", core.std.BlankClip(format=vs.GRAY8),
             'the clip is Gray8, but the filter takes RGB24 (8-bit RGB) only; convert it with '
             'core.resize.Bicubic(clip, format=vs.RGB24, matrix_in_s="709")'),
            ("16-bit RGB", core.std.BlankClip(format=vs.RGB48),
             "the clip is RGB48, but the filter takes RGB24 (8-bit RGB) only; convert it with "
             "core.resize.Bicubic(clip, format=vs.RGB24)"),
            ("variable size",
             core.std.Splice([rgb, core.std.BlankClip(format=vs.RGB24, width=8, height=16)],
                             mismatch=True),
             "pelk.Filter: the clip's frame size changes from frame to frame, but the filter "
             "needs one size for the whole clip; give it one with core.resize.Bicubic(clip, "
             "width=1920, height=1080)"),
            ("variable format",
             core.std.Splice([rgb, core.std.BlankClip(format=vs.YUV444P8, width=16, height=16)],
                             mismatch=True),
             "pelk.Filter: the clip's format changes from frame to frame, but the filter takes "
             "one format, RGB24; give it one with core.resize.Bicubic(clip, format=vs.RGB24, "
             'matrix_in_s="709")'),
        ]
        for name, clip, message in cases:
            with self.subTest(clip=name):
                with self.assertRaises(vs.Error) as raised:
                    core.pelk.Filter(clip)
                self.assertIn(message, str(raised.exception))

    def test_the_converting_call_of_the_message_makes_a_clip_it_takes(self):
        yuv = self.core.std.BlankClip(format=vs.YUV420P8, width=32, height=18, color=[80, 90, 160])
        clip = self.core.resize.Bicubic(yuv, format=vs.RGB24, matrix_in_s="709")
        self.assertEqual(self.core.pelk.Filter(clip).get_frame(0).format.name, "RGB24")


class FrameProperties(PluginTestCase):
    def test_properties_of_each_source_frame_are_kept(self):
        _, clip = self.source(count=3)
        clip = self.core.std.SetFrameProps(clip, _Matrix=0, _Transfer=1, _Primaries=1,
                                           Title="scene one", Gain=1.5, Tags=[1, 2, 3])
        clip = self.core.std.FrameEval(
            clip, lambda n, clip=clip: self.core.std.SetFrameProps(clip, Index=n * 7))
        for settings in ({}, {"debug": 1}, {"bypass": 1}):
            filtered = self.core.pelk.Filter(clip, **settings)
            for n in range(clip.num_frames):
                with self.subTest(settings=settings, frame=n):
                    expected = dict(clip.get_frame(n).props)
                    self.assertEqual(dict(filtered.get_frame(n).props), expected)
                    self.assertEqual(expected["Index"], n * 7)


class Threads(PluginTestCase):
    def frame_digests(self, clip, order):
        futures = {n: clip.get_frame_async(n) for n in order}
        return [digest(frame_gbrp(futures[n].result())) for n in range(clip.num_frames)]

    def test_one_thread_many_threads_and_any_order_give_pelks_frames(self):
        width, height, count = 320, 180, 30
        frames = make_frames(width, height, count)
        settings = {"config": "Config(16, 16, 255, 0, 200, 0, 0, 0)"}
        frame_bytes = 3 * width * height
        expected = run_pelk(frames, width, height, ["--config", settings["config"]])
        expected = [digest(expected[k * frame_bytes:(k + 1) * frame_bytes]) for k in range(count)]
        shuffled = list(range(count))
        random.Random(5).shuffle(shuffled)
        in_order = list(range(count))
        for threads, order in ((1, in_order), (15, in_order), (15, shuffled),
                               (15, in_order[::-1])):
            with self.subTest(threads=threads, order=order):
                self.core.num_threads = threads
                clip = self.core.pelk.Filter(gbrp_clip(self.core, frames, width, height),
                                             **settings)
                self.assertEqual(self.frame_digests(clip, order), expected)


class ManyInstances(PluginTestCase):
    def test_instances_side_by_side_and_chained(self):
        width, height = 37, 29
        frames, clip = self.source(width, height, 4)
        rows = [row for row in SETTINGS if row[0] != "bypass"]
        # Every setting twice, all asked for at once, each filter on its own settings.
        clips = [self.core.pelk.Filter(clip, **settings) for _, settings, _ in rows * 2]
        futures = [[c.get_frame_async(n) for n in range(4)] for c in clips]
        for (name, _, options), frame_futures in zip(rows * 2, futures):
            with self.subTest(settings=name):
                self.assertEqual(b"".join(frame_gbrp(f.result()) for f in frame_futures),
                                 run_pelk(frames, width, height, options))

        chained = clip
        for _, settings, _ in rows:
            chained = self.core.pelk.Filter(chained, **settings)
        expected = frames
        for _, _, options in rows:
            expected = run_pelk(expected, width, height, options)
        self.assertEqual(b"".join(frame_gbrp(f) for f in chained.frames()), expected)

    def test_a_filter_made_after_all_others_were_freed_still_filters(self):
        frames, clip = self.source(24, 24, 1)
        filtered = self.core.pelk.Filter(clip)
        filtered.get_frame(0)
        del filtered
        again = self.core.pelk.Filter(clip, debug=1)
        self.assertEqual(frame_gbrp(again.get_frame(0)), run_pelk(frames, 24, 24, ["--debug"]))


class Loading(unittest.TestCase):
    """The plugin as a user installs it, each way in a vspipe of its own."""

    SCRIPT = ("import vapoursynth as vs\n{load}"
              "clip = vs.core.std.BlankClip(format=vs.RGB24, width=5, height=3, length=1)\n"
              "vs.core.pelk.Filter(clip, debug=1).set_output()\n")

    def run_script(self, load, environment):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "load.vpy")
            with open(script, "w") as f:
                f.write(self.SCRIPT.format(load=load))
            return subprocess.run([VSPIPE, script, "-"], capture_output=True,
                                  env={**os.environ, **environment})

    def test_load_plugin_from_dist(self):
        run = self.run_script(f"vs.core.std.LoadPlugin({PLUGIN!r})\n", {})
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(len(run.stdout), 3 * 5 * 3)

    def test_autoload_from_the_user_plugin_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            configuration = os.path.join(folder, "vapoursynth.conf")
            with open(configuration, "w") as f:
                f.write(f"UserPluginDir={os.path.dirname(PLUGIN)}\n")
            run = self.run_script("", {"VAPOURSYNTH_CONF_PATH": configuration})
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(len(run.stdout), 3 * 5 * 3)

    def test_without_the_plugin_pelk_is_unknown(self):
        run = self.run_script("", {})
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("pelk", run.stderr.decode())


if __name__ == "__main__":
    unittest.main()
