"""What the Python module's tests share: the gasrender CLI built beside the
module, the source tree's scenes, and PFM reading."""

import os
import subprocess

import numpy as np
import pytest

SOURCE_DIR = os.environ.get("GAS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
GASRENDER = os.environ.get("GASRENDER_BIN", "gasrender")


def run_cli(*args, input_text=None, check=True):
    """Runs the gasrender CLI; answers the completed process."""
    result = subprocess.run(
        [GASRENDER, *args], input=input_text, capture_output=True, text=True, timeout=600
    )
    if check and result.returncode != 0:
        raise AssertionError(f"gasrender {' '.join(args)}: exit {result.returncode}: {result.stderr}")
    return result


def source_path(*parts):
    return os.path.join(SOURCE_DIR, *parts)


def read_pfm(path):
    """A PFM file's RGB as an H x W x 3 float32 array, rows from the top."""
    with open(path, "rb") as file:
        data = file.read()
    header, width_height, scale, pixels = data.split(b"\n", 3)
    assert header == b"PF" and scale == b"-1.0"
    width, height = map(int, width_height.split())
    image = np.frombuffer(pixels, dtype="<f4").reshape(height, width, 3)
    return image[::-1]


@pytest.fixture
def cli_render(tmp_path):
    """Renders a scene (None: the built-in scene) with the CLI; answers the PFM's bytes."""

    def render(scene, *options):
        out = tmp_path / f"cli-{len(list(tmp_path.iterdir()))}.pfm"
        args = ["render"] + ([scene] if scene else []) + ["-o", str(out), "--quiet", *options]
        run_cli(*args)
        return out.read_bytes()

    return render
