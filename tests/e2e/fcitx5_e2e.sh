#!/usr/bin/env bash
# Chinese typed through Fcitx 5, the input method most Chinese Linux desktops
# use: a real fcitx5 with its pinyin engine, on a profile made here, in a
# private D-Bus session and a private Xvfb, the program on Fcitx's own Qt
# module. Pinyin committed into the empty input box, at the caret in the
# middle of text already there, and at the end of a whole document, with the
# candidate window under the caret each time; each result read back and
# turned into its notation with the button.
#
# usage: fcitx5_e2e.sh PATH-TO-HANHEX [DOCUMENT-BYTES]   (default 2 MB)
set -euo pipefail
app=${1:?usage: fcitx5_e2e.sh PATH-TO-HANHEX [DOCUMENT-BYTES]}
document_bytes=${2:-2000000}
here=$(dirname "$0")
# shellcheck source=x_session.sh
. "$here/x_session.sh"
# shellcheck source=fcitx5_session.sh
. "$here/fcitx5_session.sh"
require_tools Xvfb xdotool xclip fcitx5 fcitx5-remote gdbus dbus-daemon python3

work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  stop_fcitx5
  [ -n "${dbus_pid:-}" ] && { kill "$dbus_pid" && wait "$dbus_pid"; } 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && { kill "$xvfb_pid" && wait "$xvfb_pid"; } 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped by a signal, the test still ends its daemons and removes $work.
# (CTest's timeout kills the whole process tree itself, daemons with it.)
trap 'exit 1' TERM INT HUP

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
private_runtime_dir
unset WAYLAND_DISPLAY

# The D-Bus session fcitx5 and the program meet on.
start_dbus_session
start_xvfb
start_fcitx5 xcb

QT_IM_MODULE=fcitx QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '中文和Unicode转换' | head -n 1)
[ -n "$window" ] || { echo "e2e: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# geometry WINDOW: its X, Y, width and height on the screen; -1 -1 0 0 for
# a window gone before it could be asked.
geometry() {
  # shellcheck disable=SC2034  # all set by the eval, not all printed
  local X="" Y="" WIDTH="" HEIGHT="" SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null || true)"
  printf '%s %s %s %s\n' "${X:--1}" "${Y:--1}" "${WIDTH:-0}" "${HEIGHT:-0}"
}
read -r win_x win_y win_w win_h < <(geometry "$window")

# candidate_window_x RIGHT-OF: waits (20 s at most) until the candidate
# window is shown below the top of the program's window, within its width,
# and with its left edge right of x RIGHT-OF; prints that edge's x. Fcitx
# places the window under the caret rectangle the box reports, so this is
# where the box says its caret is on the screen.
candidate_window_x() {
  local popup x y
  for _ in $(seq 200); do
    popup=$(xdotool search --onlyvisible --name '^Fcitx5 Input Window$' 2>/dev/null | head -n 1 || true)
    if [ -n "$popup" ]; then
      read -r x y _ < <(geometry "$popup")
      if [ "$y" -gt "$win_y" ] && [ "$y" -lt $((win_y + win_h)) ] && [ "$x" -ge "$win_x" ] \
        && [ "$x" -lt $((win_x + win_w)) ] && [ "$x" -gt "$1" ]; then
        printf '%s' "$x"
        return 0
      fi
    fi
    sleep 0.1
  done
  echo "e2e: no candidate window under the caret (right of x $1) in the window at" \
    "$win_x,$win_y ${win_w}x$win_h; last seen: ${popup:-none} at ${x:-?},${y:-?}" >&2
  exit 1
}

# The notation of a UTF-8 file's text, as the program writes it.
notation_of() {
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], encoding="utf-8").read().encode("utf-16-be").hex().upper())' "$1"
}

# From the input box: Tab to the result box, to "Unicode转中文", to
# "中文转Unicode", which Return presses; then back to the result box, whose
# text is then selected.
press_to_unicode() {
  xdotool key --delay 50 Tab Tab Tab Return shift+Tab shift+Tab
}

# 1. Focus starts in the empty input box. The candidate window shows while
# the pinyin is being typed, and the space commits the first candidate.
pinyin_state on
xdotool type --delay 60 zhongwen
start_x=$(candidate_window_x "$((win_x - 1))")
echo "e2e: the candidate window under the empty box's caret, at x $start_x"
xdotool key --delay 60 space ctrl+a
expect "pinyin into the empty input box" '中文' "$(read_result)"
press_to_unicode
expect "中文转Unicode of it" 4E2D6587 "$(read_result)"

# 2. Back in the input box (entering it selects its text), plain letters at
# the end, then pinyin after the first character: it goes in at the caret,
# not at the end, and the candidate window follows the caret, a character's
# width (more than 4 pixels in any font that shows it) to the right.
xdotool key --delay 50 shift+Tab End
pinyin_state off
xdotool type --delay 60 Unicode
pinyin_state on
xdotool key --delay 50 Home Right
xdotool type --delay 60 hanzi
middle_x=$(candidate_window_x $((start_x + 4)))
echo "e2e: the candidate window under the caret after 中, at x $middle_x"
xdotool key --delay 60 space ctrl+a
expect "pinyin in the middle of the text" '中汉字文Unicode' "$(read_result)"
press_to_unicode
expect "中文转Unicode of it" 4E2D6C495B5765870055006E00690063006F00640065 "$(read_result)"

# 3. A whole document pasted into the input box (which entering it selects
# first), the caret to its end, pinyin there; the box has scrolled to show
# the caret, and the candidate window is under it, far to the right (as far
# as fcitx5 can put it and keep it on the screen).
write_document "$work/document.txt" "$document_bytes"
# xclip serves it from the background until another owner takes over.
xclip -selection clipboard -i "$work/document.txt" >/dev/null 2>&1
xdotool key --delay 50 shift+Tab ctrl+v End
xdotool type --delay 60 zhongwen
end_x=$(candidate_window_x $((middle_x + 4)))
echo "e2e: the candidate window under the caret at the document's end, at x $end_x"
xdotool key --delay 60 space ctrl+a
{ cat "$work/document.txt"; printf '中文'; } >"$work/expected.txt"
expect_whole_result "pinyin at the end of a $document_bytes-byte document" "$work/expected.txt"
press_to_unicode
notation_of "$work/expected.txt" >"$work/expected-notation.txt"
expect_whole_result "中文转Unicode of it" "$work/expected-notation.txt"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
