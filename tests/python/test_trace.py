"""Traces and shadows on arrays answer what the trace command answers."""

import numpy as np
import pytest

import gasrender
from conftest import run_cli, source_path

TRACES = source_path("tests/tools/reference-traces")


def rows(path):
    with open(path) as file:
        lines = [line for line in file if line.strip() and not line.lstrip().startswith("#")]
    return lines, np.array([[float(v) for v in line.split()] for line in lines])


@pytest.mark.parametrize("case", ["clouds_default", "fire_default", "risingsmoke_default"])
def test_traces_equal_the_reference_traces_and_the_trace_command(case):
    lines, rays = rows(f"{TRACES}/{case}.rays")
    scene = gasrender.Scene.load(f"{TRACES}/{case}.json")
    colours = scene.object("gas").trace(rays)
    assert colours.shape == (len(rays), 4) and colours.dtype == np.float32
    cli = run_cli("trace", f"{TRACES}/{case}.json", "--object", "gas", input_text="".join(lines))
    expected = np.array([[float(v) for v in line.split()] for line in cli.stdout.splitlines()],
                        dtype=np.float32)
    assert np.array_equal(colours, expected)
    with open(f"{TRACES}/{case}.expected") as file:
        reference = np.array([[float(v) for v in line.split()] for line in file if line.strip()],
                             dtype=np.float32)
    # The reference traces hold across builds within the trace test's bound.
    assert np.allclose(colours, reference, rtol=0.02, atol=0.02)


def test_shadows_equal_the_trace_command():
    path = source_path("tests/data/modified-gases.json")
    segments = np.array([
        [-6, 0, 0, 6, 0, 0, 1, 1, 1, 1],
        [0, -6, 0.5, 0, 6, 0.5, 0.2, 0.4, 0.8, 1],
        [1, 1, -6, -1, 1, 6, 0, 0, 0, 0],
    ])
    text = "".join(" ".join(f"{v:g}" for v in row) + "\n" for row in segments)
    scene = gasrender.Scene.load(path)
    for name in ["cloud", "fire", "smoke", "smog"]:
        cli = run_cli("trace", path, "--object", name, "--shadow", input_text=text)
        expected = np.array([[float(v) for v in line.split()] for line in cli.stdout.splitlines()],
                            dtype=np.float32)
        assert np.array_equal(scene.object(name).shadow(segments), expected)


def test_bad_rows_are_refused_naming_the_row():
    gas = gasrender.Scene.load(f"{TRACES}/clouds_default.json").object("gas")
    with pytest.raises(ValueError, match="12"):
        gas.trace(np.zeros((2, 11)))
    with pytest.raises(gasrender.SceneError, match=r"rays\[1\]: a number is out of range"):
        gas.trace(np.array([[-6, 0, 0, 1, 0, 0, 2, 10, 0, 0, 0, 0],
                            [-6, 0, 0, np.nan, 0, 0, 2, 10, 0, 0, 0, 0]]))
    with pytest.raises(gasrender.SceneError, match=r"rays\[0\]: the segment is"):
        gas.trace(np.array([[-6, 0, 0, 1, 0, 0, 0, 1e6, 0, 0, 0, 0]]))
    assert gas.trace(np.zeros((0, 12))).shape == (0, 4)


def test_bake_samples_the_object_on_a_grid():
    scene = gasrender.Scene.default()
    baked = scene.object("clouds").bake(resolution=12)
    density, color = baked["density"], baked["color"]
    assert density.ndim == 3 and max(density.shape) == 12
    assert color.shape == density.shape + (3,)
    albedo = baked["albedo"]
    assert albedo.shape == density.shape + (3,)
    assert albedo[density > 0].max() > 0.0 and albedo.min() >= 0.0
    assert density.min() >= 0.0 and density.max() > 0.0
    assert baked["index_to_world"].shape == (4, 4)
    assert np.array_equal(scene.object("clouds").bake(resolution=12, threads=1)["density"], density)
    with pytest.raises(ValueError):
        scene.object("clouds").bake(resolution=8, voxel=0.5)
