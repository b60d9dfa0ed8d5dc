#!/usr/bin/env bash
# End to end in a real X server: a click inside selected text puts the caret
# where the click was, so that a character typed next goes in there, not at
# the end of the text and not over the selection.
#
# usage: selection_click_e2e.sh PATH-TO-HANHEX
set -euo pipefail
app=${1:?usage: selection_click_e2e.sh PATH-TO-HANHEX}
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

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '中文和Unicode转换' | head -n 1)
[ -n "$window" ] || { echo "e2e: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# Focus starts in 输入. Latin letters only: the keymap has every one, so
# nothing is remapped under the typing, and the text fits in the box.
text=abcdefghijklmnopqrstuvwxyz
xdotool type --delay 50 "$text"
xdotool key --delay 50 ctrl+a
expect "typed into 输入" "$text" "$(read_result)"

# Everything selected (still, from the read), then a click about 60 pixels into the text (输入 stands
# at 55,22 in the window, 21 pixels high), then a character typed.
xdotool mousemove --window "$window" 115 32 click 1
sleep 0.3
xdotool type --delay 50 X
xdotool key --delay 50 ctrl+a
result=$(read_result)
# It went in inside the text, neither over the selection nor at the end.
before=${result%%X*}
expect "the text around the X" "$text" "${result/X/}"
if [ "${#before}" -lt 3 ] || [ "${#before}" -gt 20 ]; then
  echo "e2e: X went in after ${#before} characters, not where the click was: '$result'" >&2
  exit 1
fi
echo "e2e: X went in after ${#before} characters: $result"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
