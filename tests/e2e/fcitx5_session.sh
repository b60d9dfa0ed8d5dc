# shellcheck shell=bash
# What the tests that type through Fcitx 5 share, sourced after
# x_session.sh: a real fcitx5 with its pinyin engine on a profile made for
# the test, switched on and off for the focused window, and stopped. The
# caller has a D-Bus session of its own, $work, and a HOME (with
# XDG_CONFIG_HOME) under it, fresh each run: fcitx5 keeps its profile,
# settings and what the pinyin engine learns there, so that no user's
# configuration or learnt phrase changes what is typed, and none is left.

# start_fcitx5 DISPLAY-ADDON...: writes the profile and starts fcitx5 with
# only the addons typing pinyin into a Qt window needs: those for the
# display, the D-Bus interface the Qt module and fcitx5-remote talk to, the
# candidate window, and the engines. The rest (the clipboard monitor, which
# would fetch a whole pasted document, the IBus and XIM frontends, tray icon,
# notifications, cloud pinyin: there is no network) would only slow the start
# or reach for what is not there. Sets fcitx_pid; logs go to
# $work/fcitx5.log. The caller's cleanup calls stop_fcitx5.
start_fcitx5() {
  local addons
  addons=$(IFS=,; printf '%s' "$*")
  mkdir -p "$XDG_CONFIG_HOME/fcitx5/conf"
  # One group: the US keyboard while inactive, pinyin once activated.
  cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
EOF
  # Were the cloud pinyin addon there and enabled, this keeps it off too.
  printf 'CloudPinyinEnabled=False\n' >"$XDG_CONFIG_HOME/fcitx5/conf/pinyin.conf"
  fcitx5 --disable=all --enable="$addons,dbus,dbusfrontend,classicui,keyboard,pinyin,punctuation" \
    >"$work/fcitx5.log" 2>&1 &
  fcitx_pid=$!
  # Anything asked of org.fcitx.Fcitx5 before fcitx5 holds the name would
  # have D-Bus start a second one; whether the name has an owner asks only
  # the bus.
  local _
  for _ in $(seq 200); do
    fcitx5_has_bus_name && return 0
    kill -0 "$fcitx_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "e2e: fcitx5 did not start" >&2
  cat "$work/fcitx5.log" >&2
  exit 1
}

fcitx5_has_bus_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.fcitx.Fcitx5 2>/dev/null | grep -q true
}

# Ends fcitx5 and waits for it (ten seconds, then it is killed): it saves
# its state, the pinyin user dictionary among it, under $work as it ends, so
# it is gone before $work is.
stop_fcitx5() {
  [ -n "${fcitx_pid:-}" ] || return 0
  local _
  kill "$fcitx_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$fcitx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$fcitx_pid" 2>/dev/null || true
  wait "$fcitx_pid" 2>/dev/null || true
  fcitx_pid=
}

# pinyin_state on|off: switches the focused window's input context to pinyin
# or back to the plain keyboard, and waits until fcitx5 says it is so (2 is
# active, 1 inactive). The context exists only once the program's Qt module
# has reached fcitx5, which may be after the window appears, so it asks again
# until then (ten seconds at most).
pinyin_state() {
  local option=-o state=2 now="" _
  [ "$1" = off ] && option=-c state=1
  for _ in $(seq 100); do
    fcitx5-remote "$option" 2>/dev/null || true
    now=$(fcitx5-remote 2>/dev/null || true)
    [ "$now" = "$state" ] && return 0
    sleep 0.1
  done
  echo "e2e: fcitx5 did not turn pinyin $1 (state '$now')" >&2
  cat "$work/fcitx5.log" "$work/app.log" >&2
  exit 1
}
