"""The panel: a Display over one backend of the device layer."""

import errno
import importlib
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


class Display:
    """The 2-inch 240 x 320 panel.

    Display(backend=None, rotation=0, verbose=False, emulator=None)

    backend: "kernel" (spidev and the GPIO character device; any Pi, no root; the default on
    a Pi), "bcm2835" (the bcm2835 library; Pi 1 to 4, as root) or "emulated" (the emulated Pi
    in this process, the default anywhere else; its settings are the BCM2835_EMU_* variables
    of the environment, or emulator={"png": "panel.png", "fast": "1", ...}, which sets them).
    rotation: how pictures are turned onto the portrait panel (270: landscape, 320 x 240).
    verbose: print the device layer's start-up lines (taken quietly otherwise; they are kept
    in `startup_lines`).

    The panel is started, reset and initialised on creation; a failure raises
    FileNotFoundError or PermissionError (the device files, with the remedy in the message)
    or lcd2inch.Error. One Display a backend at a time; use it as a context manager, or
    close() it.
    """

    def __init__(self, backend=None, *, rotation=0, verbose=False, emulator=None, **config):
        if config:
            # The panel's configuration (profiles, wiring, SPI rate) joins here as it lands.
            raise TypeError(f"Display() got unknown settings: {', '.join(sorted(config))}")
        if backend is None:
            backend = default_backend()
        if backend not in BACKENDS:
            raise ValueError(f"backend is one of {', '.join(BACKENDS)}, not {backend!r}")
        if rotation not in (0, 90, 180, 270):
            raise ValueError(f"rotation is 0, 90, 180 or 270, not {rotation!r}")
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
            status, text = lib.open()
        self.startup_lines = text
        if verbose and text:
            sys.stdout.write(text)
            sys.stdout.flush()
        if status != 0:
            raise _startup_error(backend, text)
        self._lib = lib
        self._backlight = True
        self._frame = Canvas(WIDTH, HEIGHT, rotation=rotation, background=0)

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
        """0, 90, 180 or 270: how pictures are turned onto the portrait panel."""
        return self._frame.rotation

    @rotation.setter
    def rotation(self, value):
        if value not in (0, 90, 180, 270):
            raise ValueError(f"rotation is 0, 90, 180 or 270, not {value!r}")
        self._frame.rotation = value

    @property
    def closed(self):
        return self._lib is None

    @property
    def backlight(self):
        """The backlight: True (on) or False (off). This module switches it; a brightness
        (a float between 0 and 1) needs a panel whose backlight line is dimmable."""
        return self._backlight

    @backlight.setter
    def backlight(self, value):
        if isinstance(value, float) and value not in (0.0, 1.0):
            raise ValueError("this panel's backlight is on or off: True or False (brightness needs a dimmable line)")
        lib = self._open_lib()
        with self._lock:
            lib.set_backlight(bool(value))
        self._backlight = bool(value)

    # -- drawing ---------------------------------------------------------------------------

    def canvas(self, background=0xFFFFFF):
        """A new Canvas the size of the panel, turned as the display is."""
        return Canvas(WIDTH, HEIGHT, rotation=self.rotation, background=background)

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
                and picture.buffer_width == WIDTH
                and picture.buffer_height == HEIGHT
            ):
                self._frame._assign(picture)
                rect = (0, 0, WIDTH, HEIGHT)
            else:
                rect = _pictures.paste(self._frame, picture, x, y)
            if rect is not None:
                lib.show_frame(self._frame, *rect)

    def clear(self, colour=0x000000):
        """Fill the whole panel with one colour (0xRRGGBB, (r, g, b) or a named colour)."""
        lib = self._open_lib()
        with self._lock:
            self._frame.clear(colour)
            lib.show_frame(self._frame, 0, 0, WIDTH, HEIGHT)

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
