#!/usr/bin/env python3
"""Latency of `gasrender serve`: from a panel command to the first (quarter-size)
preview of the change and to the full-size preview, on the built-in scene.

Usage: scripts/serve-latency.py BUILD/bin/gasrender [--runs N] [--threads N]

Starts the server on a free loopback port, selects each object in turn and sets
its density to alternating values, polling /api/progress every 2 ms; prints the
median, minimum and maximum of both times. The same for scene edits (POST /api/edit:
the camera moved to and fro, which loads the scene anew). Then the time of one answer on a kept-alive
connection (--keep-alive N requests each of GET /api/progress and POST /api/select on
one connection): its median (p50) and 99th percentile.
"""
import argparse
import http.client
import json
import statistics
import subprocess
import time


def request(port, method, path, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request(method, path, body=body, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    if response.status != 200:
        raise RuntimeError(f"{method} {path}: {response.status} {data!r}")
    return json.loads(data)


def wait_for(port, generation, level):
    while True:
        progress = request(port, "GET", "/api/progress")
        shown = progress["shown"]
        if shown["generation"] >= generation and (level == "quarter" or shown["level"] == "full"):
            return time.perf_counter()
        time.sleep(0.002)


def percentile(times, share):
    ordered = sorted(times)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def keep_alive_latency(port, name, count):
    """Answers on one connection, as a page's polling sends them."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    kinds = (("GET /api/progress", "GET", "/api/progress", None),
             ("POST /api/select", "POST", "/api/select", json.dumps({"object": name})))
    for label, method, path, body in kinds:
        times = []
        for _ in range(count):
            start = time.perf_counter()
            connection.request(method, path, body=body,
                               headers={"Content-Type": "application/json"})
            response = connection.getresponse()
            response.read()
            times.append(time.perf_counter() - start)
            if response.status != 200:
                raise RuntimeError(f"{label}: {response.status}")
        print(f"{label + ' (kept alive)':34s} p50 {1000 * percentile(times, 0.5):6.2f} ms   "
              f"p99 {1000 * percentile(times, 0.99):6.2f} ms   ({count} requests)")
    connection.close()


def report(what, quick, full, threads):
    for label, times in (("quarter-size preview", quick), ("full preview", full)):
        print(f"{what + ', ' + label:36s} median {1000 * statistics.median(times):7.1f} ms   "
              f"min {1000 * min(times):7.1f} ms   max {1000 * max(times):7.1f} ms   "
              f"({len(times)} edits, --threads {threads})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("gasrender")
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--keep-alive", type=int, default=200,
                        help="requests per kind on one kept-alive connection (0: none)")
    options = parser.parse_args()
    server = subprocess.Popen([options.gasrender, "serve", "--port", "0",
                               "--threads", str(options.threads)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(server.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))
        objects = [entry["name"] for entry in request(port, "GET", "/api/scene")["objects"]]
        quick, full = [], []
        for run in range(options.runs):
            name = objects[run % len(objects)]
            request(port, "POST", "/api/select", json.dumps({"object": name}))
            before = request(port, "GET", "/api/progress")
            wait_for(port, before["generation"], "full")  # start from a settled preview
            start = time.perf_counter()
            request(port, "POST", "/api/command",
                    json.dumps({"set": "fDensity", "value": 2.0 + (run % 2)}))
            generation = before["generation"] + 1
            quick.append(wait_for(port, generation, "quarter") - start)
            full.append(wait_for(port, generation, "full") - start)
        report("panel command", quick, full, options.threads)
        camera = request(port, "GET", "/api/scene")["view"]["position"]
        quick, full = [], []
        for run in range(options.runs):
            before = request(port, "GET", "/api/progress")
            wait_for(port, before["generation"], "full")
            moved = [camera[0] + (run % 2), camera[1], camera[2]]
            start = time.perf_counter()
            request(port, "POST", "/api/edit",
                    json.dumps({"set": [{"path": ["camera", "position"], "value": moved}]}))
            generation = before["generation"] + 1
            quick.append(wait_for(port, generation, "quarter") - start)
            full.append(wait_for(port, generation, "full") - start)
        report("scene edit", quick, full, options.threads)
        if options.keep_alive > 0:
            keep_alive_latency(port, objects[0], options.keep_alive)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
