#!/usr/bin/env bash
# Installs the Debian packages a job of this project needs.
#   tools/setup.sh [build] [test] [release] [fuzz] [valgrind] [deb] [window] [cross] [generate]
#                  [screenshot] [peer] [python]
# (window: SDL2, for the emulator's live window, which the build leaves out without it;
# screenshot: an X server and a window manager, for the README's picture of that window)
# As root it runs apt-get; otherwise it prints the one apt-get line to run and fails if
# anything is missing.
set -euo pipefail

declare -A GROUP=(
  [build]="build-essential ccache cmake pkg-config libbcm2835-dev libpng-dev zlib1g-dev libinih-dev libcli11-dev libspng-dev libjpeg62-turbo-dev libgif-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core"
  [test]="libgtest-dev libgmock-dev gpiod python3-pil python3-numpy python3-spidev fonts-noto-core"
  [release]="clang libbenchmark-dev libgtest-dev libgmock-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [valgrind]="valgrind"
  [deb]="debhelper dpkg-dev lintian"
  [window]="libsdl2-dev"
  [cross]="crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user libbcm2835-dev:arm64 libbcm2835-dev:armhf libgtest-dev:arm64 libgtest-dev:armhf libgmock-dev:arm64 libgmock-dev:armhf libpng-dev:arm64 libpng-dev:armhf zlib1g-dev:arm64 zlib1g-dev:armhf libinih-dev:arm64 libinih-dev:armhf libstdc++6:arm64 libstdc++6:armhf libspng-dev:arm64 libspng-dev:armhf libjpeg62-turbo-dev:arm64 libjpeg62-turbo-dev:armhf libgif-dev:arm64 libgif-dev:armhf libfreetype-dev:arm64 libfreetype-dev:armhf libharfbuzz-dev:arm64 libharfbuzz-dev:armhf libfontconfig-dev:arm64 libfontconfig-dev:armhf"
  [generate]="libfreetype-dev libpng-dev python3 xfonts-base fonts-dejavu-core fonts-noto-cjk"
  [screenshot]="xvfb x11-apps x11-utils netpbm openbox"
  [peer]="python3-pil python3-numpy python3-spidev libbenchmark-dev fonts-dejavu-core fonts-noto-cjk"
  [python]="python3-dev pybind11-dev python3-pytest python3-pil python3-numpy python3-spidev"
)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)

wanted=()
need_arm64=0; need_armhf=0
for g in "${groups[@]}"; do
  [ -n "${GROUP[$g]+x}" ] || { echo "setup: unknown group '$g'" >&2; exit 2; }
  for p in ${GROUP[$g]}; do
    wanted+=("$p")
    case "$p" in *:arm64) need_arm64=1 ;; *:armhf) need_armhf=1 ;; esac
  done
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run this once, then try again:" >&2
  extra=""
  [ $need_arm64 -eq 1 ] && extra+="dpkg --add-architecture arm64 && "
  [ $need_armhf -eq 1 ] && extra+="dpkg --add-architecture armhf && "
  echo "  sudo sh -c '${extra}apt-get update && apt-get install -y ${missing[*]}'" >&2
  exit 1
fi

[ $need_arm64 -eq 1 ] && dpkg --add-architecture arm64
[ $need_armhf -eq 1 ] && dpkg --add-architecture armhf
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
