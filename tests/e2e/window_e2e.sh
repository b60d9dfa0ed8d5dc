#!/usr/bin/env bash
# End to end in a real X server: the executable's window under Xvfb, driven
# from the keyboard with xdotool, its result read back through the clipboard.
#
# usage: window_e2e.sh PATH-TO-HANHEX
set -euo pipefail
app=${1:?usage: window_e2e.sh PATH-TO-HANHEX}
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
require_tools Xvfb xdotool xclip

work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb

LC_ALL=C.UTF-8 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '中文和Unicode转换' | head -n 1)
[ -n "$window" ] || { echo "e2e: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# Focus starts in the input box. xdotool types a character that the keymap
# lacks by remapping a spare key for it, which a loaded machine can outrun:
# what arrived is read back, and typed again (slower) if it is not all there.
for delay in 50 150 400; do
  xdotool type --delay "$delay" '中文'
  xdotool key --delay 50 ctrl+a
  typed=$(read_result)
  [ "$typed" = '中文' ] && break
  echo "e2e: typing gave '$typed'; typing again" >&2
  xdotool key --delay 50 ctrl+a BackSpace
done
expect "typed into the input box" '中文' "$typed"
# Tab goes to the result box, then to "Unicode转中文", then to
# "中文转Unicode", which Return presses.
xdotool key --delay 50 Tab Tab Tab Return
# Back two steps to the result box, whose text is then selected.
xdotool key --delay 50 shift+Tab shift+Tab
expect "中文转Unicode" 4E2D6587 "$(read_result)"

# The notation into the input box (entering it selects its text, which the
# paste replaces), then "Unicode转中文".
xdotool key --delay 50 shift+Tab ctrl+v Tab Tab Return
xdotool key --delay 50 shift+Tab
expect "Unicode转中文" '中文' "$(read_result)"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
