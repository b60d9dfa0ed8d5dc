#!/usr/bin/env bash
# End to end on Wayland: the executable's window in a headless sway of its
# own, on Qt's wayland platform, typed into with wtype (a virtual keyboard),
# both buttons pressed from the keyboard, the results read back with
# wl-paste and the screen taken with grim; then pinyin typed through a real
# fcitx5, which the program reaches over D-Bus with Fcitx's own Qt module.
#
# usage: wayland_e2e.sh PATH-TO-HANHEX
#
# sway does not run as root, and a root caller's files may lie in folders
# that no one else may enter; so as root the test copies itself and the
# program into a folder of its own and runs from there as nobody.
set -euo pipefail
app=${1:?usage: wayland_e2e.sh PATH-TO-HANHEX}
here=$(dirname "$0")
# shellcheck source=x_session.sh
. "$here/x_session.sh"
# shellcheck source=fcitx5_session.sh
. "$here/fcitx5_session.sh"
require_tools sway swaymsg wtype wl-copy wl-paste grim python3 fcitx5 fcitx5-remote gdbus dbus-daemon

work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  stop_fcitx5
  [ -n "${dbus_pid:-}" ] && { kill "$dbus_pid" && wait "$dbus_pid"; } 2>/dev/null || true
  if [ -n "${sway_pid:-}" ]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A test stopped by CTest's timeout still takes its compositor with it.
trap 'exit 1' TERM INT HUP

if [ "$(id -u)" -eq 0 ]; then
  require_tools runuser
  cp "$0" "$here/x_session.sh" "$here/fcitx5_session.sh" "$work/"
  cp "$app" "$work/hanhex"
  chown -R nobody: "$work"
  status=0
  # From a folder nobody may enter, with nothing of the caller's environment
  # but what the test needs.
  (cd "$work" && runuser -u nobody -- env -i PATH="$PATH" HOME="$work" \
    bash "$work/$(basename "$0")" "$work/hanhex") || status=$?
  exit "$status"
fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
private_runtime_dir
unset DISPLAY WAYLAND_DISPLAY
# The D-Bus session fcitx5 and the program meet on.
start_dbus_session

# One output, no bar, no Xwayland: nothing runs in the session but the program.
cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 800x300
xwayland disable
default_border none
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
# Its sockets, for clients and for swaymsg, appear in the runtime folder.
socket="" ipc=""
for _ in $(seq 100); do
  socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n 1)
  ipc=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n 1)
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$socket" ] && [ -n "$ipc" ] || { echo "e2e: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc

# start_program [ENVIRONMENT...]: the program on Qt's wayland platform; it
# is mapped, and focused, once sway's tree holds its window.
start_program() {
  env QT_QPA_PLATFORM=wayland "$@" "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  local _
  for _ in $(seq 100); do
    swaymsg -t get_tree 2>/dev/null | grep -q '"name": "中文和Unicode转换"' && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "e2e: the window did not appear" >&2
  cat "$work/app.log" >&2
  exit 1
}
start_program

# Each wtype call is a new virtual keyboard, whose first key sway takes
# before it has the keymap unless the call waits first (-s).
keys() {
  wtype -s 300 "$@"
}
# Copies the focused box's selected text and prints what the clipboard got.
read_result() {
  local text=""
  wl-copy --clear
  keys -M ctrl -k c -m ctrl
  for _ in $(seq 50); do
    text=$(wl-paste --no-newline 2>/dev/null || true)
    [ -n "$text" ] && break
    sleep 0.1
  done
  printf '%s' "$text"
}

# Focus starts in the input box.
keys '中文'
keys -M ctrl -k a -m ctrl
expect "typed into the input box" '中文' "$(read_result)"
# Tab goes to the result box, then to "Unicode转中文", then to
# "中文转Unicode", which Return presses; back two steps to the result box,
# whose text is then selected.
keys -k Tab -s 100 -k Tab -s 100 -k Tab -s 100 -k Return
keys -M shift -k Tab -s 100 -k Tab -m shift
expect "中文转Unicode" 4E2D6587 "$(read_result)"

# The notation into the input box (entering it selects its text, which the
# paste replaces), then "Unicode转中文".
keys -M shift -k Tab -m shift -s 100 -M ctrl -k v -m ctrl -s 100 -k Tab -s 100 -k Tab -s 100 -k Return
keys -M shift -k Tab -m shift
expect "Unicode转中文" '中文' "$(read_result)"

# The screen as the compositor shows it: the window drawn, not a blank
# surface (its text and frames give many colours, dark and light).
grim -t ppm "$work/screen.ppm"
python3 - "$work/screen.ppm" <<'PY'
import sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
# P6, width, height, maximum value, one whitespace byte, then the pixels.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:pos + 1 + 3 * width * height]
colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
lightness = [sum(c) for c in colours]
if fields[0] != b"P6" or len(colours) < 16 or min(lightness) > 200 or max(lightness) < 500:
    sys.exit(f"e2e: the screenshot ({width}x{height}) looks blank: {len(colours)} colours")
print(f"e2e: the screenshot ({width}x{height}) shows the window: {len(colours)} colours")
PY

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# Pinyin through Fcitx 5: the program again, its keys now going to fcitx5
# before they reach the box. Focus starts in the empty input box.
start_fcitx5 wayland
start_program QT_IM_MODULE=fcitx
pinyin_state on
# The pinyin and the space that commits it in one wtype call: the virtual
# keyboard that goes away after a call takes the window's focus with it for
# a moment, and the input method drops an uncommitted pinyin on focus out.
keys zhongwen -k space
keys -M ctrl -k a -m ctrl
expect "pinyin through Fcitx 5 into the input box" '中文' "$(read_result)"
keys -k Tab -s 100 -k Tab -s 100 -k Tab -s 100 -k Return
keys -M shift -k Tab -s 100 -k Tab -m shift
expect "中文转Unicode of it" 4E2D6587 "$(read_result)"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "e2e: passed"
