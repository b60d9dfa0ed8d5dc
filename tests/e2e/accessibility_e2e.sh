#!/usr/bin/env bash
# A screen reader's view of the window, end to end: the executable under
# Xvfb in a private D-Bus session with Qt's accessibility bridge on, read and
# driven over AT-SPI by accessibility_e2e.py as a screen reader would.
#
# usage: accessibility_e2e.sh PATH-TO-HANHEX
set -euo pipefail
app=${1:?usage: accessibility_e2e.sh PATH-TO-HANHEX}
# pyatspi is Debian's, for Debian's own Python.
python=/usr/bin/python3
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
require_tools Xvfb dbus-run-session "$python"
"$python" -c 'import pyatspi' 2>/dev/null || { echo "e2e: python3-pyatspi is missing (run scripts/setup)" >&2; exit 1; }

# The session bus on which the accessibility bus is found, made here once.
in_own_dbus_session "$0" "$@"

work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
private_runtime_dir

start_xvfb

# Qt turns its bridge on only when a screen reader is known to run, unless told.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL=C.UTF-8 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
if ! timeout 60 "$python" "$(dirname "$0")/accessibility_e2e.py"; then
  echo "e2e: the program said:" >&2
  cat "$work/app.log" >&2
  exit 1
fi
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
