#!/usr/bin/env bash
# Starts VeltranaTool as an installer does, through scripts/run, in a build
# tree that is already built (scripts/test's): under a virtual X server and
# in a network namespace of its own, so its update check cannot leave the
# machine.
#  1. Without a database beside the program: the build makes one, and the
#     main window appears; SIGTERM closes it as Exit does (exit code 0, the
#     system log beside the program).
#  2. With a damaged database: the program says so on stderr and ends with 1.
#
#   tests/smoke/veltrana-tool.sh <build folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" != "--inside" ]; then
  build="$(cd "${1:?build folder}" && pwd)"
  # A network namespace of its own: as any user through a user namespace,
  # or directly where that is refused but the caller may (root in a chroot).
  isolate=()
  for candidate in "unshare -rn" "unshare -n"; do
    if $candidate true 2>/dev/null; then read -r -a isolate <<<"$candidate"; break; fi
  done
  if [ ${#isolate[@]} -eq 0 ]; then
    echo "smoke: skipped, no network namespace can be made here"
    exit 0
  fi
  # The window must reach the X server, not Qt's offscreen platform.
  unset QT_QPA_PLATFORM
  # No session bus on the virtual server: without an address libdbus tries
  # to start one for Qt's accessibility bridge, and leaks on that failed start.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/session-bus"
  # The X keyboard library's reads that strict string checks report.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$root/tests/support/xserver.supp"
  exec "${isolate[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$build"
fi

build="$2"
folder="$build/workstation"
program="$folder/VeltranaTool"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "smoke: FAILED: $*" >&2
  for f in "$work"/*.err; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# Waits until the process has become the program (scripts/run ends with exec).
wait_for_exec() {
  for _ in $(seq 1 600); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null || true)" = "$(readlink -f "$program")" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "scripts/run ended before starting the program"
    sleep 0.5
  done
  fail "scripts/run did not start the program"
}

# Ends the program with SIGTERM; its exit code in $code.
stop_program() {
  kill -TERM "$pid"
  code=0
  wait "$pid" || code=$?
  pid=""
}

# Lines on stderr that are errors: the sanitizers, exceptions, failures.
errors_in() {
  grep -E -i 'sanitizer|runtime error|exception|error|cannot|failed' "$1" || true
}

echo "smoke: a new database is made and the main window appears"
rm -f "$folder/VeltranaTool.fdb" "$folder/VeltranaTool.log"
VELTRANA_RUN_BUILD_DIR="$build" "$root/scripts/run" >"$work/run.out" 2>"$work/run.err" &
pid=$!
wait_for_exec
[ -f "$folder/VeltranaTool.fdb" ] || fail "no VeltranaTool.fdb beside the program"
shown=""
for _ in $(seq 1 40); do
  if xwininfo -root -tree | grep -q '"Veltrana Tool - ver '; then shown=yes; break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.5
done
[ -n "$shown" ] || fail "no main window within 20 s"
stop_program
[ "$code" = 0 ] || fail "exit code $code after SIGTERM"
# The window closed as on Exit: the system log lies beside the program.
grep -q "^System started " "$folder/VeltranaTool.log" 2>/dev/null || fail "no system log beside the program"
[ -z "$(errors_in "$work/run.err")" ] || fail "errors on stderr"

echo "smoke: a damaged database is reported and the program ends with 1"
head -c 65536 /dev/urandom >"$folder/VeltranaTool.fdb"
"$program" >"$work/damaged.out" 2>"$work/damaged.err" &
pid=$!
said=""
for _ in $(seq 1 20); do
  if grep -q "^The database .* cannot be opened:" "$work/damaged.err"; then said=yes; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
[ -n "$said" ] || fail "no database message on stderr within 10 s"
# The message also waits in a dialog; SIGTERM closes it.
stop_program
[ "$code" = 1 ] || fail "exit code $code, expected 1"
rm -f "$folder/VeltranaTool.fdb"
cmake --build "$build" --target veltrana_tool_files >/dev/null
echo "smoke: passed"
