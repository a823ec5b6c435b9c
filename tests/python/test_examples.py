"""The Python examples, each run on the emulated Pi as a user runs them: their pictures
against what they draw, no protocol error (strict mode), nothing on standard error."""

import importlib.machinery
import os
import subprocess
import types

import numpy
import pytest
from PIL import Image

import lcd2inch
from conftest import KERNEL_FRONT, PYTHON, SOURCE_DIR

EXAMPLES = os.path.join(SOURCE_DIR, "examples", "python")


def example(name):
    # A fresh module each time, loaded from its file as the example runs.
    loader = importlib.machinery.SourceFileLoader(name, os.path.join(EXAMPLES, name + ".py"))
    module = types.ModuleType(name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


def run(name, *args, tmp_path, kernel=False):
    env = dict(os.environ, BCM2835_EMU_STRICT="1", BCM2835_EMU_PNG=str(tmp_path / "panel.png"),
               BCM2835_EMU_PNG_FRAMES=str(tmp_path), BCM2835_EMU_PNG_ROTATE="90")
    if kernel:
        env["LD_PRELOAD"] = KERNEL_FRONT
    done = subprocess.run([PYTHON, os.path.join(EXAMPLES, name + ".py"), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    frames = sorted(p for p in os.listdir(tmp_path) if p.startswith("frame-"))
    return done, [Image.open(tmp_path / f).convert("RGB") for f in frames]


def as_panel_shows(picture):
    """A landscape picture as the panel shows it: through RGB565."""
    canvas = lcd2inch.Canvas(320, 240)
    canvas.paste(picture)
    return canvas.to_pil()


@pytest.mark.parametrize("kernel", [False, True], ids=["emulated", "kernel"])
def test_pil_drawing(tmp_path, kernel):
    done, frames = run("pil_drawing", "--value", 40, tmp_path=tmp_path, kernel=kernel)
    assert (done.returncode, done.stderr) == (0, "")
    assert frames[-1].tobytes() == as_panel_shows(example("pil_drawing").gauge((320, 240), 40)).tobytes()


def test_numpy_animation(tmp_path):
    done, frames = run("numpy_animation", "--frames", 3, tmp_path=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    expected = example("numpy_animation").frames(320, 240)
    assert len(frames) == 3
    for shown in frames:
        assert shown.tobytes() == as_panel_shows(next(expected)).tobytes()


def test_clock(tmp_path):
    done, frames = run("clock", "--updates", 1, tmp_path=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    # The frame with the border, then the band with the time: white digits on black.
    assert len(frames) == 2
    band = numpy.asarray(frames[1])[70:170, 20:300]
    assert (band == 255).all(axis=2).any() and (band == 0).all(axis=2).sum() > band.shape[0] * band.shape[1] // 2


def test_slideshow(tmp_path):
    folder = tmp_path / "pictures"
    folder.mkdir()
    Image.new("RGB", (640, 480), (255, 0, 0)).save(folder / "a.png")
    Image.new("RGB", (100, 200), (0, 255, 0)).save(folder / "b.jpg")
    (folder / "notes.txt").write_text("not a picture")
    done, frames = run("slideshow", folder, "--seconds", 0, tmp_path=tmp_path)
    assert done.returncode == 0 and done.stdout == ""
    assert done.stderr.count("not a picture Pillow can open") == 1 and "notes.txt" in done.stderr
    assert len(frames) == 2
    assert frames[0].getpixel((160, 120)) == (255, 0, 0) and frames[0].getpixel((0, 0)) == (255, 0, 0)
    # The tall picture is fitted between black bars.
    assert frames[1].getpixel((160, 120)) == (0, 255, 0) and frames[1].getpixel((0, 120)) == (0, 0, 0)
    missing, _ = run("slideshow", tmp_path / "nowhere", tmp_path=tmp_path)
    assert missing.returncode == 2 and "is not a folder" in missing.stderr
