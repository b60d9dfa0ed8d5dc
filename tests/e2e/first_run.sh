#!/usr/bin/env bash
# A new user's first run: scripts/run in a fresh clone of the repository,
# under xvfb-run -a, must open the window, having built the program alone.
#   first_run.sh REPOSITORY
set -euo pipefail
repository=$(cd "$1" && pwd)
work=$(mktemp -d)
run_pid=
cleanup() {
  [ -z "$run_pid" ] || kill -- "-$run_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset LANGUAGE

git clone -q "$repository" "$work/clone with spaces"
cd "$work/clone with spaces"
# xvfb-run starts a display for the command alone; the window is searched
# for on it, by the process that scripts/run becomes (another test's window
# may share a display that two xvfb-runs both took), then the whole group is
# stopped.
setsid xvfb-run -a bash -c '
  scripts/run >"$0/run.log" 2>&1 &
  for _ in $(seq 1200); do
    if xdotool search --pid $! --name "^中文和Unicode转换$" >/dev/null 2>&1; then echo opened >"$0/window"; break; fi
    sleep 0.1
  done
  kill %1 2>/dev/null
  wait' "$work" &
run_pid=$!
wait "$run_pid" || true
run_pid=

if [ ! -s "$work/window" ]; then
  echo "first run: no window within 120 s; scripts/run said:" >&2
  cat "$work/run.log" >&2
  exit 1
fi
built=$(cd build-run && find . -type f -executable -name 'hanhex*' ! -name '*.so' | sort | tr '\n' ' ')
if [ "$built" != "./src/app/hanhex " ]; then
  echo "first run: built more than the program: $built" >&2
  exit 1
fi
echo "first run: the window opened, and only the program was built"
