#!/bin/sh
# One Corvane per session bus: a second launch hands over to the first, says so and exits 0 without
# making a session of its own; one with an instance name of its own (CORVANE_APP_INSTANCE, as the
# demo's app) runs beside the first; with no session bus the app runs alone and says so.
# Usage: single_instance_check.sh <Corvane>; exits 77 (skipped) without dbus-run-session.
set -eu
corvane=$1
command -v dbus-run-session >/dev/null 2>&1 || { echo "dbus-run-session is not installed"; exit 77; }
command -v dbus-send >/dev/null 2>&1 || { echo "dbus-send is not installed"; exit 77; }
T=$(mktemp -d /tmp/corvane-single.XXXXXX)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$T/home"
export QT_QPA_PLATFORM=offscreen HOME="$T/home" XDG_STATE_HOME="$T/home/state" XDG_CONFIG_HOME="$T/home/config"
export CORVANE_SOCKET="$T/no.sock" CORVANE_APP_LOG="$T/app.log" CORVANE="$corvane" T
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- sh -c '
    "$CORVANE" >"$T/first.out" 2>&1 &
    first=$!
    # Until the first holds the name (the check waits for that, not for a time).
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:com.quenlo.Corvane 2>/dev/null | grep -q "boolean true"; do
        kill -0 $first 2>/dev/null || { cat "$T/first.out" >&2; echo "first=ended"; exit 0; }
        i=$((i + 1)); [ $i -lt 1200 ] || { echo "first=never-registered"; exit 0; }
        sleep 0.1
    done
    "$CORVANE" >"$T/second.out" 2>&1
    echo "second=$?"
    kill -0 $first 2>/dev/null && echo "first=running"
    CORVANE_APP_INSTANCE=demo42 CORVANE_APP_LOG="$T/own.log" "$CORVANE" >"$T/own.out" 2>&1 &
    own=$!
    # Running only once it holds its own name and is still there: one line, whatever the outcome.
    ownState=registered
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:com.quenlo.Corvane.demo42 2>/dev/null | grep -q "boolean true"; do
        kill -0 $own 2>/dev/null || { cat "$T/own.out" >&2; ownState=ended; break; }
        i=$((i + 1)); [ $i -lt 1200 ] || { ownState=never-registered; break; }
        sleep 0.1
    done
    if [ $ownState = registered ]; then
        if kill -0 $own 2>/dev/null; then ownState=running; else ownState=ended; fi
    fi
    echo "own=$ownState"
    kill $own 2>/dev/null
    wait $own 2>/dev/null || true
    kill $first
    wait $first 2>/dev/null || true
' >"$T/result" 2>&1
cat "$T/result"
grep -q '^second=0$' "$T/result" || fail "the second launch did not exit 0"
grep -q '^first=running$' "$T/result" || fail "the first did not keep running"
grep -q '^own=running$' "$T/result" || fail "an app with an instance name of its own did not run beside the first"
grep -q 'session: another Corvane holds com.quenlo.Corvane on this session bus' "$T/app.log" ||
    { cat "$T/app.log" >&2; fail "the handover was not logged"; }
n=$(grep -c 'updates: updater not started' "$T/app.log" || true)
[ "$n" = 1 ] || { cat "$T/app.log" >&2; fail "$n apps were made, not one"; }
n=$(grep -c 'start: socket' "$T/app.log" || true)
[ "$n" = 1 ] || { cat "$T/app.log" >&2; fail "$n sessions started, not one"; }

# No session bus at all: the app runs alone and logs why.
rm -f "$T/app.log"
DBUS_SESSION_BUS_ADDRESS="unix:path=$T/no-bus" "$corvane" >"$T/alone.out" 2>&1 &
alone=$!
i=0
until grep -q 'updates: updater not started' "$T/app.log" 2>/dev/null; do
    kill -0 $alone 2>/dev/null || { cat "$T/alone.out" >&2; fail "the app without a bus ended"; }
    i=$((i + 1)); [ $i -lt 1200 ] || fail "the app without a bus wrote no log line"
    sleep 0.1
done
kill $alone
wait $alone 2>/dev/null || true
grep -q 'session: no session bus, so no check for another Corvane' "$T/app.log" ||
    { cat "$T/app.log" >&2; fail "running alone was not logged"; }
echo "single instance: ok"
