#!/usr/bin/env bash
# Runs a program on a private Xvfb in a private D-Bus session with Qt's
# accessibility bridge on, so that QAccessible::isActive() holds as it does
# when a screen reader runs; its exit status is the program's.
#
# usage: on_accessibility_bus.sh PROGRAM [ARGUMENT...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: on_accessibility_bus.sh PROGRAM [ARGUMENT...]" >&2; exit 2; }
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
require_tools Xvfb dbus-run-session gdbus
in_own_dbus_session "$0" "$@"

work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
private_runtime_dir
start_xvfb

# What a desktop with a screen reader on says on the session bus; Qt's
# bridge reads it when the program starts.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null

status=0
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" || status=$?
exit "$status"
