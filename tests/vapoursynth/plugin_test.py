"""pelk.Filter in a real VapourSynth: its vspipe and its Python module,
against pelk --raw on the same pixels and, for YUV and grey, against pelk on
a video file of the same planes."""
import hashlib
import json
import os
import random
import subprocess
import tempfile
import unittest

import vapoursynth as vs

from rgb_frames import (FFMPEG, PELK, PLUGIN, VSPIPE, clip_frames, gbrp_clip, frame_gbrp,
                        make_frames, run_pelk)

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
            "clip:vnode;preset:data:opt;config:data:opt;detection:int:opt;smoothing:int:opt;"
            "range:int:opt;"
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
            ({"preset": "Grain"},
             "pelk.Filter: preset: unknown preset 'Grain'; the presets are grain, heavy-grain, "
             "compression, dust, auto"),
            ({"preset": "auto", "clip": self.core.std.BlankClip(format=vs.RGBS)},
             'pelk.Filter: preset="auto": the clip is RGBS'),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                arguments = {"clip": clip, **arguments}
                with self.assertRaises(vs.Error) as raised:
                    self.core.pelk.Filter(**arguments)
                self.assertIn(message, str(raised.exception))

    def test_presets_then_config_then_named_settings(self):
        frames, clip = self.source(48, 32, 3)
        line = "Config(9, 6, 200, 30, 100, 0, 0, 0)"
        rows = [
            ({"preset": "grain"}, ["--preset", "grain"]),
            ({"preset": "dust", "range": 40}, ["--preset", "dust", "--range", "40"]),
            ({"preset": "heavy-grain", "config": line}, ["--config", line]),
            ({"preset": "auto", "config": line, "debug": 1}, ["--config", line, "--debug"]),
        ]
        for arguments, options in rows:
            with self.subTest(arguments=arguments):
                filtered = self.core.pelk.Filter(clip, **arguments)
                self.assertEqual(b"".join(frame_gbrp(f) for f in clip_frames(filtered)),
                                 run_pelk(frames, 48, 32, options))

    def test_auto_measures_the_clip_once_and_says_its_line(self):
        """One estimate from frames spread over the clip, one line for every frame."""
        messages = []
        handle = self.core.add_log_handler(lambda kind, text: messages.append(text))
        try:
            _, clip = self.source(160, 120, 12)
            automatic = self.core.pelk.Filter(clip, preset="auto")
            with_range = self.core.pelk.Filter(clip, preset="auto", range=40)
        finally:
            self.core.remove_log_handler(handle)
        reports = [text.split("; settings ") for text in messages if "; settings Config(" in text]
        self.assertEqual(len(reports), 2, messages)
        self.assertRegex(reports[0][0],
                         r"^pelk\.Filter: noise [0-9]+\.[0-9]{2} levels .*, from 9 frames"
                         r"( against the next|, each on its own)$")
        self.assertEqual(reports[1][0], reports[0][0])
        line = reports[0][1]
        self.assertNotIn("-1, 0, 0, 1", line, "the grainy clip measured as clean")
        by_line = self.core.pelk.Filter(clip, config=line)
        self.assertEqual([frame_gbrp(f) for f in clip_frames(automatic)],
                         [frame_gbrp(f) for f in clip_frames(by_line)])
        by_line = self.core.pelk.Filter(clip, config=line, range=40)
        self.assertEqual([frame_gbrp(f) for f in clip_frames(with_range)],
                         [frame_gbrp(f) for f in clip_frames(by_line)])
        fields = line[len("Config("):-1].split(", ")
        fields[2] = "40"
        self.assertEqual(reports[1][1], "Config(" + ", ".join(fields) + ")")

        # The same pictures in 16-bit samples are measured in the same 8-bit levels.
        messages.clear()
        handle = self.core.add_log_handler(lambda kind, text: messages.append(text))
        try:
            self.core.pelk.Filter(self.core.resize.Point(clip, format=vs.RGB48), preset="auto")
        finally:
            self.core.remove_log_handler(handle)
        deep = [text for text in messages if "; settings Config(" in text]
        self.assertEqual(deep, [reports[0][0] + "; settings " + line])

    def test_auto_gives_the_line_pelk_gives_for_the_same_frames(self):
        """The same frames, here and in a file pelk reads, give one estimate and one line."""
        width, height, count = 256, 144, 24
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frames.mkv")
            subprocess.run([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error",
                            "-f", "lavfi", "-i",
                            f"gradients=size={width}x{height}:rate=25:speed=0.05:seed=3,"
                            "format=gbrp,"
                            "noise=alls=10:allf=t", "-frames:v", str(count),
                            "-c:v", "ffv1", path], check=True)
            frames = subprocess.run([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-i", path, "-f", "rawvideo", "-pix_fmt", "gbrp", "-"],
                                    capture_output=True, check=True).stdout
            run = subprocess.run([PELK, "--analyse", path], capture_output=True)
        clip = gbrp_clip(self.core, frames, width, height)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        estimate, line = run.stdout.decode().splitlines()
        self.assertIn(", from 9 frames against the next", estimate)
        messages = []
        handle = self.core.add_log_handler(lambda kind, text: messages.append(text))
        try:
            self.core.pelk.Filter(clip, preset="auto")
        finally:
            self.core.remove_log_handler(handle)
        self.assertEqual([text for text in messages if "; settings Config(" in text],
                         [f"pelk.Filter: {estimate}; settings {line}"])

    def test_the_script_line_of_a_virtualdub_job_with_its_object_path(self):
        frames, clip = self.source(21, 13, 2)
        line = "VirtualDub.video.filters.instance[0].Config(9, 3, 90, 10, 200, 0, 0, 0);"
        filtered = self.core.pelk.Filter(clip, config=line)
        self.assertEqual(b"".join(frame_gbrp(f) for f in clip_frames(filtered)),
                         run_pelk(frames, 21, 13, ["--config", line]))


def planes(frame):
    """Every plane of a frame as rows of samples."""
    return [memoryview(frame[k]).tolist() for k in range(frame.format.num_planes)]


# The formats users work in, 8 to 16 bits; 4:1:1 needs a width of a multiple of 4.
FORMATS = [vs.GRAY8, vs.GRAY10, vs.GRAY16, vs.YUV420P8, vs.YUV420P10, vs.YUV420P16,
           vs.YUV422P8, vs.YUV422P12, vs.YUV444P8, vs.YUV444P16, vs.YUV411P8, vs.YUV440P8,
           vs.RGB24, vs.RGB30, vs.RGB48]


class Formats(PluginTestCase):
    """Grey, YUV and RGB of 8 to 16 bits, each filtered in its own format,
    keeping what the filter keeps to the last bit."""

    def clip_in(self, format_id, width=48, height=32, count=3):
        _, rgb = self.source(width, height, count)
        if self.core.get_video_format(format_id).color_family == vs.RGB:
            return self.core.resize.Bicubic(rgb, format=format_id)
        return self.core.resize.Bicubic(rgb, format=format_id, matrix_s="709")

    def test_each_format_comes_out_as_it_went_in_where_the_filter_keeps_it(self):
        settings = {"range": 40}
        for format_id in FORMATS:
            clip = self.clip_in(format_id)
            name = clip.format.name
            with self.subTest(format=name):
                filtered = self.core.pelk.Filter(clip, **settings)
                painted = self.core.pelk.Filter(clip, debug=1, **settings)
                self.assertEqual(filtered.format.id, clip.format.id)
                self.assertEqual((filtered.width, filtered.height), (clip.width, clip.height))
                f = clip.format
                rgb = f.color_family == vs.RGB
                # The debug view paints kept pixels black: limited-range luma
                # 16 scaled to the depth, or RGB zero.
                black = 0 if rgb else 16 << (f.bits_per_sample - 8)
                kept = changed = kept_chroma = 0
                for n in range(clip.num_frames):
                    source = planes(clip.get_frame(n))
                    out = planes(filtered.get_frame(n))
                    debug = planes(painted.get_frame(n))
                    colour_planes = range(3) if rgb else range(1)
                    is_kept = [[all(debug[k][y][x] == black for k in colour_planes)
                                for x in range(clip.width)] for y in range(clip.height)]
                    for k in colour_planes:
                        for y in range(clip.height):
                            for x in range(clip.width):
                                if is_kept[y][x]:
                                    self.assertEqual(out[k][y][x], source[k][y][x],
                                                     f"frame {n} plane {k} at {x},{y}")
                                elif out[k][y][x] != source[k][y][x]:
                                    changed += 1
                    kept += sum(map(sum, is_kept))
                    if rgb or f.num_planes == 1:
                        continue
                    sw, sh = 1 << f.subsampling_w, 1 << f.subsampling_h
                    for k in (1, 2):
                        for j in range(len(source[k])):
                            for i in range(len(source[k][0])):
                                if all(is_kept[y][x] for y in range(j * sh, (j + 1) * sh)
                                       for x in range(i * sw, (i + 1) * sw)):
                                    self.assertEqual(out[k][j][i], source[k][j][i],
                                                     f"frame {n} plane {k} at {i},{j}")
                                    kept_chroma += 1
                pixels = clip.num_frames * clip.width * clip.height
                self.assertGreater(kept, pixels // 10)
                self.assertGreater(changed, pixels // 10)
                if not rgb and f.num_planes == 3:
                    self.assertGreater(kept_chroma, 10)

    # (format, frame properties, ffmpeg's colour tags for the same, options)
    # The untagged frames follow pelk's rule for untagged video; Matroska
    # keeps no bottom chroma locations, so none is among the rows.
    PELK_ROWS = [
        (vs.YUV420P8, {}, [], []),
        (vs.YUV420P8, {"_Matrix": 1, "_ColorRange": 0, "_ChromaLocation": 1},
         ["-colorspace", "bt709", "-color_range", "pc", "-chroma_sample_location", "center"],
         ["--range", "64"]),
        (vs.YUV420P10, {"_Matrix": 9, "_ChromaLocation": 2},
         ["-colorspace", "bt2020nc", "-chroma_sample_location", "topleft"], ["--preset", "grain"]),
        (vs.YUV420P16, {"_Matrix": 1}, ["-colorspace", "bt709"], []),
        (vs.YUV422P8, {"_Matrix": 5}, ["-colorspace", "bt470bg"], ["--threshold", "0"]),
        (vs.YUV422P12, {"_Matrix": 1, "_ChromaLocation": 3},
         ["-colorspace", "bt709", "-chroma_sample_location", "top"], []),
        (vs.YUV444P16, {"_Matrix": 6, "_ColorRange": 0},
         ["-colorspace", "smpte170m", "-color_range", "pc"], []),
        (vs.YUV411P8, {"_Matrix": 1}, ["-colorspace", "bt709"], ["--amount", "255"]),
        (vs.YUV440P8, {"_Matrix": 1}, ["-colorspace", "bt709"], []),
        (vs.YUV420P8, {"_Matrix": 1}, ["-colorspace", "bt709"], ["--debug"]),
        (vs.GRAY10, {"_ColorRange": 0}, ["-color_range", "pc"], []),
        (vs.GRAY16, {}, [], ["--smoothing", "6"]),
    ]

    def test_yuv_and_grey_give_the_planes_pelk_gives_a_video_file_of_them(self):
        # The same planes, tagged the same, in a lossless video file: pelk's
        # planes are the ones the plugin must give, to the last bit,
        # chroma included.
        keyword = {"--range": "range", "--threshold": "threshold", "--amount": "amount",
                   "--smoothing": "smoothing", "--preset": "preset"}
        ffmpeg = os.environ.get("FFMPEG_PROGRAM", "ffmpeg")
        pelk = os.environ.get("PELK_PROGRAM", "pelk")
        for format_id, props, tags, options in self.PELK_ROWS:
            width, height = (36, 22) if format_id != vs.YUV411P8 else (44, 22)
            clip = self.core.std.SetFrameProps(self.clip_in(format_id, width, height, 2), **props)
            if not props:
                clip = self.core.std.RemoveFrameProps(
                    clip, ["_Matrix", "_ColorRange", "_ChromaLocation"])
            f = clip.format
            if f.color_family == vs.GRAY:
                pix_fmt = "gray" if f.bits_per_sample == 8 else f"gray{f.bits_per_sample}le"
            else:
                layout = {(1, 1): "420", (1, 0): "422", (0, 0): "444", (2, 0): "411",
                          (0, 1): "440"}[(f.subsampling_w, f.subsampling_h)]
                depth = "" if f.bits_per_sample == 8 else f"{f.bits_per_sample}le"
                pix_fmt = f"yuv{layout}p{depth}"
            arguments = {}
            for k in range(0, len(options)):
                if options[k] == "--debug":
                    arguments["debug"] = 1
                elif options[k] in keyword:
                    value = options[k + 1]
                    arguments[keyword[options[k]]] = value if options[k] == "--preset" else int(value)
            with self.subTest(format=f.name, props=props, options=options):
                source = b"".join(b"".join(bytes(frame[k]) for k in range(f.num_planes))
                                  for frame in clip_frames(clip))
                filtered = self.core.pelk.Filter(clip, **arguments)
                got = b"".join(b"".join(bytes(frame[k]) for k in range(f.num_planes))
                               for frame in clip_frames(filtered))
                with tempfile.TemporaryDirectory() as folder:
                    coded = os.path.join(folder, "in.mkv")
                    out = os.path.join(folder, "out.mkv")
                    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
                                    "-pix_fmt", pix_fmt, "-s", f"{width}x{height}", "-i", "-",
                                    *tags, "-c:v", "ffv1", coded],
                                   input=source, check=True)
                    run = subprocess.run([pelk, "--quiet", *options, coded, out],
                                         capture_output=True)
                    self.assertEqual(run.returncode, 0, run.stderr.decode())
                    wanted = subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-i", out,
                                             "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                                            capture_output=True, check=True).stdout
                self.assertEqual(len(got), len(wanted))
                self.assertTrue(got == wanted, "the plugin's planes differ from pelk's")
                self.assertNotEqual(got, source, "nothing was filtered")

    def test_bypass_gives_every_format_as_it_came(self):
        for format_id in FORMATS:
            clip = self.clip_in(format_id, count=2)
            with self.subTest(format=clip.format.name):
                bypassed = self.core.pelk.Filter(clip, bypass=1, detection=12)
                for n in range(clip.num_frames):
                    self.assertEqual(planes(bypassed.get_frame(n)), planes(clip.get_frame(n)))

    def test_decisions_are_those_on_the_rgb_of_resize_bilinear(self):
        # The filter decides on the frame's RGB view: exactly what
        # VapourSynth's own resize.Bilinear makes of it, chroma placed as
        # the frame says. Its debug view shows the same decisions.
        cases = [
            (vs.YUV420P8, {}, "709", "limited", "left", vs.RGB24),
            (vs.YUV420P8, {"_Matrix": 6, "_ColorRange": 0, "_ChromaLocation": 1}, "170m",
             "full", "center", vs.RGB24),
            (vs.YUV420P8, {"_ChromaLocation": 2}, "709", "limited", "top_left", vs.RGB24),
            (vs.YUV422P8, {"_Matrix": 5}, "470bg", "limited", "left", vs.RGB24),
            (vs.YUV411P8, {"_Matrix": 9, "_ChromaLocation": 1}, "2020ncl", "limited", "center",
             vs.RGB24),
            (vs.YUV444P8, {"_ColorRange": 0}, "709", "full", "left", vs.RGB24),
            (vs.YUV420P10, {"_ChromaLocation": 4}, "709", "limited", "bottom_left", vs.RGB30),
        ]
        for format_id, props, matrix, colour_range, siting, rgb_format in cases:
            clip = self.core.std.SetFrameProps(self.clip_in(format_id, 64, 48, 2), **props)
            with self.subTest(format=clip.format.name, props=props):
                view = self.core.resize.Bilinear(
                    clip, format=rgb_format, matrix_in_s=matrix, range_in_s=colour_range,
                    chromaloc_in_s=siting)
                settings = {"range": 30, "debug": 1}
                on_planes = self.core.pelk.Filter(clip, **settings)
                on_view = self.core.pelk.Filter(view, **settings)
                black = 0 if colour_range == "full" else 16 << (clip.format.bits_per_sample - 8)
                for n in range(clip.num_frames):
                    luma = planes(on_planes.get_frame(n))[0]
                    rgb = planes(on_view.get_frame(n))
                    kept_on_planes = [[v == black for v in row] for row in luma]
                    kept_on_view = [[rgb[0][y][x] == rgb[1][y][x] == rgb[2][y][x] == 0
                                     for x in range(clip.width)] for y in range(clip.height)]
                    self.assertEqual(kept_on_planes, kept_on_view)
                    self.assertTrue(any(map(any, kept_on_planes)))
                    self.assertFalse(all(map(all, kept_on_planes)))

    def test_missing_properties_follow_the_command_line_rule(self):
        # Untagged: BT.601 in standard definition, BT.709 in HD, limited
        # range, chroma left; tagged frames follow their tags.
        def filtered(clip, **props):
            clip = self.core.std.RemoveFrameProps(clip, ["_Matrix", "_ColorRange",
                                                         "_ChromaLocation"])
            if props:
                clip = self.core.std.SetFrameProps(clip, **props)
            return planes(self.core.pelk.Filter(clip).get_frame(0))

        sd = self.clip_in(vs.YUV420P8, 64, 48, 1)
        self.assertEqual(filtered(sd), filtered(sd, _Matrix=6, _ColorRange=1, _ChromaLocation=0))
        self.assertNotEqual(filtered(sd), filtered(sd, _Matrix=1))
        self.assertNotEqual(filtered(sd), filtered(sd, _ColorRange=0))
        self.assertNotEqual(filtered(sd), filtered(sd, _ChromaLocation=1))
        self.assertEqual(filtered(sd, _Matrix=2), filtered(sd, _Matrix=6))
        # BT.2020's constant luminance goes with its non-constant matrix; a
        # matrix the filter has no coefficients for (YCgCo) and a chroma
        # location past the table count as missing, as in every host.
        self.assertNotEqual(filtered(sd), filtered(sd, _Matrix=9))
        self.assertEqual(filtered(sd, _Matrix=10), filtered(sd, _Matrix=9))
        self.assertEqual(filtered(sd, _Matrix=8), filtered(sd))
        self.assertEqual(filtered(sd, _ChromaLocation=6), filtered(sd))
        hd = self.clip_in(vs.YUV420P8, 1280, 720, 1)
        self.assertEqual(filtered(hd), filtered(hd, _Matrix=1))
        self.assertNotEqual(filtered(hd), filtered(hd, _Matrix=6))


class ClipRefusal(PluginTestCase):
    """Clips the filter cannot take are refused at the call, naming the fix."""

    def refused_clips(self):
        core = self.core
        yuv = core.std.BlankClip(format=vs.YUV420P8, width=16, height=16, length=2)
        return [
            ("float RGB", core.std.BlankClip(format=vs.RGBS),
             "pelk.Filter: the clip is RGBS, in floating point, but the filter takes "
             "whole-number samples of 8 to 16 bits; convert it with "
             "core.resize.Point(clip, format=vs.RGB48)"),
            ("float YUV",
             core.std.BlankClip(format=core.query_video_format(vs.YUV, vs.FLOAT, 32, 1, 1)),
             "the clip is YUV420PS, in floating point, but the filter takes whole-number "
             "samples of 8 to 16 bits; convert it with core.resize.Point(clip, "
             "format=vs.YUV420P16)"),
            ("half-float grey", core.std.BlankClip(format=vs.GRAYH),
             "convert it with core.resize.Point(clip, format=vs.GRAY16)"),
            ("32-bit integers", core.std.BlankClip(format=vs.GRAY32),
             "the clip is Gray32, of 32-bit samples, but the filter takes 8 to 16 bits; have "
             "the filter that makes it give vs.GRAY16 instead"),
            ("4:1:0", core.std.BlankClip(format=vs.YUV410P8),
             "the clip is YUV410P8, whose chroma the filter cannot take (it takes 4:4:4, "
             "4:2:2, 4:2:0, 4:4:0 and 4:1:1); convert it with core.resize.Bicubic(clip, "
             "format=vs.YUV420P8)"),
            ("variable size",
             core.std.Splice([yuv, core.std.BlankClip(format=vs.YUV420P8, width=8, height=16)],
                             mismatch=True),
             "pelk.Filter: the clip's frame size changes from frame to frame, but the filter "
             "needs one size for the whole clip; give it one with core.resize.Bicubic(clip, "
             "width=1920, height=1080)"),
            ("variable format",
             core.std.Splice([yuv, core.std.BlankClip(format=vs.RGB24, width=16, height=16)],
                             mismatch=True),
             "pelk.Filter: the clip's format changes from frame to frame, but the filter needs "
             "one format for the whole clip; give it one with core.resize.Bicubic(clip, "
             "format=vs.YUV420P8)"),
        ]

    def test_refused_clips(self):
        for name, clip, message in self.refused_clips():
            with self.subTest(clip=name):
                with self.assertRaises(vs.Error) as raised:
                    self.core.pelk.Filter(clip)
                self.assertIn(message, str(raised.exception))

    def test_the_converting_call_of_each_message_makes_a_clip_it_takes(self):
        for name, clip, message in self.refused_clips():
            if " with " not in message:
                continue
            with self.subTest(clip=name):
                call = message.split(" with ")[-1].split(" (")[0]
                if "width=" in call:
                    # A size of its own for each frame, as a user would do.
                    call = call.replace("1920", "16").replace("1080", "16")
                converted = eval(call, {"core": self.core, "vs": vs, "clip": clip})
                self.assertEqual(self.core.pelk.Filter(converted).get_frame(0).format.id,
                                 converted.format.id)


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
        self.assertEqual(b"".join(frame_gbrp(f) for f in clip_frames(chained)), expected)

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
