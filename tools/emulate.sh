#!/usr/bin/env bash
# Runs a command on the emulated Pi through the emulator's kernel front: any program that drives
# the panel through spidev and the GPIO character device (/dev/spidev0.0, /dev/gpiochipN), in any
# language, unmodified, as long as it reaches the kernel through the C library. The command runs
# in the current folder with the front preloaded; its output and exit status are its own, and
# the last line on standard error says where the panel's pictures went.
#   tools/emulate.sh COMMAND [ARGS...]
#   cd build-demo/bin && ../../tools/emulate.sh ./lcd_demo_kernel
#   tools/emulate.sh gpioinfo gpiochip0
# The emulator's variables apply (BCM2835_EMU_BOARD, BCM2835_EMU_FAST, BCM2835_EMU_PNG, ...; see
# README). The front is built first (preset demo, in build-demo/); LCD_JOBS caps the jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/lib.sh"
usage() {
  echo "Runs COMMAND on the emulated Raspberry Pi through the emulator's kernel front (built first)"
  echo "Usage: tools/emulate.sh [OPTIONS] COMMAND [ARGS...]"
  echo
  echo "Options:"
  echo "  -h,--help                   Print this usage and exit"
}
case "${1-}" in
  -h | --help) usage; exit 0 ;;
  --) shift ;;
  -*) echo "emulate: The following argument was not expected: $1" >&2; usage >&2; exit 2 ;;
esac
if [ $# -eq 0 ]; then
  echo "emulate: A COMMAND is required" >&2
  usage >&2
  exit 2
fi

# The real bcm2835 library maps /dev/mem, which on this machine is not a Pi's: its programs run
# on the emulator library instead (lcd_demo_emu), never here.
program=$(command -v "$1" || true)
if [ -n "$program" ] && [ -f "$program" ] && grep -q -a -F /proc/device-tree/soc/ranges "$program"; then
  echo "emulate: $1 carries the real bcm2835 library, which would map this machine's memory;" \
    "run its emulator build (lcd_demo_emu) instead" >&2
  exit 2
fi

log=$(mktemp)
started=$(mktemp)   # older than any picture this run saves
trap 'rm -f "$log" "$started"' EXIT
# The Debian packages are looked for only while the front is not yet built: once it is, what it
# needs is there (and a check would ask for root or print an apt-get line for nothing).
front="$root/build-demo/emulator/libkernel_emu.so"
setup="tools/setup.sh build"
[ -e "$front" ] && setup=true
if ! (cd "$root" && $setup && preset_build demo --target kernel_emu) >"$log" 2>&1; then
  cat "$log" >&2
  echo "emulate: the emulator's kernel front did not build" >&2
  exit 1
fi

picture=${BCM2835_EMU_PNG-$PWD/emulated-panel.png}
status=0
BCM2835_EMU_PNG="$picture" LD_PRELOAD="$front${LD_PRELOAD:+ $LD_PRELOAD}" \
  "$@" || status=$?
if [ -z "$picture" ]; then
  echo "emulate: no picture saved (BCM2835_EMU_PNG is empty)" >&2
elif [ "$picture" -nt "$started" ]; then
  echo "emulate: the emulated panel's last picture: $picture${BCM2835_EMU_PNG_FRAMES:+; every frame: $BCM2835_EMU_PNG_FRAMES/frame-*.png}" >&2
else
  echo "emulate: no picture: the command never drove the panel's lines or SPI" >&2
fi
exit $status
