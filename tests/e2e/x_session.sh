# What the end-to-end tests share, sourced by them: the tools they need, a
# D-Bus session of their own, a private Xvfb, and the text of the focused box
# read back through the clipboard.

# The tests type, copy and compare Chinese text: xdotool, xclip and Python
# read their arguments and streams in the locale, so they get a UTF-8 one of
# the tests' own, whatever the caller's is (POSIX, GBK).
export LC_ALL=C.UTF-8
unset LANGUAGE

# require_tools TOOL...: fails the test, naming the first that is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (run scripts/setup)" >&2; exit 1; }
  done
}

# in_own_dbus_session "$0" "$@": runs the calling script again, once, in a
# D-Bus session made for it, on which its programs meet.
in_own_dbus_session() {
  if [ -z "${HANHEX_E2E_IN_DBUS:-}" ]; then
    HANHEX_E2E_IN_DBUS=1 exec dbus-run-session -- "$@"
  fi
}

# Starts a D-Bus session bus for the test, exports its address and sets
# dbus_pid; logs go to $work/dbus.log. Unlike in_own_dbus_session the bus is
# the script's own child, not its parent: the caller's cleanup kills it, so
# that a signal to the script ends the bus too and none is left behind.
start_dbus_session() {
  local addressfd address
  # dbus-daemon writes its address to the pipe once it listens.
  exec {addressfd}<> <(:)
  dbus-daemon --session --nofork --nopidfile --print-address="$addressfd" >"$work/dbus.log" 2>&1 &
  dbus_pid=$!
  read -r -t 10 -u "$addressfd" address || { echo "e2e: dbus-daemon did not start" >&2; cat "$work/dbus.log" >&2; exit 1; }
  exec {addressfd}<&-
  export DBUS_SESSION_BUS_ADDRESS=$address
}

# Exports XDG_RUNTIME_DIR as a private folder under $work, as a desktop
# session has one: the D-Bus and input-method sockets go there.
private_runtime_dir() {
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts Xvfb on a free display, exports DISPLAY and sets xvfb_pid; logs go
# to $work/xvfb.log. The caller's cleanup kills it.
start_xvfb() {
  local number displayfd
  # Xvfb picks a free display and writes its number to the pipe.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 -u "$displayfd" number || { echo "e2e: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$number"
}

# Waits until the clipboard holds what Ctrl+C on the focused box copied and
# writes it to stdout. The xclip that empties the clipboard stays behind to
# serve it until the box takes it over, which an empty selection never does:
# its output goes to /dev/null, not into the caller's $(...), which would wait
# for it forever. TRIES (default 50) times 0.1 s is how long it waits.
read_result() {
  local tries=${1:-50} text=""
  printf '' | xclip -selection clipboard >/dev/null 2>&1
  xdotool key --delay 50 ctrl+c
  for _ in $(seq "$tries"); do
    text=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ -n "$text" ] && break
    sleep 0.1
  done
  printf '%s' "$text"
}

# write_document FILE BYTES: a whole document of about BYTES bytes, Chinese
# prose with ASCII and no line breaks, the same each run. It is UTF-8, as the
# tests' own text and what the clipboard gives back in their locale.
write_document() {
  python3 - "$2" >"$1" <<'PY'
import random, sys
size = int(sys.argv[1])
rng = random.Random(10)
words = ["中文", "转换", "文本", "编码", "字符", "汉字", "Unicode", "，", "。", "的", "是", "在", " 2026 "]
out, n = [], 0
while n < size:
    w = rng.choice(words)
    out.append(w)
    n += len(w.encode("utf-8"))
sys.stdout.buffer.write("".join(out).encode("utf-8"))
PY
}

# expect_whole_result WHAT EXPECTED-FILE: copies the focused box's selected
# text, a whole document, to $work/got.txt until it is what EXPECTED-FILE
# holds, for up to two minutes (the box may still be taking in what was
# pasted or typed), or fails the test with the sizes and ends of both.
expect_whole_result() {
  local got="$work/got.txt" deadline=$((SECONDS + 120)) got_bytes=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    xdotool key --delay 50 ctrl+c
    for _ in $(seq 100); do
      xclip -o -selection clipboard >"$got" 2>/dev/null || true
      [ -s "$got" ] && break
      sleep 0.1
    done
    got_bytes=$(stat -c %s "$got")
    cmp -s "$got" "$2" && break
    sleep 1
  done
  if ! cmp -s "$got" "$2"; then
    echo "e2e: $1: expected $(stat -c %s "$2") bytes ending '$(tail -c 24 "$2")'," \
      "got $got_bytes ending '$(tail -c 24 "$got")'" >&2
    exit 1
  fi
  echo "e2e: $1: $got_bytes bytes ending '$(tail -c 24 "$got")'"
}

# expect WHAT EXPECTED ACTUAL: fails the test unless they are equal.
expect() {
  if [ "$2" != "$3" ]; then
    echo "e2e: $1: expected '$2', got '$3'" >&2
    exit 1
  fi
  echo "e2e: $1: $3"
}
