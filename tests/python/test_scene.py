"""Scenes as Python values: every write is checked by the loader, with its messages."""

import json

import pytest

import gasrender
from conftest import run_cli, source_path


def test_to_dict_and_from_dict_round_trip():
    scene = gasrender.Scene.load(source_path("examples/clouds.json"))
    again = gasrender.Scene.from_dict(scene.to_dict())
    assert again.to_dict() == scene.to_dict()
    with open(source_path("examples/clouds.json")) as file:
        assert scene.to_dict() == json.load(file)


def test_values_are_readable_and_writable():
    scene = gasrender.Scene.default()
    assert [o.name for o in scene.objects] == ["clouds", "fire", "smoke", "smog"]
    clouds = scene.object("clouds")
    assert clouds.class_name == "Clouds"
    clouds.set_param("fSize", 5.5)
    assert clouds.params["fSize"] == 5.5
    assert scene.get("objects[0].params.fSize") == 5.5
    scene.image = {"width": 32, "height": 18, "background": [0, 0, 0, 1]}
    assert scene.render().shape == (18, 32, 4)
    clouds.set("position", [1, 2, 3])
    assert clouds.get("position") == [1, 2, 3]
    camera = scene.camera
    camera["fov"] = 50
    scene.camera = camera
    assert scene.camera["fov"] == 50


def test_codes_are_named_values_read_and_written_by_name():
    scene = gasrender.Scene.default()
    clouds = scene.object("clouds")
    assert clouds.params["fShadingMode"] in ("Opt1", "Opt2", "Opt3")
    clouds.set_param("fShadingMode", "Opt2")
    assert clouds.params["fShadingMode"] == "Opt2"
    with pytest.raises(gasrender.SceneError, match=r"objects\[0\]\.params\.fShadingMode"):
        clouds.set_param("fShadingMode", "Nope")


BAD_VALUES = [
    ("objects[0].params.fDensty", 2.0, "objects[0].params.fDensty"),
    ("objects[0].params.fSize", "big", "objects[0].params.fSize"),
    ("objects[1].position", [0, 0], "objects[1].position"),
    ("image.width", -5, "image.width"),
    ("lights[0].color", "red", "lights[0].color"),
]


@pytest.mark.parametrize("path, value, key_path", BAD_VALUES)
def test_bad_value_raises_the_loader_message_with_its_key_path(path, value, key_path, tmp_path):
    scene = gasrender.Scene.default()
    before = scene.to_dict()
    with pytest.raises(gasrender.SceneError) as raised:
        scene.set(path, value)
    assert raised.value.key_path == key_path
    # The scene is as it was, and still renders.
    assert scene.to_dict() == before
    assert scene.render(width=8, height=4).shape == (4, 8, 4)
    # The message is the one the CLI gives for the same scene.
    document = scene.to_dict()
    target = document
    steps = path.replace("[", ".").replace("]", "").split(".")
    for step in steps[:-1]:
        target = target[int(step)] if step.isdigit() else target[step]
    target[int(steps[-1]) if steps[-1].isdigit() else steps[-1]] = value
    (tmp_path / "bad.json").write_text(json.dumps(document))
    cli = run_cli("render", str(tmp_path / "bad.json"), "-o", str(tmp_path / "x.png"), check=False)
    assert cli.returncode == 2
    assert cli.stderr.strip() == f"gasrender: {raised.value}"
    with pytest.raises(gasrender.SceneError, match=key_path.replace("[", r"\[").replace("]", r"\]")):
        gasrender.Scene.from_dict(document)


def test_a_path_that_leads_nowhere_is_refused():
    scene = gasrender.Scene.default()
    with pytest.raises(gasrender.SceneError, match=r"objects\[9\]"):
        scene.set("objects[9].params.fSize", 1.0)
    with pytest.raises(gasrender.SceneError):
        scene.object("nothing")


def test_panel_answers_and_applies_commands():
    scene = gasrender.Scene.default()
    panel = scene.panel("clouds")
    state = panel.state
    assert isinstance(state, dict) and state
    after = panel.apply({"set": "fDensity", "value": 6})
    assert isinstance(after, dict)
    assert scene.object("clouds").params["fDensity"] == 6.0
    assert scene.to_dict()["objects"][0]["params"]["fDensity"] == 6.0
    with pytest.raises(ValueError):
        panel.apply({"set": "fNothing", "value": 1})
    assert scene.panel(scene.object("fire")).state
    # An edit rebuilds the scene: the panel of the scene before is closed to commands.
    scene.set("objects[0].params.fSize", 3.0)
    with pytest.raises(RuntimeError, match="open the panel again"):
        panel.apply({"set": "fDensity", "value": 2})


@pytest.mark.parametrize("class_name", ["Clouds", "Fire", "Twist", "RimRatio"])
def test_defaults_and_tables_are_those_of_the_params_command(class_name):
    assert class_name in gasrender.classes()
    assert gasrender.params(class_name) == json.loads(run_cli("params", class_name).stdout)
    fields = gasrender.describe(class_name)
    assert [f["name"] for f in fields] == list(gasrender.params(class_name))


def test_codes_are_described_by_name_and_accepted_by_name():
    field = next(f for f in gasrender.describe("Clouds") if f["name"] == "fShadingMode")
    assert "Opt2" in field["codes"]
    scene = gasrender.Scene.default()
    code, name = next(iter(field["codes"].items()))
    scene.object("clouds").set_param("fShadingMode", name)
    assert scene.object("clouds").params["fShadingMode"] == code
    with pytest.raises(gasrender.SceneError, match="did you mean"):
        gasrender.params("Cloud")
