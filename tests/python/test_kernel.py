"""The kernel backend on the emulated Pi: python3 under the emulator's kernel front, as
lcd2inch-emulate runs it. Its pictures, state file, trace and strict mode apply."""

import os
import select
import signal
import subprocess
import zlib

import pytest
from PIL import Image

import lcd2inch
from conftest import KERNEL_FRONT, PYTHON, read_state, read_trace, run_python

WHITE_CRC = zlib.crc32(bytes([0xFF]) * 153600)

SHOW_A_SCENE = """
import lcd2inch
with lcd2inch.Display(rotation=270) as display:
    assert display.backend == "kernel", display.backend
    canvas = display.canvas()
    canvas.draw_text(10, 10, "kernel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
    canvas.draw_circle(160, 120, 60, colour=lcd2inch.RED, fill=True)
    display.show(canvas)
    display.show(canvas.to_pil().crop((0, 0, 50, 40)), x=100, y=100)
"""


def scene(canvas):
    canvas.draw_text(10, 10, "kernel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
    canvas.draw_circle(160, 120, 60, colour=lcd2inch.RED, fill=True)
    return canvas


def test_the_kernel_backend_drives_the_emulated_pi(tmp_path):
    outputs = {"BCM2835_EMU_PNG": str(tmp_path / "panel.png"), "BCM2835_EMU_STATE": str(tmp_path / "state"),
               "BCM2835_EMU_TRACE": str(tmp_path / "trace"), "BCM2835_EMU_STRICT": "1"}
    done = run_python(SHOW_A_SCENE, env=outputs, kernel=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    sent = scene(lcd2inch.Canvas(320, 240))
    patch = sent.to_pil().crop((0, 0, 50, 40))
    trace = [line for line in read_trace(tmp_path / "trace") if line.startswith(("RAMWR", "request", "release"))]
    assert trace == [
        "request gpiochip0 25 27 18 lcd2inch",
        f"RAMWR window 0 319 0 239 pixels 76800 crc32 {zlib.crc32(bytes(sent)):08x}",
        # The window in the turned panel's columns and rows.
        f"RAMWR window 100 149 100 139 pixels 2000 crc32 {crc_of(patch):08x}",
        "release gpiochip0 25 27 18",
    ]
    state = read_state(tmp_path / "state")
    assert (state["backlight"], state["protocol_errors"]) == ("1", "0")
    # The panel's picture is the glass upright: frame memory, laid out as the paint library
    # lays out a canvas turned by 270.
    placed = scene(lcd2inch.Canvas(240, 320, rotation=270))
    placed.paste(patch, 100, 100)
    upright = lcd2inch.Canvas(240, 320)
    upright._assign(placed)
    assert Image.open(tmp_path / "panel.png").convert("RGB").tobytes() == upright.to_pil().tobytes()


def crc_of(picture):
    canvas = lcd2inch.Canvas(*picture.size)
    canvas.paste(picture)
    return zlib.crc32(bytes(canvas))


@pytest.mark.parametrize("failure,error,remedy", [
    ("nospidev", "FileNotFoundError", "SPI is off; turn it on with sudo raspi-config nonint do_spi 0"),
    ("spidev-access", "PermissionError", "join the spi group"),
    ("gpio-access", "PermissionError", "join the gpio group"),
    ("nogpiochip", "Error", "No GPIO chip labelled pinctrl-bcm2835"),
])
def test_a_failed_start_raises_with_the_remedy(failure, error, remedy):
    script = """
import lcd2inch
try:
    lcd2inch.Display()
except (OSError, lcd2inch.Error) as e:
    print(type(e).__name__, e)
"""
    done = run_python(script, env={"BCM2835_EMU_FAIL": failure}, kernel=True)
    assert done.returncode == 0, done.stderr
    name, _, message = done.stdout.partition(" ")
    assert name == error and remedy in message and "\r" not in message


CTRL_C = """
import signal, sys, traceback, lcd2inch
# Ctrl-C as at a terminal, even where the test runner was started with SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
display = lcd2inch.Display()
white, black = display.canvas(lcd2inch.WHITE), display.canvas(lcd2inch.BLACK)
print("ready", flush=True)
try:
    while True:
        display.show(black)
except KeyboardInterrupt:
    frames = [frame.f_code.co_name for frame, _ in traceback.walk_tb(sys.exc_info()[2])]
    print("interrupted in", frames[-1], flush=True)
display.show(white)
display.close()
"""


def test_ctrl_c_during_a_long_show_raises_promptly_and_leaves_the_panel_as_a_stop(tmp_path):
    # The trace goes, byte by byte, into a pipe that is not read while the program runs: a
    # show() then blocks inside the transfers, as on a slow bus, until the pipe is read again.
    fifo = tmp_path / "trace"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(reader, True)
    env = dict(os.environ, LD_PRELOAD=KERNEL_FRONT, BCM2835_EMU_TRACE=str(fifo), BCM2835_EMU_TRACE_LEVEL="bytes",
               BCM2835_EMU_STATE=str(tmp_path / "state"), BCM2835_EMU_STRICT="1")
    child = subprocess.Popen([PYTHON, "-c", CTRL_C], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The start-up's trace fits in the pipe; the first show() fills it and blocks.
    assert child.stdout.readline() == "ready\n"
    try:
        child.wait(timeout=1)
    except subprocess.TimeoutExpired:
        pass
    child.send_signal(signal.SIGINT)
    with os.fdopen(reader, "rb") as pipe:
        trace = pipe.read().decode()
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out, err) == (0, "interrupted in show\n", ""), err
    writes = [line.split(" ", 1)[1] for line in trace.splitlines() if " RAMWR " in line]
    # The interrupted frame went only part way (the interrupt came between bands, not after the
    # frame), and the next show() sent a whole white frame.
    interrupted = [w for w in writes if "pixels 76800 " not in w]
    assert len(interrupted) == 1
    assert writes[-1] == f"RAMWR window 0 239 0 319 pixels 76800 crc32 {WHITE_CRC:08x}"
    state = read_state(tmp_path / "state")
    assert (state["backlight"], state["protocol_errors"]) == ("1", "0")


IN_PROCESS = """
import signal, threading, lcd2inch
signal.signal(signal.SIGINT, signal.default_int_handler)
display = lcd2inch.Display("emulated")
black = display.canvas(lcd2inch.BLACK)
print("ready", flush=True)
# Runs only if show() lets the interpreter go while its transfers are held up.
threading.Thread(target=lambda: (threading.Event().wait(0.3), print("another thread ran", flush=True)),
                 daemon=True).start()
try:
    while True:
        display.show(black)
except KeyboardInterrupt:
    print("interrupted", flush=True)
display.close()
"""


def test_the_interpreter_runs_other_threads_while_a_show_is_held_up(tmp_path):
    # The in-process emulated Pi, its trace held up in a pipe as above.
    fifo = tmp_path / "trace"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(reader, True)
    env = dict(os.environ, BCM2835_EMU_TRACE=str(fifo), BCM2835_EMU_TRACE_LEVEL="bytes")
    child = subprocess.Popen([PYTHON, "-c", IN_PROCESS], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    signalled = False
    try:
        assert child.stdout.readline() == "ready\n"
        waiting, _, _ = select.select([child.stdout], [], [], 30)
        assert waiting and child.stdout.readline() == "another thread ran\n"
        child.send_signal(signal.SIGINT)
        signalled = True
    finally:
        if not signalled:
            child.kill()
        with os.fdopen(reader, "rb") as pipe:
            pipe.read()
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out, err) == (0, "interrupted\n", ""), err


DIMMED = """
import lcd2inch
with lcd2inch.Display(rotation=270, brightness={brightness}) as display:
    canvas = display.canvas()
    canvas.draw_circle(160, 120, 60, colour=lcd2inch.RED, fill=True)
    canvas.draw_text(10, 10, "kernel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
    display.show(canvas)
    {then}
"""


@pytest.mark.parametrize(
    "then, light, data",
    [("pass", 40, 4000), ("display.backlight = False", 0, 0),
     ("display.backlight = False; display.backlight = True", 40, 4000)],
    ids=["dimmed", "switched off", "switched on again"],
)
def test_brightness_dims_through_the_kernels_pwm_class(tmp_path, then, light, data):
    """With the pwm overlay, Display(brightness=40) runs the backlight's PWM channel at 40 %,
    and the glass shows each pixel at 40 % of its full light (Pillow's arithmetic); switching
    the backlight off and on keeps that brightness."""
    runs = {}
    for brightness in (100, 40):
        env = {"BCM2835_EMU_PNG": str(tmp_path / f"{brightness}.png"),
               "BCM2835_EMU_STATE": str(tmp_path / f"{brightness}.state"),
               "BCM2835_EMU_DTOVERLAY": "pwm,pin=18,func=2", "BCM2835_EMU_STRICT": "1"}
        done = run_python(DIMMED.format(brightness=brightness, then=then if brightness == 40 else "pass"),
                          env=env, kernel=True)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
        with open(tmp_path / f"{brightness}.state") as f:
            runs[brightness] = [line.rstrip("\n") for line in f if line.startswith("pwm 0 ")]
    assert runs[40] == [f"pwm 0 enabled 1 range 10000 data {data} inverted 0"]
    full = Image.open(tmp_path / "100.png").convert("RGB")
    dimmed = Image.open(tmp_path / "40.png").convert("RGB")
    assert dimmed.tobytes() == Image.eval(full, lambda v: v * light // 100).tobytes()


STEPS = """
import lcd2inch
with lcd2inch.Display() as display:
    display.clear(lcd2inch.WHITE)
    canvas = display.canvas()
    canvas.draw_circle(120, 160, 80, colour=lcd2inch.RED, fill=True)
    canvas.draw_text(10, 10, "kernel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
    display.show(canvas)
    for value in {steps}:
        display.backlight = value
    print(display.backlight)
"""


def run_steps(tmp_path, name, steps, overlay=True):
    env = {"BCM2835_EMU_PNG": str(tmp_path / f"{name}.png"), "BCM2835_EMU_STATE": str(tmp_path / f"{name}.state"),
           "BCM2835_EMU_STRICT": "1"}
    if overlay:
        env["BCM2835_EMU_DTOVERLAY"] = "pwm,pin=18,func=2"
    done = run_python(STEPS.format(steps=steps), env=env, kernel=True)
    assert done.returncode == 0, done.stderr
    return done, read_state(tmp_path / f"{name}.state"), Image.open(tmp_path / f"{name}.png").convert("RGB")


def read_line(path, prefix):
    with open(path) as f:
        return next(line[len(prefix):].rstrip("\n") for line in f if line.startswith(prefix))


def test_the_backlight_dims_while_the_display_runs_through_the_pwm_class(tmp_path):
    """With the pwm overlay, 50 % then 20 % then off then on again: the PWM channel's duty cycle
    follows, the glass shows each pixel at that share of its full light (Pillow's arithmetic), on
    again is the last brightness, and each reads back as set."""
    _, _, full = run_steps(tmp_path, "full", [])
    steps = [0.5, 0.2, False, True]
    for n, (light, data) in enumerate([(50, 5000), (20, 2000), (0, 0), (20, 2000)], start=1):
        done, state, picture = run_steps(tmp_path, str(n), steps[:n])
        assert (done.stdout, done.stderr) == (f"{steps[n - 1]}\n", "")
        assert state["pwm"] == f"0 enabled 1 range 10000 data {data} inverted 0"
        assert state["backlight_brightness"] == str(light)
        # The line stayed the PWM's throughout, off and full on too.
        assert read_line(tmp_path / f"{n}.state", "gpio 18 ").startswith("fsel 2 ")
        assert picture.tobytes() == Image.eval(full, lambda v: v * light // 100).tobytes(), steps[:n]


def test_without_the_overlay_a_brightness_is_full_on_and_says_the_overlay_once(tmp_path):
    """Without the overlay the kernel offers no PWM: a brightness switches the backlight on, and
    the overlay that would dim it is said once."""
    _, _, full = run_steps(tmp_path, "full", [], overlay=False)
    said = ("lcd2inch: brightness 50 %: the kernel offers no PWM for GPIO 18 (no pwmchip of the Pi's PWM in "
            "/sys/class/pwm), so the backlight is full on; to dim it, add dtoverlay=pwm,pin=18,func=2 to "
            "/boot/firmware/config.txt and reboot\n")
    for n, light in enumerate([100, 100, 0, 100], start=1):
        steps = [0.5, 0.2, False, True][:n]
        done, state, picture = run_steps(tmp_path, str(n), steps, overlay=False)
        assert (done.stdout, done.stderr) == (f"{steps[-1]}\n", said)
        assert state["backlight"] == ("1" if light else "0")
        assert picture.tobytes() == (full.tobytes() if light else bytes(len(full.tobytes())))
