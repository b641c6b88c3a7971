#!/usr/bin/python3
"""Times OpenCV's medianBlur on one thread over PNG frames: the call alone,
best of three passes over all frames, in milliseconds per frame.

    opencv_median.py KSIZE FRAME.png...

Prints "opencv_median_ms KSIZE MS".
"""
import sys
import time

import cv2


def main():
    ksize = int(sys.argv[1])
    cv2.setNumThreads(1)
    frames = [cv2.imread(path, cv2.IMREAD_COLOR) for path in sys.argv[2:]]
    if not frames or any(frame is None for frame in frames):
        sys.exit("opencv_median: cannot read the frames")
    best = None
    for _ in range(3):
        start = time.perf_counter()
        for frame in frames:
            cv2.medianBlur(frame, ksize)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    print(f"opencv_median_ms {ksize} {best * 1000 / len(frames):.1f}")


if __name__ == "__main__":
    main()
