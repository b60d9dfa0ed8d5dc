#!/usr/bin/env bash
# Chinese typed through a real input method: IBus with its pinyin engine in
# a private D-Bus session and a private Xvfb. "zhongwen" and a space give 中文
# in the empty input box, whose notation the button then gives; and at the
# end of a box holding a whole document, where nothing of the document may be
# lost on the way.
#
# usage: ibus_e2e.sh PATH-TO-HANHEX [DOCUMENT-BYTES]   (default 2 MB)
set -euo pipefail
app=${1:?usage: ibus_e2e.sh PATH-TO-HANHEX [DOCUMENT-BYTES]}
document_bytes=${2:-2000000}
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
require_tools Xvfb xdotool xclip ibus-daemon ibus dbus-run-session python3

# The D-Bus session the daemon and the program meet on, made here once.
in_own_dbus_session "$0" "$@"

work=$(mktemp -d)
# The daemon and the components it started (the pinyin engine among them,
# which writes its user dictionary under $work as it ends) are all gone
# before $work is: none outlives the test, and none writes into a folder
# being removed.
stop_ibus() {
  [ -n "${ibus_pid:-}" ] || return 0
  local pids alive
  mapfile -t pids < <(pgrep -P "$ibus_pid" || true)
  pids+=("$ibus_pid")
  ibus exit >/dev/null 2>&1 || kill "$ibus_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
  wait "$ibus_pid" 2>/dev/null || true
  ibus_pid=
}
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  stop_ibus
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# IBus and libpinyin keep their settings and user dictionary under HOME; a
# fresh one each run, so that no learnt phrase reorders the candidates.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
private_runtime_dir

start_xvfb

ibus-daemon --replace --xim --panel=disable >"$work/ibus.log" 2>&1 &
ibus_pid=$!
for _ in $(seq 100); do
  ibus engine libpinyin >/dev/null 2>&1 && break
  sleep 0.1
done
expect "IBus engine" libpinyin "$(ibus engine 2>/dev/null || true)"

QT_IM_MODULE=ibus LC_ALL=C.UTF-8 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '中文和Unicode转换' | head -n 1)
[ -n "$window" ] || { echo "e2e: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# Types pinyin and the space that commits the first candidate into the
# focused box. The program's input context may still be connecting to the
# daemon when the window appears: keys typed before it listens go in as plain
# letters. So the box is read back, and emptied and typed into again, until
# it holds what the engine commits (with a deadline).
type_pinyin_into_empty_box() {
  local got=""
  for _ in $(seq 20); do
    xdotool type --delay 60 zhongwen
    xdotool key --delay 60 space ctrl+a
    got=$(read_result)
    [ "$got" = '中文' ] && break
    echo "e2e: typing pinyin gave '$got'; again" >&2
    xdotool key --delay 50 ctrl+a BackSpace
    sleep 0.5
  done
  printf '%s' "$got"
}

# Focus starts in the input box.
expect "pinyin into the empty input box" '中文' "$(type_pinyin_into_empty_box)"
# Tab to the result box, to "Unicode转中文", to "中文转Unicode", which Return
# presses; then back to the result box, whose text is then selected.
xdotool key --delay 50 Tab Tab Tab Return shift+Tab shift+Tab
expect "中文转Unicode" 4E2D6587 "$(read_result)"

# A whole document, pasted into the input box through the clipboard.
write_document "$work/document.txt" "$document_bytes"
# xclip serves it from the background until another owner takes over.
xclip -selection clipboard -i "$work/document.txt" >/dev/null 2>&1
# Back to the input box (entering it selects its text, which the paste
# replaces), the document in, the caret to its end.
xdotool key --delay 50 shift+Tab
xdotool key --delay 50 ctrl+v
xdotool key --delay 50 End
xdotool type --delay 60 zhongwen
xdotool key --delay 60 space
# The box's whole text back through the clipboard: the document, then 中文.
xdotool key --delay 50 ctrl+a
{ cat "$work/document.txt"; printf '中文'; } >"$work/expected.txt"
expect_whole_result "pinyin at the end of a $document_bytes-byte document" "$work/expected.txt"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
