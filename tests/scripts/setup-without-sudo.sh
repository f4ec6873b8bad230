#!/usr/bin/env bash
# scripts/setup as a user who is not root, on a system without sudo: with a
# PATH that holds only stand-ins for id, dpkg-query, apt-get and su (and the
# shell and grep), a missing package stops it with exit code 2, the list of
# what is missing and the one command root must run; apt-get is never called.
#
#   tests/scripts/setup-without-sudo.sh <source folder>
set -euo pipefail
source_dir="$(cd "${1:?source folder}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/out "$work"/err; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

bin="$work/bin"
mkdir "$bin"
ln -s "$(command -v bash)" "$bin/bash"
ln -s "$(command -v grep)" "$bin/grep"
printf '#!%s\necho 1000\n' "$(command -v bash)" >"$bin/id"
# Installed: the packages named in $work/installed, one a line.
cat >"$bin/dpkg-query" <<STUB
#!$(command -v bash)
p="\${*: -1}"
while read -r installed; do
  if [ "\$installed" = "\$p" ]; then printf 'install ok installed'; exit 0; fi
done <"$work/installed"
echo "dpkg-query: no packages found matching \$p" >&2
exit 1
STUB
printf '#!%s\necho "$*" >>"%s/apt-calls"\n' "$(command -v bash)" "$work" >"$bin/apt-get"
printf '#!%s\nprintf "%%s\\n" "$@" >"%s/su-args"\n' "$(command -v bash)" "$work" >"$bin/su"
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get "$bin"/su

packages="$(sed -n '/^PACKAGES=(/,/^)/p' "$source_dir/scripts/setup" | sed '1d;$d' | tr -s ' \n' '\n' | sed '/^$/d')"
[ -n "$packages" ] || fail "no package list in scripts/setup"

# The script where it lies, and a copy in a folder whose name holds a space
# and a quote (the command shown must still name it for root's shell).
odd="$work/a b'c/scripts"
mkdir -p "$odd"
cp "$source_dir/scripts/setup" "$odd/setup"

# case | script | installed packages | exit code | missing packages named
cases=(
  "all present|$source_dir/scripts/setup|all|0|"
  "two missing|$source_dir/scripts/setup|all but xvfb clang|2|clang xvfb"
  "none present|$source_dir/scripts/setup|none|2|$(echo $packages)"
  "odd folder|$odd/setup|all but cmake|2|cmake"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name script installed want_code want_missing <<<"$c"
  echo "case: $name"
  rm -f "$work/apt-calls" "$work/su-args" "$work/out" "$work/err"
  case "$installed" in
    all) printf '%s\n' $packages >"$work/installed" ;;
    none) : >"$work/installed" ;;
    "all but "*) printf '%s\n' $packages | grep -vx -F "$(printf '%s\n' ${installed#all but })" >"$work/installed" ;;
  esac
  code=0
  (cd "$work" && env -i HOME="$work" PATH="$bin" "$script") >"$work/out" 2>"$work/err" || code=$?
  [ "$code" = "$want_code" ] || fail "$name: exit code $code, expected $want_code"
  [ ! -e "$work/apt-calls" ] || fail "$name: apt-get was called: $(cat "$work/apt-calls")"
  if [ "$want_code" = 0 ]; then
    [ "$(cat "$work/out")" = "setup: all packages present" ] || fail "$name: unexpected output"
    continue
  fi
  # Every missing package is named, in the list's order, and nothing else.
  line="$(grep '^setup: missing packages: ' "$work/err")" || fail "$name: no list of missing packages"
  named="$(echo ${line#setup: missing packages: } | tr ' ' '\n' | sort | tr '\n' ' ')"
  expected="$(echo $want_missing | tr ' ' '\n' | sort | tr '\n' ' ')"
  [ "$named" = "$expected" ] || fail "$name: named '$named', expected '$expected'"
  grep -qx 'setup: installing them needs root, and this user is not root and has no sudo.' "$work/err" ||
    fail "$name: no reason given"
  # The command shown, typed into a shell, has root's shell start this very script.
  shown="$(grep '^  su -c ' "$work/err")" || fail "$name: no command for root"
  (cd "$work" && PATH="$bin" eval "${shown# }")
  [ "$(sed -n 1p "$work/su-args")" = "-c" ] || fail "$name: su not given -c"
  eval "set -- $(sed -n 2p "$work/su-args")"
  [ $# = 1 ] && [ "$1" = "$script" ] || fail "$name: root would run '$*', not '$script'"
done
echo "passed"
