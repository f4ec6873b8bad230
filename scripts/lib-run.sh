# Shared rules of the scripts that start a program (sourced, not run):
# the build folder of the programs, the check for a graphical session, and
# the build of one target there.
#
#   . "$(dirname "$0")/lib-run.sh"
#   run_build <target>
#   run_require_display "$(basename "$0")"
#   exec "$(run_build_dir)/<folder>/<program>"

run_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The programs' build folder (no sanitizers, debug information kept).
run_build_dir() {
  echo "${VELTRANA_RUN_BUILD_DIR:-$run_root/build/run}"
}

# Ends the script (exit code 2) when there is no graphical session to show a
# window in. An explicit QT_QPA_PLATFORM (for example offscreen) counts as one.
run_require_display() {
  local who="$1"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "$who: the program needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
      "start it from a desktop session, or under xvfb-run" >&2
    exit 2
  fi
}

# Runs the set-up, configures the build folder once and builds the targets.
run_build() {
  "$run_root/scripts/setup"
  local build
  build="$(run_build_dir)"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$run_root" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
  fi
  cmake --build "$build" -j "$(nproc)" --target "$@"
}
