#!/usr/bin/env bash
# The program's command line with no display at all: what each call prints
# on stdout and stderr, and its exit status.
#   command_line.sh PROGRAM VERSION
set -uo pipefail
program=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS STDOUT_REGEX STDERR_REGEX [ENV=VALUE ...] -- ARGS...
# The regexes are extended ones matched against the whole output; stderr is
# also held to one line at most.
check() {
  local name=$1 status=$2 out_re=$3 err_re=$4
  shift 4
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE LC_ALL=C.UTF-8 "${envs[@]}" \
    timeout 20 "$program" "$@" >"$work/out" 2>"$work/err" </dev/null || rc=$?
  local out err
  out=$(cat "$work/out") err=$(cat "$work/err")
  local why=()
  [ "$rc" = "$status" ] || why+=("status $rc, not $status")
  [[ "$out" =~ ^${out_re}$ ]] || why+=("stdout does not match /${out_re}/")
  [[ "$err" =~ ^${err_re}$ ]] || why+=("stderr does not match /${err_re}/")
  [ "$(wc -l <"$work/err")" -le 1 ] || why+=("stderr has more than one line")
  if [ ${#why[@]} -eq 0 ]; then
    echo "ok: $name"
  else
    failures=$((failures + 1))
    printf 'FAIL: %s: %s\n  stdout: %s\n  stderr: %s\n' "$name" "$(IFS=';'; echo "${why[*]}")" "$out" "$err"
  fi
}

usage='Usage: [^[:space:]]*hanhex \[options\]'$'\n''.*-h, --help.*-v, --version.*'
no_display='hanhex: no display to open a window on: set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run'

check "--help"                 0 "$usage" ''                                   -- --help
check "-h"                     0 "$usage" ''                                   -- -h
check "--help-all lists Qt's"  0 "$usage"'--platform <platformName\[:options\]>.*--style <style>.*' '' -- --help-all
check "--version"              0 "hanhex ${version//./\\.}" ''                 -- --version
check "-v"                     0 "hanhex ${version//./\\.}" ''                 -- -v
check "an unknown option"      1 '' "hanhex: Unknown option 'bogus'\."         -- --bogus
check "a Qt option passes, an unknown one does not" \
                               1 '' "hanhex: Unknown option 'bogus'\."         -- -platform offscreen --bogus
check "a value left out"       1 '' "hanhex: Missing value after '-platform'\." -- -platform
check "a file name"            1 '' "hanhex: Unexpected argument 'notes\.txt'\." -- notes.txt
check "no display"             1 '' "$no_display"                              --
check "a display that is not there" \
                               1 '' "hanhex: cannot open a window on display ':[0-9]+': .*xvfb-run" DISPLAY=:873 --

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
