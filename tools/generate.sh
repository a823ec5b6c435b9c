#!/usr/bin/env bash
# Regenerates committed data from the generators (preset tools, in build-tools/), or the
# programs' reference frames from a fresh run on the emulated Pi (preset test, build/).
#   tools/generate.sh [--check] WHAT...   WHAT: fonts, image, picture, references, readme-images,
#                                               profile-images, show-images, window-picture, all
#     fonts           fonts/font*.cpp and fonts/contact-sheet.png          (tools/fontgen)
#     image           app/image.cpp, the built-in 100 x 100 picture        (tools/imagegen)
#     picture         pic/LCD_2inch.bmp, the demonstration's picture file  (tools/picgen)
#     references      tests/{demo,sysmon}/reference/*.png, then readme-images
#     readme-images   docs/frame-1.png and docs/frame-2.png: the demonstration's frames as the
#                     emulator saves them turned to landscape                (tools/readme)
#     profile-images  docs/profiles/*.png: a test card on each built-in panel profile's glass
#                     as the emulator shows it                               (tools/readme)
#     show-images     docs/show-{photo,text,gif}.png: lcd2inch-show on the emulated Pi, from
#                     pictures the script generates (build/)   (tools/readme/show_pictures.sh)
#     window-picture  docs/window.png, the live window under Xvfb (not part of all: a
#                     screenshot needs an X server and a window manager)    (tools/readme)
# Review the change with git diff before committing it. --check fails when anything generated
# differs from what is committed (CI: the generators still make exactly the committed data).
# LCD_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

check=0
[ "${1:-}" = --check ] && { check=1; shift; }
[ $# -gt 0 ] || { sed -n '2,21s/^# \{0,1\}//p' "$0" >&2; exit 2; }
declare -A TARGET=([fonts]=generate-fonts [image]=generate-image [picture]=generate-picture
                   [readme-images]=generate-readme-images [profile-images]=generate-profile-images)
wanted=()
for what in "$@"; do
  case "$what" in
    all) wanted+=(fonts image picture references profile-images show-images) ;;
    fonts|image|picture|references|readme-images|profile-images|show-images|window-picture) wanted+=("$what") ;;
    *) echo "generate: unknown data '$what' (fonts, image, picture, references, readme-images," \
            "profile-images, show-images, window-picture, all)" >&2
       exit 2 ;;
  esac
done

for what in "${wanted[@]}"; do
  if [ "$what" = window-picture ]; then
    tools/setup.sh build window screenshot
    preset_build tools --target lcd_demo_emu
    tools/readme/window_picture.sh build-tools/bin/lcd_demo_emu docs/window.png
    continue
  fi
  if [ "$what" = show-images ]; then
    tools/setup.sh build test
    preset_build test --target lcd2inch-show-emu lcd2inch-show kernel_emu
    tools/readme/show_pictures.sh build/bin
    continue
  fi
  if [ "$what" = references ]; then
    tools/setup.sh build test
    preset_build test --target demo_test lcd_demo_emu sysmon_test
    LCD_UPDATE_REFERENCES=1 build/bin/demo_test --gtest_brief=1
    LCD_UPDATE_REFERENCES=1 build/bin/sysmon_test --gtest_brief=1
    what=readme-images
  fi
  tools/setup.sh build generate
  preset_build tools --target "${TARGET[$what]}"
done
generated=(fonts app/image.cpp pic tests/demo/reference tests/sysmon/reference docs)
git status --short -- "${generated[@]}"
if [ $check -eq 1 ] && [ -n "$(git status --porcelain -- "${generated[@]}")" ]; then
  echo "generate: the generators no longer make the committed data (above)" >&2
  exit 1
fi
