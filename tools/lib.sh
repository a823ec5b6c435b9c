# Shared by the scripts in tools/ (sourced, not run).
#
# Parallelism: every build, test run and side-by-side job uses all cores unless LCD_JOBS says
# otherwise.
LCD_JOBS=${LCD_JOBS:-$(nproc)}

# Configures and builds one CMake preset, in the preset's own build folder, so that no script
# can change the configuration another script relies on.
#   preset_build <preset> [cmake --build arguments...]
preset_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$LCD_JOBS" "$@"
}

