#!/usr/bin/python3
"""Draws the time per frame of all-median discs against the smoothing
diameter as a PNG line chart, with OpenCV (already a dependency of the
benchmarks), from the table bench/run-settings-bench.sh writes:

    plot_diameters.py TABLE.txt CHART.png

TABLE.txt: a header line, then "diameter pelk8 pelk16 opencv ffmpeg" per
line, milliseconds per frame.
"""
import sys

import cv2
import numpy as np

WIDTH, HEIGHT = 960, 560
LEFT, RIGHT, TOP, BOTTOM = 90, 230, 50, 70
SERIES = [  # column, label, colour (BGR)
    (1, "Pelk, 8-bit", (40, 110, 230)),
    (2, "Pelk, 16-bit", (30, 170, 250)),
    (3, "OpenCV medianBlur", (160, 90, 40)),
    (4, "ffmpeg median", (60, 160, 60)),
]
FONT = cv2.FONT_HERSHEY_SIMPLEX


def read_table(path):
    rows = []
    with open(path) as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if len(fields) == 5:
                rows.append([float(field) for field in fields])
    return np.array(rows)


def nice_top(value):
    for step in (50, 100, 200, 250, 500, 1000, 2000):
        if value <= step * 8:
            return step, step * int(np.ceil(value / step))
    return 5000, 5000 * int(np.ceil(value / 5000))


def main():
    rows = read_table(sys.argv[1])
    image = np.full((HEIGHT, WIDTH, 3), 255, np.uint8)
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
    low, high = rows[:, 0].min(), rows[:, 0].max()
    step, top = nice_top(rows[:, 1:].max())

    def at(diameter, ms):
        x = LEFT + (diameter - low) / (high - low) * plot_w
        y = TOP + plot_h - ms / top * plot_h
        return int(round(x)), int(round(y))

    for ms in range(0, top + 1, step):
        _, y = at(low, ms)
        cv2.line(image, (LEFT, y), (LEFT + plot_w, y), (225, 225, 225), 1)
        cv2.putText(image, str(ms), (LEFT - 60, y + 5), FONT, 0.45, (60, 60, 60), 1, cv2.LINE_AA)
    for diameter in range(int(low), int(high) + 1):
        x, _ = at(diameter, 0)
        cv2.line(image, (x, TOP + plot_h), (x, TOP + plot_h + 5), (60, 60, 60), 1)
        if diameter % 2 == 0 or diameter == low:
            cv2.putText(image, str(diameter), (x - 8, TOP + plot_h + 22), FONT, 0.45, (60, 60, 60), 1,
                        cv2.LINE_AA)
    cv2.rectangle(image, (LEFT, TOP), (LEFT + plot_w, TOP + plot_h), (60, 60, 60), 1)
    cv2.putText(image, "smoothing diameter (OpenCV and ffmpeg: the square of the same reach)",
                (LEFT, HEIGHT - 18), FONT, 0.5, (30, 30, 30), 1, cv2.LINE_AA)
    cv2.putText(image, "ms per 1920x1080 frame, one thread: all-median discs, Gaussian grain",
                (LEFT, TOP - 20), FONT, 0.55, (30, 30, 30), 1, cv2.LINE_AA)
    for index, (column, label, colour) in enumerate(SERIES):
        points = np.array([at(row[0], row[column]) for row in rows], np.int32)
        cv2.polylines(image, [points], False, colour, 2, cv2.LINE_AA)
        for point in points:
            cv2.circle(image, tuple(int(v) for v in point), 3, colour, -1, cv2.LINE_AA)
        y = TOP + 20 + 26 * index
        cv2.line(image, (WIDTH - RIGHT + 15, y), (WIDTH - RIGHT + 45, y), colour, 2, cv2.LINE_AA)
        cv2.putText(image, label, (WIDTH - RIGHT + 52, y + 5), FONT, 0.45, (30, 30, 30), 1, cv2.LINE_AA)
    if not cv2.imwrite(sys.argv[2], image):
        sys.exit(f"plot_diameters: cannot write {sys.argv[2]}")


if __name__ == "__main__":
    main()
