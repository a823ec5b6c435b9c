"""Shared helpers of the Python module's tests: the C library's drawing, the emulator's
outputs, and python3 under the emulator's kernel front."""

import os
import subprocess
import sys

import pytest

PYTHON = os.environ.get("LCD_PYTHON", sys.executable)
REFERENCE = os.environ.get("LCD_PAINT_REFERENCE", "")
KERNEL_FRONT = os.environ.get("LCD_KERNEL_FRONT", "")
SOURCE_DIR = os.environ.get("LCD_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("LCD_BUILD_DIR", "")

# The emulated Pi's variables, cleared so that each test says what it wants.
os.environ["BCM2835_EMU_FAST"] = "1"
for name in list(os.environ):
    if name.startswith("BCM2835_EMU_") and name != "BCM2835_EMU_FAST":
        del os.environ[name]
os.environ["BCM2835_EMU_PNG"] = ""


def reference(calls, width=240, height=320, rotation=0, mirror=0):
    """The buffer the C paint library draws for these calls (see paint_reference.cpp)."""
    done = subprocess.run(
        [REFERENCE, str(width), str(height), str(rotation), str(mirror)],
        input="\n".join(calls).encode(),
        capture_output=True,
        check=True,
    )
    return done.stdout


def read_state(path):
    """The emulator's state file as a dict of its "key value" lines (first word the key)."""
    state = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            state.setdefault(key, value)
    return state


def read_trace(path):
    with open(path) as f:
        return [line.rstrip("\n").split(" ", 1)[1] for line in f]


def run_python(script, env=None, kernel=False, timeout=120, **kwargs):
    """python3 -c script, under the kernel front when kernel is true; returns the process."""
    full = dict(os.environ)
    full.update(env or {})
    if kernel:
        full["LD_PRELOAD"] = KERNEL_FRONT
    return subprocess.run([PYTHON, "-c", script], env=full, capture_output=True, text=True, timeout=timeout, **kwargs)


@pytest.fixture
def open_emulated(tmp_path):
    """Opens Displays on the in-process emulated Pi, with their state file, trace and picture
    in tmp_path; closes them after the test."""
    import lcd2inch

    opened = []

    def open_display(**settings):
        outputs = {"state": tmp_path / "state", "trace": tmp_path / "trace", "png": tmp_path / "panel.png"}
        display = lcd2inch.Display("emulated", emulator={k: str(v) for k, v in outputs.items()}, **settings)
        display.outputs = outputs
        opened.append(display)
        return display

    yield open_display
    for display in opened:
        display.close()
    for name in ("STATE", "TRACE", "PNG"):
        os.environ.pop(f"BCM2835_EMU_{name}", None)
    os.environ["BCM2835_EMU_PNG"] = ""


@pytest.fixture
def emulated(open_emulated):
    """A Display on the in-process emulated Pi, upright."""
    return open_emulated()
