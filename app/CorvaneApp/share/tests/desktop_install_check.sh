#!/bin/sh
# Installs the build tree into a temporary prefix and checks what the desktop sees of it: the launcher
# entry and the metainfo pass their validators, the icon is in the hicolor theme (scalable, and a PNG
# at each usual size), and the installed Corvane reads the band plan from the prefix's share/corvane
# (a copy without share/ does not).
# Usage: desktop_install_check.sh <build dir>
set -eu
build=$1
T=$(mktemp -d /tmp/corvane-install.XXXXXX)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$T/p" >"$T/install.log" 2>&1 || { cat "$T/install.log" >&2; fail "cmake --install failed"; }
for f in bin/Corvane bin/corv share/corvane/bands.json lib/systemd/user/com.quenlo.daemon.service \
         share/applications/com.quenlo.Corvane.desktop share/metainfo/com.quenlo.Corvane.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.quenlo.Corvane.svg; do
    [ -e "$T/p/$f" ] || fail "$f is not installed"
done
# The daemon's unit names the programs of the prefix it was installed to, readable by every user.
unit="$T/p/lib/systemd/user/com.quenlo.daemon.service"
grep -qxF "ExecStart=\"$T/p/bin/corvaned\" \"--corv\" \"$T/p/bin/corv\"" "$unit" || fail "the unit does not start $T/p/bin/corvaned: $(cat "$unit")"
[ "$(stat -c %a "$unit")" = 644 ] || fail "the unit's mode is $(stat -c %a "$unit")"

# The PNG sizes painted at build time: each a PNG of its own size (IHDR width and height, big-endian).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}
for n in 16 24 32 48 64 128 256 512; do
    png="$T/p/share/icons/hicolor/${n}x$n/apps/com.quenlo.Corvane.png"
    [ -e "$png" ] || fail "the ${n}x$n icon is not installed"
    [ "$(od -An -c -j1 -N3 "$png" | tr -d ' ')" = PNG ] || fail "the ${n}x$n icon is not a PNG"
    size=$(png_size "$png")
    [ "$size" = "${n}x$n" ] || fail "the ${n}x$n icon is $size"
done

if command -v desktop-file-validate >/dev/null 2>&1; then
    out=$(desktop-file-validate "$T/p/share/applications/com.quenlo.Corvane.desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate said: $out"
else
    echo "desktop-file-validate is not installed: not checked"
fi
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$T/p/share/metainfo/com.quenlo.Corvane.metainfo.xml" >"$T/as.log" 2>&1 ||
        { cat "$T/as.log" >&2; fail "appstreamcli validate failed"; }
else
    echo "appstreamcli is not installed: not checked"
fi

# Runs one Corvane until its first log lines are written, then ends it; prints the log.
run() {
    exe=$1 log=$2
    mkdir -p "$T/empty" "$T/home"
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$T/home" XDG_DATA_DIRS="$T/empty" \
        XDG_STATE_HOME="$T/home/state" XDG_CONFIG_HOME="$T/home/config" CORVANE_APP_LOG="$log" \
        CORVANE_SOCKET="$T/no.sock" DBUS_SESSION_BUS_ADDRESS="unix:path=$T/no-bus" \
        "$exe" >"$log.out" 2>&1 &
    pid=$!
    pids="$pids $pid"
    # The updater's line is written when the app is made, after the band plan was read.
    i=0
    until grep -q 'updates: updater not started' "$log" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || { cat "$log.out" >&2; fail "$exe ended before it logged"; }
        i=$((i + 1)); [ $i -lt 1200 ] || fail "$exe wrote no log line"
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

run "$T/p/bin/Corvane" "$T/installed.log"
if grep -q 'band plan not read' "$T/installed.log"; then
    cat "$T/installed.log" >&2
    fail "the installed Corvane did not read share/corvane/bands.json"
fi

# The same programs without share/: the app says where it looked.
mkdir -p "$T/q"
cp -a "$T/p/bin" "$T/q/"
[ -d "$T/p/lib" ] && cp -a "$T/p/lib" "$T/q/"
run "$T/q/bin/Corvane" "$T/bare.log"
grep -q "band plan not read: bands.json is not installed beside $T/q/bin/Corvane" "$T/bare.log" ||
    { cat "$T/bare.log" >&2; fail "a Corvane without share/ did not say it found no band plan"; }
echo "desktop install: ok"
