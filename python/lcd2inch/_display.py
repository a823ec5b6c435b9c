"""The panel: a Display over one backend of the device layer."""

import errno
import importlib
import numbers
import os
import sys
import threading

from . import _paint, _pictures
from ._canvas import Canvas
from ._errors import Error

BACKENDS = ("kernel", "bcm2835", "emulated")
WIDTH = 240
HEIGHT = 320

_MODEL_PATHS = ("/sys/firmware/devicetree/base/model", "/proc/device-tree/model")


def board_model():
    """The device tree's model of this machine ("Raspberry Pi 4 Model B Rev 1.4"), or None."""
    for path in _MODEL_PATHS:
        try:
            with open(path, "rb") as f:
                return f.read().split(b"\0", 1)[0].decode("utf-8", "replace").strip()
        except OSError:
            continue
    return None


def on_a_pi():
    """Whether this machine is a Raspberry Pi (its device tree says so; also on the emulated
    Pi of the emulator's kernel front)."""
    model = board_model()
    return model is not None and model.startswith("Raspberry Pi")


def default_backend():
    """"kernel" on a Raspberry Pi, "emulated" anywhere else."""
    return "kernel" if on_a_pi() else "emulated"


def _startup_error(backend, text):
    reason = " ".join(line.strip() for line in text.replace("\r", "").splitlines() if line.strip())
    lowered = reason.lower()
    if not reason:
        reason = f"the {backend} backend did not start"
    if "permission denied" in lowered or "root privileges" in lowered or "not root" in lowered:
        return PermissionError(errno.EACCES, reason)
    if "does not exist" in lowered:
        return FileNotFoundError(errno.ENOENT, reason)
    return Error(reason)


_locks = {name: threading.Lock() for name in BACKENDS}

# Display()'s settings and the configuration's keys they set (as the programs' options do;
# the configuration file and the LCD2INCH_* variables give the rest).
SETTINGS = {"panel": "panel", "dc": "dc", "rst": "rst", "bl": "bl", "spi": "spi", "spi_hz": "spi-hz",
            "brightness": "brightness"}


def _setting(value):
    if value is None:
        return "none"
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


class Display:
    """The 2-inch 240 x 320 panel.

    Display(backend=None, rotation=None, verbose=False, emulator=None, **config)

    backend: "kernel" (spidev and the GPIO character device; any Pi, no root; the default on
    a Pi), "bcm2835" (the bcm2835 library; Pi 1 to 4, as root) or "emulated" (the emulated Pi
    in this process, the default anywhere else; its settings are the BCM2835_EMU_* variables
    of the environment, or emulator={"png": "panel.png", "fast": "1", ...}, which sets them).
    rotation: how the panel is turned (270: the module in landscape, 320 x 240), as the
    configuration's rotate; None: the configuration's own.
    config: the configuration's other settings, as the programs' options take them: panel
    (a profile's name), dc, rst, bl (GPIO numbers, or None), spi ("0.0": bus and chip select),
    spi_hz, brightness (the backlight's, in percent, as in the configuration; `backlight`
    changes it while the display runs). The configuration file (/etc/lcd2inch.conf,
    LCD2INCH_CONFIG) and the LCD2INCH_* variables apply under them; a setting refused raises
    ValueError with the reason.
    verbose: print the device layer's start-up lines (taken quietly otherwise; they are kept
    in `startup_lines`).

    The panel is started, reset and initialised on creation; a failure raises
    FileNotFoundError or PermissionError (the device files, with the remedy in the message)
    or lcd2inch.Error. One Display a backend at a time; use it as a context manager, or
    close() it.
    """

    def __init__(self, backend=None, *, rotation=None, verbose=False, emulator=None, **config):
        settings = []
        if rotation is not None:
            if rotation not in (0, 90, 180, 270):
                raise ValueError(f"rotation is 0, 90, 180 or 270, not {rotation!r}")
            settings.append(("rotate", str(rotation)))
        unknown = sorted(set(config) - set(SETTINGS))
        if unknown:
            raise TypeError(f"Display() got unknown settings: {', '.join(unknown)} (it takes {', '.join(SETTINGS)})")
        settings += [(SETTINGS[key], _setting(value)) for key, value in config.items()]
        if backend is None:
            backend = default_backend()
        if backend not in BACKENDS:
            raise ValueError(f"backend is one of {', '.join(BACKENDS)}, not {backend!r}")
        if emulator and backend != "emulated":
            raise ValueError("emulator= is for the emulated backend")
        self._lib = None
        self._lock = _locks[backend]
        self.backend = backend
        if backend == "bcm2835" and not on_a_pi():
            # Its library maps the SoC's registers from /dev/mem: never anywhere but on a Pi.
            raise Error(
                "the bcm2835 backend runs on a Raspberry Pi only (this machine's device tree names "
                "none); use backend=\"emulated\", or the kernel backend under lcd2inch-emulate"
            )
        try:
            lib = importlib.import_module(f"lcd2inch._{backend}")
        except ImportError as e:
            raise Error(f"this build of lcd2inch has no {backend} backend ({e})") from None
        for key, value in (emulator or {}).items():
            os.environ[f"BCM2835_EMU_{key.upper()}"] = str(value)
        with self._lock:
            started = lib.open(settings)
        self.startup_lines = started.text if started.status in (0, 1) else ""
        if verbose and self.startup_lines:
            sys.stdout.write(self.startup_lines)
            sys.stdout.flush()
        if started.status == 2:
            raise ValueError(started.text)
        if started.status == 3:
            raise Error(started.text)
        if started.status != 0:
            raise _startup_error(backend, started.text)
        self._lib = lib
        start = started.brightness
        self._backlight = True if start == 100 else False if start == 0 else start / 100
        # The brightness True lights the backlight at: the last one set above 0.
        self._lit = start if start > 0 else 100
        self._rotation = started.rotation
        self._frame = Canvas(started.width, started.height, background=0)

    # -- properties ------------------------------------------------------------------------

    @property
    def width(self):
        """Width of the picture the display takes, after the rotation."""
        return self._frame.width

    @property
    def height(self):
        """Height of the picture the display takes, after the rotation."""
        return self._frame.height

    @property
    def rotation(self):
        """0, 90, 180 or 270: how the panel is turned (the controller turns every picture)."""
        return self._rotation

    @property
    def closed(self):
        return self._lib is None

    @property
    def backlight(self):
        """The backlight as last set: True (on) or False (off), or a brightness from 0.0 (off)
        to 1.0 (full on), which reads back in the backlight's steps of 1 %. It starts as the
        configuration's brightness gives it: True at 100 %, False at 0, the share between.

        A brightness dims a backlight whose line has hardware PWM (GPIO 12, 13, 18 or 19: the
        bcm2835 library's PWM block; for the kernel backend, /sys/class/pwm with the pwm
        overlay); any other line is switched on instead, and the device layer says why once on
        standard error. True lights the backlight at the last brightness set above 0 (the
        configuration's at first), so a dimmed backlight switched off and on keeps its
        brightness; 1.0 is full on. A panel wired without a backlight line raises
        lcd2inch.Error."""
        return self._backlight

    @backlight.setter
    def backlight(self, value):
        if isinstance(value, bool):
            percent = self._lit if value else 0
        elif isinstance(value, numbers.Real) and 0 <= value <= 1:
            percent = round(value * 100)
        elif isinstance(value, numbers.Real):
            raise ValueError(f"a brightness is from 0.0 to 1.0, not {value!r}")
        else:
            raise TypeError(f"backlight is True, False or a brightness from 0.0 to 1.0, not {type(value).__name__}")
        lib = self._open_lib()
        with self._lock:
            err = lib.set_brightness(percent)
        if err == errno.ENOTSUP:
            raise Error("this panel is wired without a backlight line (bl=None): there is none to set")
        if err != 0:
            raise OSError(err, os.strerror(err))
        if percent > 0:
            self._lit = percent
        self._backlight = value if isinstance(value, bool) else percent / 100

    # -- drawing ---------------------------------------------------------------------------

    def canvas(self, background=0xFFFFFF):
        """A new Canvas the size of the display's pictures (width x height)."""
        return Canvas(self.width, self.height, background=background)

    def show(self, picture, x=0, y=0):
        """Show a picture with its top-left corner at (x, y) of the display (after the
        rotation); only the rectangle it covers goes to the panel.

        picture: a PIL image (any mode, converted to RGB), a numpy array (H x W x 3 uint8, or
        H x W uint16 RGB565), a bytes-like RGB565 frame of the display's size (high byte
        first), or a Canvas (one the size of the panel at (0, 0) goes as it is, in its own
        rotation; any other is placed as its picture).
        """
        lib = self._open_lib()
        with self._lock:
            if (
                isinstance(picture, _paint.Canvas)
                and x == 0
                and y == 0
                and picture.buffer_width == self._frame.buffer_width
                and picture.buffer_height == self._frame.buffer_height
            ):
                self._frame._assign(picture)
                rect = (0, 0, self.width, self.height)
            else:
                rect = _pictures.paste(self._frame, picture, x, y)
            if rect is not None:
                lib.show_frame(self._frame, *rect)

    def clear(self, colour=0x000000):
        """Fill the whole panel with one colour (0xRRGGBB, (r, g, b) or a named colour)."""
        lib = self._open_lib()
        with self._lock:
            self._frame.clear(colour)
            lib.show_frame(self._frame, 0, 0, self.width, self.height)

    # -- life ------------------------------------------------------------------------------

    def close(self):
        """Stop the device layer: the panel keeps its last picture and its backlight, as the
        programs leave it. Closing again does nothing."""
        lib, self._lib = self._lib, None
        if lib is not None:
            with self._lock:
                lib.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_lib", None) is not None:
            self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"{self.width} x {self.height}, rotation {self.rotation}"
        return f"<lcd2inch.Display {self.backend}: {state}>"

    def _open_lib(self):
        if self._lib is None:
            raise ValueError("the display is closed")
        return self._lib

    # -- the emulated Pi -------------------------------------------------------------------

    def emulated_frame(self):
        """The emulated panel's frame memory (emulated backend): 240 x 320 RGB565, high byte
        first, as a canvas's buffer holds it."""
        return self._emulated().frame_memory()

    def emulated_errors(self):
        """The protocol errors the emulated Pi recorded (emulated backend)."""
        return self._emulated().protocol_errors()

    def _emulated(self):
        if self.backend != "emulated":
            raise Error("only the emulated backend shows its frame memory")
        return importlib.import_module("lcd2inch._emulated")
