#!/usr/bin/env bash
# scripts/test-summary over made-up logs of ctest and of the smoke run: a
# skipped test is counted apart from the passed ones and named.
#
#   tests/scripts/test-summary.sh <source folder>
set -euo pipefail
summary="$(cd "${1:?source folder}" && pwd)/scripts/test-summary"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

cat >"$work/unit-clean.log" <<'LOG'
Test project /b/test
    Start 1: Suite.One
1/3 Test #1: Suite.One ........................   Passed    0.10 sec
2/3 Test #2: Suite.Two ........................   Passed    0.10 sec
3/3 Test #3: Suite.Three ......................   Passed    0.10 sec

100% tests passed, 0 tests failed out of 3

Total Test time (real) =   0.30 sec
LOG
cat >"$work/unit-skips.log" <<'LOG'
Test project /b/test
1/5 Test #1: Suite.One ........................   Passed    0.10 sec
2/5 Test #4: ProgramSmoke.RunsInAFreshNetworkNamespaceAndEndsOnSigterm ***Skipped   0.02 sec
3/5 Test #2: Suite.Two ........................   Passed    0.10 sec
4/5 Test #5: Suite.Old ........................***Not Run (Disabled)   0.00 sec
5/5 Test #3: Param/Suite.Case/a b .............***Skipped   0.10 sec

100% tests passed, 0 tests failed out of 4

Total Test time (real) =   0.30 sec

The following tests did not run:
	  3 - Param/Suite.Case/a b (Skipped)
	  4 - ProgramSmoke.RunsInAFreshNetworkNamespaceAndEndsOnSigterm (Skipped)
	  5 - Suite.Old (Disabled)
LOG
cat >"$work/unit-failed.log" <<'LOG'
1/3 Test #1: Suite.One ........................   Passed    0.10 sec
2/3 Test #2: Suite.Two ........................***Failed    0.10 sec
3/3 Test #3: Suite.Gone .......................***Not Run   0.00 sec

33% tests passed, 2 tests failed out of 3

The following tests FAILED:
	  2 - Suite.Two (Failed)
	  3 - Suite.Gone (Not Run)
LOG
cat >"$work/fuzz.log" <<'LOG'
1/2 Test #1: fuzz_a ...........................   Passed    5.10 sec
2/2 Test #2: fuzz_b ...........................   Passed    5.10 sec

100% tests passed, 0 tests failed out of 2
LOG
printf 'smoke: a new database is made and the main window appears\nsmoke: passed\n' >"$work/smoke-passed.log"
printf 'smoke: skipped, no network namespace can be made here\n' >"$work/smoke-skipped.log"
printf 'cmake: error\n' >"$work/no-result.log"

# case | logs | exit code | output
cases=(
  "all passed|unit-clean fuzz smoke-passed|0|all: 6 passed, 0 failed, 0 skipped"
  "skips named and not passed|unit-skips fuzz|0|skipped: Param/Suite.Case/a b
skipped: ProgramSmoke.RunsInAFreshNetworkNamespaceAndEndsOnSigterm
skipped: Suite.Old
all: 4 passed, 0 failed, 3 skipped"
  "smoke skipped|unit-clean smoke-skipped|0|skipped: smoke (tests/smoke/veltrana-tool.sh)
all: 3 passed, 0 failed, 1 skipped"
  "failures|unit-failed fuzz|1|all: 3 passed, 2 failed, 0 skipped"
  "a log without a result|unit-clean no-result|1|all: 3 passed, 1 failed, 0 skipped"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' name logs want_code want_output <<<"$c" || true
  want_output="${want_output%$'\n'}"
  files=()
  for l in $logs; do files+=("$work/$l.log"); done
  code=0
  output="$("$summary" "${files[@]}" 2>/dev/null)" || code=$?
  if [ "$code" != "$want_code" ] || [ "$output" != "$want_output" ]; then
    printf 'FAILED: %s: exit code %s, output:\n%s\nexpected exit code %s, output:\n%s\n' \
      "$name" "$code" "$output" "$want_code" "$want_output" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] && echo "passed"
