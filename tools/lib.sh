# Shared by the scripts in tools/ (sourced, not run).
#
# Parallelism: every build, test run and side-by-side job uses all cores unless LCD_JOBS says
# otherwise.
LCD_JOBS=${LCD_JOBS:-$(nproc)}

# The compiler cache, where it is installed (tools/setup.sh build installs it): CMake takes
# these launcher variables for every build folder configured without a launcher of its own,
# so a folder built again (a fresh clone, another preset with the same flags) costs little.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache}
fi

# Configures and builds one CMake preset, in the preset's own build folder, so that no script
# can change the configuration another script relies on.
#   preset_build <preset> [cmake --build arguments...]
preset_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$LCD_JOBS" "$@"
}

