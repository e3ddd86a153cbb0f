#!/usr/bin/python3
"""What a Python render adds to the CLI's in-process render of the same scene:
both in one process, alternated, each timed N times; prints the fastest and the
median of each, in wall time and in the process's CPU time (all threads, less
disturbed by other work on the machine), and the overheads.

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
    wall = {"plain": [], "python": []}
    cpu = {"plain": [], "python": []}
    scene.render(**size)  # warm caches and the light grids
    for _ in range(args.runs):
        for kind in ("plain", "python"):
            start, start_cpu = time.perf_counter(), time.process_time()
            if kind == "plain":
                gasrender._render_without_python(scene, **size)
            else:
                scene.render(**size)
            wall[kind].append(time.perf_counter() - start)
            cpu[kind].append(time.process_time() - start_cpu)
    for clock, times in (("wall", wall), ("cpu", cpu)):
        for kind, name in (("plain", "in-process (CLI)"), ("python", "Python render()")):
            print(f"{clock:4} {name:18} fastest {min(times[kind]):.4f} s  "
                  f"median {statistics.median(times[kind]):.4f} s")
        fastest = 100 * (min(times["python"]) / min(times["plain"]) - 1)
        median = 100 * (statistics.median(times["python"]) / statistics.median(times["plain"]) - 1)
        print(f"{clock:4} overhead: fastest {fastest:+.2f} %  median {median:+.2f} %")


if __name__ == "__main__":
    main()
