#!/usr/bin/python3
"""What a Python render adds to the CLI's in-process render of the same scene:
both in one process, alternated, each timed N times; prints the fastest and the
median of each and the overhead of the medians.

    PYTHONPATH=build/python /usr/bin/python3 scripts/python-overhead.py [SCENE] \\
        [--width 960] [--height 540] [--threads 2] [--runs 9]
"""

import argparse
import statistics
import time

import gasrender


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scene", nargs="?")
    parser.add_argument("--width", type=int, default=960)
    parser.add_argument("--height", type=int, default=540)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    scene = gasrender.Scene.load(args.scene) if args.scene else gasrender.Scene.default()
    size = dict(width=args.width, height=args.height, threads=args.threads)
    plain, python = [], []
    scene.render(**size)  # warm caches and the light grids
    for _ in range(args.runs):
        plain.append(gasrender._render_without_python(scene, **size))
        start = time.perf_counter()
        scene.render(**size)
        python.append(time.perf_counter() - start)
    for name, times in (("in-process (CLI)", plain), ("Python render()", python)):
        print(f"{name:18} fastest {min(times):.4f} s  median {statistics.median(times):.4f} s")
    print(f"overhead: fastest {100 * (min(python) / min(plain) - 1):+.2f} %  "
          f"median {100 * (statistics.median(python) / statistics.median(plain) - 1):+.2f} %")


if __name__ == "__main__":
    main()
