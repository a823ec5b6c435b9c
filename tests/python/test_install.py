"""cmake --install puts the package where the interpreter looks, and it works from there alone:
with the source tree (and the build folder inside it) out of sight."""

import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

from conftest import BUILD_DIR, PYTHON, SOURCE_DIR

USE_IT = """
import lcd2inch, os, sys
assert lcd2inch.__file__.startswith(sys.argv[1]), lcd2inch.__file__
for name in ("_paint", "_emulated", "_kernel"):
    __import__("lcd2inch." + name)
with lcd2inch.Display("emulated") as display:
    canvas = display.canvas()
    canvas.draw_text(5, 5, "installed", font=lcd2inch.FONT16)
    display.show(canvas)
    assert display.emulated_frame() == bytes(canvas)
    assert canvas.to_pil().size == (240, 320)
print("ok")
"""


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix") / "usr"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)], check=True, capture_output=True)
    return prefix


def site_of(prefix):
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    found = [root for root, dirs, _ in os.walk(prefix) if "lcd2inch" in dirs and version in root]
    assert len(found) == 1, found
    return found[0]


def test_installed_in_the_interpreters_platform_folder(installed):
    site = site_of(installed)
    platlib = sysconfig.get_path("platlib", vars={"platbase": str(installed), "base": str(installed)})
    # Debian's interpreter looks in <prefix>/lib/python3.X/dist-packages for /usr and /usr/local.
    assert os.path.relpath(site, installed) in (os.path.relpath(platlib, installed),
                                                 f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages")
    files = sorted(os.listdir(os.path.join(site, "lcd2inch")))
    assert "__init__.pyi" in files and "py.typed" in files
    assert any(f.startswith("_emulated.") for f in files) and any(f.startswith("_kernel.") for f in files)


def test_imported_from_a_moved_prefix_with_the_source_tree_out_of_sight(installed, tmp_path):
    moved = tmp_path / "elsewhere"
    shutil.copytree(installed, moved, symlinks=True)
    site = site_of(moved)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    env["PYTHONPATH"] = site
    command = [PYTHON, "-c", USE_IT, site]
    if shutil.which("unshare") and os.geteuid() == 0:
        # An empty folder over the source tree, in a mount namespace of this command's own.
        hide = f"mount -t tmpfs none {SOURCE_DIR} && test ! -e {SOURCE_DIR}/CMakeLists.txt && exec \"$@\""
        command = ["unshare", "-m", "sh", "-c", hide, "sh"] + command
    else:
        pytest.skip("hiding the source tree needs root (unshare -m); run the suite as root to cover it")
    done = subprocess.run(command, env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (0, "ok\n", "")
