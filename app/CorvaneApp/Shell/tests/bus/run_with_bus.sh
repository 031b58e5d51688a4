#!/bin/sh
# Runs a test program with Qt's accessibility bridge on: a private session bus, the AT-SPI bus on it
# and a virtual X screen. Exits 77 (skipped) where a tool is missing, unless CI=true.
missing=""
for tool in dbus-run-session dbus-send xvfb-run; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi-bus-launcher"
if [ -n "$missing" ]; then
    echo "missing:$missing"
    [ "$CI" = "true" ] && exit 1
    exit 77
fi
if [ -z "$CORVANE_INSIDE_BUS" ]; then
    CORVANE_INSIDE_BUS=1 exec dbus-run-session -- sh "$0" "$@"
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 &
launcher=$!
up=""
for _ in $(seq 1 100); do
    if dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; then
        up=1
        break
    fi
    sleep 0.1
done
if [ -z "$up" ]; then
    echo "the AT-SPI bus did not come up"
    kill "$launcher"
    exit 1
fi
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 xvfb-run -a -e /dev/stderr -s "-screen 0 1600x1000x24" "$@"
status=$?
kill "$launcher"
exit $status
