# Sourced by scripts/test and scripts/screens: both build the one test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) in one folder, so running either after the other rebuilds nothing.

# test_build_configure SOURCE BUILD: sets up the machine and configures BUILD.
test_build_configure() {
  "$1/scripts/setup" --test
  # Clones and worktrees of this repository share the compiler cache (paths are taken relative to the clone).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$1} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  test_build_cmake "$1" "$2"
}

# test_build_cmake SOURCE BUILD: configures BUILD as the test configuration, on a machine already set up
# (bench/build/clean-build times exactly this).
test_build_cmake() {
  # Line tables are all the sanitizers' reports need; full debug info made the build several times larger
  # (a CI machine ran out of disk). CORVALIS_TEST_DEBUG_FLAGS=-g gives a debugger everything back.
  local debug=${CORVALIS_TEST_DEBUG_FLAGS:--g1}
  # clang, which set-up installs for the fuzz targets anyway: it compiles this configuration (the sanitizers'
  # code at -O0, units mostly templates and coroutines) in about half of g++'s processor time. The shipped
  # build stays with the system compiler.
  local cxx
  cxx=$(command -v clang++) || { echo "clang++ is missing: scripts/setup --test installs it." >&2; return 1; }
  # CMake answers a new compiler by dropping its cache and configuring again without the options given
  # here, which would leave a build without sanitizers: a folder set up with another compiler starts over.
  if [ -f "$2/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$2/CMakeCache.txt"; then
    rm -rf "$2/CMakeCache.txt" "$2/CMakeFiles"
  fi
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALIS_SANITIZE=ON -DCORVALIS_WERROR=ON \
    "-DCMAKE_CXX_COMPILER=$cxx" -DCORVALIS_REQUIRE_WIN32_CHECK=ON "-DCMAKE_CXX_FLAGS_DEBUG=$debug" >/dev/null
}

# test_scratch_home: a private home and runtime folder, removed on exit, so nothing run touches the user's own
# settings, keyring or caches; no display.
test_scratch_home() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/xdg XDG_CACHE_HOME=$scratch/cache
  export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data MESA_SHADER_CACHE_DISABLE=true
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY
}
