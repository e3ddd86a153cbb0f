"""Renders from Python are the CLI's renders, to the bit."""

import numpy as np
import pytest

import gasrender
from conftest import read_pfm, source_path


@pytest.mark.parametrize(
    "scene, size",
    [
        (None, (160, 90)),                             # the built-in scene
        ("examples/smog-bank.json", (96, 54)),         # two samples per pixel
        ("examples/bottle-smoke.json", (96, 54)),      # meshes found beside the scene
        ("examples/rimratio-in-smog.json", (96, 54)),  # the RimRatio module
    ],
)
def test_render_is_byte_identical_to_the_cli_pfm(scene, size, cli_render, tmp_path):
    path = source_path(scene) if scene else None
    expected = cli_render(path, "--width", str(size[0]), "--height", str(size[1]))
    loaded = gasrender.Scene.load(path) if path else gasrender.Scene.default()
    image = loaded.render(width=size[0], height=size[1])
    assert image.shape == (size[1], size[0], 4) and image.dtype == np.float32
    assert gasrender.encode(image, "pfm", loaded.exposure) == expected
    loaded.save(str(tmp_path / "py.pfm"), image)
    assert (tmp_path / "py.pfm").read_bytes() == expected


def test_render_array_is_linear_premultiplied_rows_from_the_top(cli_render, tmp_path):
    expected = cli_render(None, "--width", "64", "--height", "36")
    (tmp_path / "cli.pfm").write_bytes(expected)
    image = gasrender.Scene.default().render(width=64, height=36)
    assert np.array_equal(image[..., :3], read_pfm(str(tmp_path / "cli.pfm")))
    assert image[..., 3].min() >= 0.0 and image[..., 3].max() <= 1.0


@pytest.mark.parametrize("extension", ["png", "exr"])
def test_saved_files_are_the_cli_files(extension, tmp_path):
    from conftest import run_cli

    run_cli("render", "-o", str(tmp_path / f"cli.{extension}"), "--width", "48", "--height", "27", "--quiet")
    scene = gasrender.Scene.default()
    scene.save(str(tmp_path / f"py.{extension}"), scene.render(width=48, height=27))
    assert (tmp_path / f"py.{extension}").read_bytes() == (tmp_path / f"cli.{extension}").read_bytes()


def test_animation_frame_is_the_cli_frame(tmp_path):
    from conftest import run_cli

    path = source_path("examples/anim-rising-smoke.json")
    run_cli("render", path, "--frames", "30", "-o", str(tmp_path / "f_##.pfm"),
            "--width", "64", "--height", "36", "--quiet")
    scene = gasrender.Scene.load(path)
    assert scene.frames == (1, 48)
    assert scene.animation["frames"] == [1, 48]
    image = scene.render(width=64, height=36, frame=30)
    assert gasrender.encode(image, "pfm", scene.exposure) == (tmp_path / "f_30.pfm").read_bytes()


def test_progress_reaches_one_hundred_percent():
    seen = []
    gasrender.Scene.default().render(width=64, height=36, progress=seen.append)
    assert seen and seen[-1] == 100.0
    assert all(0.0 <= p <= 100.0 for p in seen)


def test_exception_in_the_progress_callback_stops_the_render_and_is_raised():
    def progress(percent):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        gasrender.Scene.default().render(width=64, height=36, progress=progress)


def test_a_call_back_into_the_module_from_a_progress_callback_is_refused():
    scene = gasrender.Scene.default()

    def progress(percent):
        scene.object("clouds").params

    with pytest.raises(RuntimeError, match="busy on this thread"):
        scene.render(width=64, height=36, progress=progress)
    assert scene.render(width=8, height=4).shape == (4, 8, 4)
