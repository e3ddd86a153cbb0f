"""The module in a session: Ctrl-C, threads and the host's counters."""

import gc
import os
import signal
import threading
import time

import pytest

import gasrender
from conftest import source_path


def test_interrupt_raises_keyboard_interrupt_within_a_second_and_leaves_the_scene_usable():
    scene = gasrender.Scene.default()
    expected = scene.render(width=64, height=36)
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        # Far longer than the test: only the interrupt ends it.
        scene.render(width=2048, height=1152, samples=16, threads=1)
    timer.join()
    assert time.monotonic() - sent[0] < 1.0
    assert (scene.render(width=64, height=36) == expected).all()


def test_two_threads_render_two_scenes_each_its_own_image_with_the_gil_released(cli_render):
    paths = [None, source_path("examples/clouds.json")]
    expected = [cli_render(p, "--width", "96", "--height", "54") for p in paths]
    scenes = [gasrender.Scene.load(p) if p else gasrender.Scene.default() for p in paths]
    results = [None, None]
    ticks = [0]
    running = threading.Event()
    done = threading.Event()

    def render(i):
        running.set()
        for _ in range(3):
            image = scenes[i].render(width=96, height=54, threads=1)
        results[i] = gasrender.encode(image, "pfm", scenes[i].exposure)

    def count():
        running.wait()
        while not done.is_set():
            ticks[0] += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    workers = [threading.Thread(target=render, args=(i,)) for i in range(2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    done.set()
    counter.join()
    assert results == expected
    # Python ran while the renders did.
    assert ticks[0] > 10


def test_no_host_block_or_object_is_left_after_a_session():
    gc.collect()
    before = gasrender.host_counters()
    scene = gasrender.Scene.load(source_path("examples/modifiers.json"))
    scene.render(width=32, height=18)
    name = scene.objects[0].name
    scene.object(name).bake(resolution=8)
    panel = scene.panel(name)
    panel.apply({"set": "fDensity", "value": 3})
    scene.set("objects[0].params.fDensity", 2.0)
    with pytest.raises(gasrender.SceneError):
        scene.set("objects[0].params.fDensity", "x")
    other = gasrender.Scene.default()
    other.render(width=16, height=9)
    del panel, scene, other
    gc.collect()
    assert gasrender.host_counters() == before
