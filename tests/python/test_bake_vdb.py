"""obj.bake_vdb: the same OpenVDB file as `gasrender bake`, through the same writer."""

import os
import subprocess
import sys

import pytest

import gasrender
from conftest import GASRENDER, run_cli, source_path

VDB_LIBRARY = os.path.join(os.path.dirname(os.path.abspath(GASRENDER)), "gasrender-vdb.so")
needs_openvdb = pytest.mark.skipif(
    not os.path.isfile(VDB_LIBRARY), reason="gasrender was built without OpenVDB"
)

# OpenVDB writes a random identifier into every file: 36 characters after its header.
UUID_START, UUID_LENGTH = 21, 36


def without_uuid(data):
    uuid = data[UUID_START : UUID_START + UUID_LENGTH]
    assert len(uuid) == UUID_LENGTH and uuid.count(b"-") == 4, "the file's identifier moved"
    return data[:UUID_START] + data[UUID_START + UUID_LENGTH :]


@needs_openvdb
@pytest.mark.parametrize(
    "scene_file, name, options, cli_options",
    [
        ("examples/campfire.json", "flames", {"resolution": 16}, ["--resolution", "16"]),
        ("examples/clouds.json", "wisp", {"voxel": 1.5}, ["--voxel", "1.5"]),
    ],
)
def test_bake_vdb_writes_the_clis_file(tmp_path, scene_file, name, options, cli_options):
    scene_path = source_path(scene_file)
    ours = tmp_path / "python.vdb"
    cli = tmp_path / "cli.vdb"
    answer = gasrender.Scene.load(scene_path).object(name).bake_vdb(str(ours), **options)
    run_cli("bake", scene_path, "--object", name, "-o", str(cli), "--quiet", *cli_options)
    ours_bytes, cli_bytes = ours.read_bytes(), cli.read_bytes()
    assert len(ours_bytes) > 0 and len(ours_bytes) == len(cli_bytes)
    assert without_uuid(ours_bytes) == without_uuid(cli_bytes)
    assert answer["path"] == str(ours) and answer["active"] > 0
    assert len(answer["shape"]) == 3 and answer["voxel"] > 0.0


@needs_openvdb
def test_bake_vdb_of_an_animated_scene_writes_the_frame_it_is_at(tmp_path):
    scene_path = source_path("examples/anim-rising-smoke.json")
    scene = gasrender.Scene.load(scene_path)
    scene.render(width=8, height=8, samples=1, frame=3)
    ours = tmp_path / "python.vdb"
    scene.object("smoke").bake_vdb(str(ours), resolution=12)
    run_cli("bake", scene_path, "--object", "smoke", "--frames", "3-3", "--resolution", "12",
            "-o", str(tmp_path / "cli_#.vdb"), "--quiet")
    assert without_uuid(ours.read_bytes()) == without_uuid((tmp_path / "cli_3.vdb").read_bytes())


@needs_openvdb
def test_bake_vdb_into_a_missing_directory_says_so_and_writes_nothing(tmp_path):
    target = tmp_path / "missing" / "gas.vdb"
    cumulus = gasrender.Scene.load(source_path("examples/clouds.json")).object("cumulus")
    with pytest.raises(gasrender.RenderError, match=r"bake_vdb: .*missing/gas\.vdb.*No such file"):
        cumulus.bake_vdb(str(target), resolution=8)
    assert not (tmp_path / "missing").exists()
    with pytest.raises(ValueError, match="give one of them"):
        cumulus.bake_vdb(str(tmp_path / "gas.vdb"), resolution=8, voxel=0.5)


def test_bake_vdb_without_the_openvdb_library_says_how_it_was_built(tmp_path):
    # Only the modules where the module looks: no gasrender-vdb.so among them.
    bin_dir = os.path.dirname(os.path.abspath(GASRENDER))
    for module in ("Gas.so", "RimRatio.so"):
        os.symlink(os.path.join(bin_dir, module), tmp_path / module)
    script = (
        "import gasrender\n"
        "o = gasrender.Scene.load(%r).object('cumulus')\n"
        "try:\n"
        "    o.bake_vdb(%r, resolution=8)\n"
        "except gasrender.RenderError as e:\n"
        "    print(e)\n" % (source_path("examples/clouds.json"), str(tmp_path / "gas.vdb"))
    )
    env = dict(os.environ, GASRENDER_PLUGINS=str(tmp_path))
    result = subprocess.run(
        [sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0, result.stderr
    assert "gasrender-vdb.so not found" in result.stdout
    assert "built without OpenVDB" in result.stdout
    assert not (tmp_path / "gas.vdb").exists()
