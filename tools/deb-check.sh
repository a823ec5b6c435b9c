#!/usr/bin/env bash
# The Debian packages as a user meets them. For the build machine's architecture: built from the
# tree with dpkg-buildpackage (debian/), lintian without an error or a warning not overridden,
# installed with apt-get, every installed program run from / (--help, then on the emulated Pi),
# a C program (pkg-config) and a CMake one built against liblcd2inch-dev and run, the units left
# disabled, and after apt-get purge nothing of ours left. For arm64 and armhf: cross-built
# (dpkg-buildpackage -a), lintian, each package's architecture and programs checked, its
# dependencies resolved by dpkg --dry-run, and the programs run under qemu on the emulated Pi.
#   tools/deb-check.sh [native] [arm64] [armhf]      default: all three
# Packages land in build-deb/<arch>/. Installing needs root; otherwise that part is skipped and
# said so. LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
root=$PWD

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(native arm64 armhf)
native=$(dpkg --print-architecture)
groups=(build deb)
for t in "${targets[@]}"; do
  case "$t" in
    native) groups+=(window) ;;
    arm64|armhf) groups+=(cross) ;;
    *) echo "deb-check: unknown target '$t' (native, arm64 or armhf)" >&2; exit 2 ;;
  esac
done
tools/setup.sh "${groups[@]}"

fail() { echo "deb-check: $*" >&2; exit 1; }
work=$(mktemp -d)
installed=()
cleanup() {
  [ ${#installed[@]} -eq 0 ] || apt-get purge -y -q "${installed[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every program a package installs into bin/, and how it is run on the emulated Pi from /
# (the emulator's variables make it quick and strict); a program missing here fails the check.
declare -A RUN=(
  [lcd2inch-demo-kernel]="lcd2inch-emulate lcd2inch-demo-kernel"
  [lcd2inch-sysmon-kernel]="lcd2inch-emulate lcd2inch-sysmon-kernel --updates 1"
  [lcd2inch-mkpanel]="lcd2inch-mkpanel -o $work/panel.bin"
  [lcd2inch-demo-emu]="lcd2inch-demo-emu"
  [lcd2inch-sysmon-emu]="lcd2inch-sysmon-emu --updates 1"
  [lcd2inch-emulate]="lcd2inch-emulate true"
  [lcd2inch-show]="lcd2inch-emulate lcd2inch-show --delay 0 --text Hello $root/pic/LCD_2inch.bmp"
  [lcd2inch-show-emu]="lcd2inch-show-emu --delay 0 --text Hello $root/pic/LCD_2inch.bmp"
)
# The programs on the bcm2835 library map the SoC's registers: checked, never run off a Pi.
declare -A NEVER_RUN=([lcd2inch-sysmon]=1 [lcd2inch-show-bcm2835]=1)
emulator_env=(BCM2835_EMU_FAST=1 BCM2835_EMU_STRICT=1 BCM2835_EMU_VIEW= BCM2835_EMU_PNG="$work/panel.png")

# The presets that build what ships take the package's compiler flags (as-debian in
# CMakePresets.json), so that what the suite tested is what is packaged and the package build
# takes those objects from the compiler cache: the two must say the same.
check_flags() {
  local options expected preset lang
  options=$(sed -n 's/^export DEB_BUILD_MAINT_OPTIONS = //p' debian/rules)
  for lang in C CXX; do
    expected="$(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get "${lang}FLAGS") $(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get CPPFLAGS)"
    preset=$(/usr/bin/python3 -c 'import json, sys
p = next(p for p in json.load(open("CMakePresets.json"))["configurePresets"] if p["name"] == "as-debian")
print(p["cacheVariables"]["CMAKE_" + sys.argv[1] + "_FLAGS"])' "$lang")
    [ "$expected" = "$preset" ] ||
      fail "CMakePresets.json's as-debian CMAKE_${lang}_FLAGS are '$preset', debian/rules builds with '$expected'"
  done
}
check_flags

# build_packages <arch>: the packages of the committed files as they are in the working tree.
build_packages() {
  local arch=$1 dir=$root/build-deb/$1 opts=()
  rm -rf "$dir" && mkdir -p "$dir/src"
  git ls-files -z | tar --null -T - -cf - | tar -x -C "$dir/src"
  if [ "$arch" != "$native" ]; then
    opts=(-a "$arch" -Pcross,nocheck,pkg.lcd2inch.nowindow,pkg.lcd2inch.nopython)
  fi
  (cd "$dir/src" && DEB_BUILD_OPTIONS="parallel=$LCD_JOBS nocheck" dpkg-buildpackage -b -us -uc "${opts[@]}") \
    >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log"; fail "$arch: dpkg-buildpackage failed"; }
  # The tags a package may carry are the overridden ones (each with its reason in debian/).
  lintian --fail-on error,warning "$dir"/lcd2inch_*_"$arch".changes >"$dir/lintian.log" 2>&1 ||
    { cat "$dir/lintian.log"; fail "$arch: lintian found errors or warnings"; }
  echo "deb-check: $arch: $(ls "$dir"/*.deb | grep -vc dbgsym) packages built, lintian clean"
}

# The programs a set of .deb files installs into bin/.
programs_of() { for deb in "$@"; do dpkg-deb -c "$deb" | awk '{print $6}' | sed -n 's|^\./usr/bin/||p'; done; }

check_native() {
  local dir=$root/build-deb/$native debs program name
  build_packages "$native"
  mapfile -t debs < <(ls "$dir"/*_"$native".deb | grep -v dbgsym)
  if [ "$(id -u)" -ne 0 ]; then
    echo "deb-check: $native: not root, so the packages are built and checked but not installed"
    return
  fi
  mapfile -t installed < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)
  apt-get install -y -q "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
  echo "deb-check: $native: apt-get installed ${installed[*]}"

  cd /
  for program in $(programs_of "${debs[@]}"); do
    "$program" --help >"$work/help.out" 2>&1 && [ -s "$work/help.out" ] || { cat "$work/help.out"; fail "$program --help failed"; }
    [ -n "${RUN[$program]+x}" ] || fail "$program is installed but tools/deb-check.sh does not know how to run it"
    # shellcheck disable=SC2086  # the table's commands are split on purpose
    env "${emulator_env[@]}" ${RUN[$program]} >"$work/run.out" 2>&1 || { cat "$work/run.out"; fail "'${RUN[$program]}' failed"; }
  done
  [ -s "$work/panel.bin" ] || fail "lcd2inch-mkpanel wrote no firmware file"
  if ls /etc/systemd/system/*.wants/lcd2inch-* >/dev/null 2>&1; then fail "installing enabled a unit"; fi
  echo "deb-check: $native: every installed program ran from / (--help, then on the emulated Pi); no unit enabled"

  # Programs of one's own against the installed development package, from the system's paths.
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Werror "$root/examples/package/c/hello.c" -o "$work/hello-c" \
    $(pkg-config --cflags --libs lcd2inch-paint lcd2inch-emulated) || fail "hello.c did not build with pkg-config"
  cmake -S "$root/examples/package/cpp" -B "$work/cpp" >"$work/cpp.log" &&
    cmake --build "$work/cpp" >>"$work/cpp.log" || { cat "$work/cpp.log"; fail "hello.cpp did not build with the CMake package"; }
  for name in hello-c cpp/hello; do
    env "${emulator_env[@]}" "$work/$name" /usr/share/lcd2inch/pic/LCD_2inch.bmp >"$work/run.out" 2>&1 ||
      { cat "$work/run.out"; fail "$name failed on the emulated Pi"; }
  done
  echo "deb-check: $native: a C program (pkg-config) and a C++ one (CMake) built against liblcd2inch-dev and ran"
  env "${emulator_env[@]}" /usr/bin/python3 -c '
import lcd2inch
with lcd2inch.Display(backend="emulated") as display:
    canvas = display.canvas()
    canvas.draw_text(10, 10, "Hello, panel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
    display.show(canvas)
' >"$work/python.out" 2>&1 || { cat "$work/python.out"; fail "the installed Python module did not draw on the emulated Pi"; }
  echo "deb-check: $native: the installed Python module imported and drew on the emulated Pi"
  cd "$root"

  apt-get purge -y -q "${installed[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
  installed=()
  local left
  left=$( (dpkg -l 'lcd2inch*' 'liblcd2inch*' 2>/dev/null | grep -E '^(ii|rc)' || true;
           find /usr /lib /etc /var/lib/systemd -name '*lcd2inch*' 2>/dev/null) | head -n 20)
  [ -z "$left" ] || fail "after apt-get purge these are left: $left"
  echo "deb-check: $native: apt-get purge left nothing of ours"
}

declare -A MACHINE=([arm64]=AArch64 [armhf]=ARM)
declare -A QEMU=([arm64]="qemu-aarch64 -L / -cpu cortex-a53" [armhf]="qemu-arm -L / -cpu cortex-a7")
declare -A TRIPLET=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)

check_cross() {
  local arch=$1 dir=$root/build-deb/$1 debs deb program machine tree=$work/$1
  build_packages "$arch"
  mapfile -t debs < <(ls "$dir"/*_"$arch".deb | grep -v dbgsym)
  for deb in "${debs[@]}"; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for $arch"
    dpkg-deb -x "$deb" "$tree"
  done
  for package in lcd2inch lcd2inch-bcm2835 lcd2inch-emulator liblcd2inch0 liblcd2inch-emulated0 liblcd2inch-dev; do
    [ -e "$dir/${package}_$(dpkg-parsechangelog -l debian/changelog -S Version)_$arch.deb" ] || fail "$arch: no package $package"
  done
  for f in usr/lib/lcd2inch/lcd_demo usr/lib/lcd2inch/pic/LCD_2inch.bmp lib/systemd/system/lcd2inch-sysmon.service \
           usr/lib/"${TRIPLET[$arch]}"/liblcd2inch-bcm2835.so.0 usr/lib/"${TRIPLET[$arch]}"/liblcd2inch-kernel.so.0; do
    [ -e "$tree/$f" ] || fail "$arch: the packages do not install $f"
  done
  for program in $(programs_of "${debs[@]}") ../lib/lcd2inch/lcd_demo; do
    machine=$(readelf -h "$tree/usr/bin/$program" 2>/dev/null | sed -n 's/^ *Machine: *//p' || true)
    [ "$program" = lcd2inch-emulate ] || [ "$machine" = "${MACHINE[$arch]}" ] ||
      fail "$arch: $program is built for '$machine', not ${MACHINE[$arch]}"
  done
  # The dependencies resolve against this machine's $arch run-time (multiarch), as on a Pi's.
  dpkg --dry-run -i "${debs[@]}" >"$work/dry-run.log" 2>&1 || { cat "$work/dry-run.log"; fail "$arch: dpkg --dry-run -i failed"; }

  # The programs on the emulated Pi under qemu, the kernel's devices through the front.
  local front=$tree/usr/lib/${TRIPLET[$arch]}/lcd2inch/libkernel_emu.so
  cd /
  for program in $(programs_of "${debs[@]}"); do
    [ "$program" != lcd2inch-emulate ] || continue
    [ -z "${NEVER_RUN[$program]+x}" ] || continue
    # shellcheck disable=SC2086
    ${QEMU[$arch]} "$tree/usr/bin/$program" --help >"$work/help.out" 2>&1 || { cat "$work/help.out"; fail "$arch: $program --help failed"; }
    [ -n "${RUN[$program]+x}" ] || fail "$program is installed but tools/deb-check.sh does not know how to run it"
    local run=${RUN[$program]} preload=()
    case "$run" in lcd2inch-emulate\ *) run=${run#lcd2inch-emulate }; preload=(-E "LD_PRELOAD=$front") ;; esac
    # shellcheck disable=SC2086
    env "${emulator_env[@]}" ${QEMU[$arch]} "${preload[@]}" "$tree/usr/bin/${run%% *}" ${run#"${run%% *}"} \
      >"$work/run.out" 2>&1 || { cat "$work/run.out"; fail "$arch: '$run' failed under qemu"; }
  done
  cd "$root"
  echo "deb-check: $arch: every package for $arch, its programs $arch code, its dependencies resolved (dpkg --dry-run)," \
    "its programs run under qemu on the emulated Pi"
}

for t in "${targets[@]}"; do
  case "$t" in
    native) check_native ;;
    *) check_cross "$t" ;;
  esac
done
