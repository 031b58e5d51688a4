"""corv daemon end to end: start, stop and status against corvaned, the pid safety rules, install and
uninstall through a fake systemctl, start and stop beside a unit file no user manager answers for,
and the log reader on a pipe and on a terminal.

Needs the daemon program in CORVANED; exits 77 (skipped) when it is not set.
"""

import concurrent.futures
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

from corvsupport import CORV, Failures

DAEMON = os.environ.get("CORVANED", "")
UNIT = "com.quenlo.daemon.service"

# A systemctl --user stand-in: logs its arguments, answers show from the unit file (or a canned
# answer), and on enable --now / restart runs the unit's ExecStart detached, as the user manager would.
FAKE_SYSTEMCTL = r'''#!/usr/bin/python3
import json, os, shlex, signal, subprocess, sys, time
T = os.environ["FAKE_SYSTEMCTL_DIR"]
args = sys.argv[1:]
with open(os.path.join(T, "systemctl.log"), "a") as log:
    log.write(json.dumps(args) + "\n")
unit = os.path.join(os.environ["XDG_CONFIG_HOME"], "systemd", "user", "com.quenlo.daemon.service")
pidfile = os.path.join(T, "unit.pid")
words = [a for a in args if a not in ("--user", "--no-block")]

def stop():
    try:
        pid = int(open(pidfile).read())
    except (OSError, ValueError):
        return
    os.unlink(pidfile)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(200):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        if open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] == "Z":
            return
        time.sleep(0.05)

def start():
    exec_words, log_path = None, None
    for line in open(unit):
        if line.startswith("ExecStart="):
            # Specifiers everywhere; $$ only in the arguments (the program path is not expanded).
            words = shlex.split(line[len("ExecStart="):])
            exec_words = [words[0].replace("%%", "%")] + [w.replace("%%", "%").replace("$$", "$") for w in words[1:]]
        if line.startswith("StandardOutput=append:"):
            log_path = line[len("StandardOutput=append:"):].rstrip("\n").replace("%%", "%")
    out = open(log_path, "ab")
    p = subprocess.Popen(exec_words, stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
    open(pidfile, "w").write(str(p.pid))

if words[:1] == ["show"]:
    canned = os.path.join(T, "show.txt")
    if os.path.exists(canned):
        sys.stdout.write(open(canned).read())
    elif os.path.exists(unit):
        active = "active" if os.path.exists(pidfile) else "inactive"
        sys.stdout.write("LoadState=loaded\nUnitFileState=enabled\nActiveState=%s\nFragmentPath=%s\n"
                         "ExecStart={ path=/x ; argv[]=/x ; }\n" % (active, unit))
    else:
        sys.stdout.write("LoadState=not-found\nUnitFileState=\nActiveState=inactive\nFragmentPath=\nExecStart=\n")
elif words[:2] == ["enable", "--now"]:
    start()
elif words[:1] == ["restart"]:
    stop()
    start()
elif words[:1] == ["stop"] or words[:2] == ["disable", "--now"]:
    stop()
'''

NO_USER_MANAGER = "#!/bin/sh\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n"


def write_program(path, text):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o755)


class World:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="corv-daemon-", dir="/tmp")
        self.bin = os.path.join(self.dir, "bin")
        self.socket = os.path.join(self.dir, "d", "c.sock")
        self.pidfile = os.path.join(self.dir, "d", "corvaned.pid")
        self.state = os.path.join(self.dir, "state")
        self.config = os.path.join(self.dir, "config")
        self.log = os.path.join(self.state, "Corvane", "corvaned.log")
        self.unit = os.path.join(self.config, "systemd", "user", UNIT)
        for d in ("bin", "home", "share", "state", "config"):
            os.makedirs(os.path.join(self.dir, d), mode=0o700)
        self.wrapper = os.path.join(self.dir, "corvaned")
        write_program(self.wrapper, '#!/bin/sh\nexec "%s" --no-hardware --no-audio "$@"\n' % DAEMON)
        self.no_user_manager()
        self.env = {
            "PATH": self.bin + ":/usr/bin:/bin",
            "HOME": os.path.join(self.dir, "home"),
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.dir, "share"),
            "XDG_STATE_HOME": self.state,
            "CORVANE_SOCKET": self.socket,
            "FAKE_SYSTEMCTL_DIR": self.dir,
            "NO_COLOR": "1",
            "TZ": "UTC",
        }

    def no_user_manager(self):
        write_program(os.path.join(self.bin, "systemctl"), NO_USER_MANAGER)

    def fake_systemctl(self):
        write_program(os.path.join(self.bin, "systemctl"), FAKE_SYSTEMCTL)

    def systemctl_calls(self):
        try:
            with open(os.path.join(self.dir, "systemctl.log")) as log:
                return [json.loads(line) for line in log]
        except OSError:
            return []

    def corv(self, *args, timeout=60):
        return subprocess.run([CORV] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def cleanup(self):
        # Whatever a failed check left running.
        for path in (self.pidfile, os.path.join(self.dir, "unit.pid")):
            try:
                os.kill(int(open(path).read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def alive(p):
    return p.poll() is None


def lifecycle(w, f):
    r = w.corv("daemon", "start", "--bin", w.wrapper)
    m = re.fullmatch(r"started corvaned \(pid (\d+)\); check with: corv daemon status\n", r.stdout)
    f.check(r.returncode == 0 and m is not None, "start: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    if m is None:
        return False
    pid = m.group(1)
    f.check(open(w.pidfile).read() == pid + "\n", "the pidfile holds the pid")
    r = w.corv("daemon", "start", "--bin", w.wrapper)
    f.check(r.returncode == 0 and r.stdout == "already running (pid %s); check with: corv daemon status\n" % pid,
            "start again: %r" % r.stdout)
    r = w.corv("daemon", "status")
    f.check(r.returncode == 0 and r.stdout.startswith("running  ") and ("pid " + pid) in r.stdout,
            "status: %r" % r.stdout)
    r = w.corv("daemon", "status", "--json")
    f.check(r.returncode == 0 and json.loads(r.stdout).get("socketPath") == w.socket, "status --json: %r" % r.stdout)
    r = w.corv("daemon", "stop")
    f.check(r.returncode == 0 and r.stdout == "stopped\n", "stop: %r %r" % (r.stdout, r.stderr))
    r = w.corv("daemon", "status")
    f.check(r.returncode == 3 and r.stdout == "the Corvane daemon is not running (socket %s). Start it with: "
            "corv daemon start\n" % w.socket, "status when stopped: %d %r" % (r.returncode, r.stdout))
    r = w.corv("daemon", "stop")
    f.check(r.returncode == 0 and r.stdout == "not running. Start it with: corv daemon start\n",
            "second stop: %r" % r.stdout)

    stale = socket.socket(socket.AF_UNIX)
    stale.bind(w.socket)
    stale.close()
    r = w.corv("daemon", "stop")
    f.check(r.stdout == "not running; removed the stale socket %s. Start it with: corv daemon start\n" % w.socket
            and not os.path.exists(w.socket), "stale socket: %r" % r.stdout)

    notes = os.path.join(w.dir, "f")
    open(notes, "w").write("keep me")
    r = w.corv("--socket", notes, "daemon", "stop")
    f.check(os.path.exists(notes) and r.stdout == "not running. Start it with: corv daemon start\n",
            "a plain file at --socket stays: %r" % r.stdout)

    failing = os.path.join(w.dir, "failing")
    write_program(failing, "#!/bin/sh\nexit 1\n")
    r = w.corv("daemon", "start", "--bin", failing)
    f.check(r.returncode == 1 and "corvaned exited during startup (exit status 1). Look at its log: corv daemon "
            "logs (%s)" % w.log in r.stderr, "exits at once: %r" % r.stderr)
    silent = os.path.join(w.dir, "silent")
    write_program(silent, "#!/bin/sh\nexec sleep 30\n")
    r = w.corv("daemon", "start", "--bin", silent)
    f.check(r.returncode == 1 and "corvaned did not answer on %s within 5s" % w.socket in r.stderr,
            "never answers: %r" % r.stderr)
    return True


class FakeControl:
    """Control.GetState answering with another process's pid."""

    def __init__(self, path, pid):
        import grpc
        from corvane.v1 import control_pb2, control_pb2_grpc

        class Servicer(control_pb2_grpc.ControlServicer):
            def GetState(self, request, context):
                return control_pb2.GetStateResponse(
                    daemon=control_pb2.DaemonInfo(version="0.1.0", pid=pid, socket_path=path))

        self.server = grpc.server(concurrent.futures.ThreadPoolExecutor(max_workers=4))
        control_pb2_grpc.add_ControlServicer_to_server(Servicer(), self.server)
        self.server.add_insecure_port("unix:" + path)
        self.server.start()

    def stop(self):
        self.server.stop(None)


def pid_safety(w, f):
    sleeper = subprocess.Popen(["sleep", "60"])
    try:
        os.makedirs(os.path.dirname(w.pidfile), mode=0o700, exist_ok=True)
        open(w.pidfile, "w").write("%d\n" % sleeper.pid)
        r = w.corv("daemon", "stop")
        f.check(r.returncode == 0 and "not running" in r.stdout, "pidfile naming sleep: %r" % r.stdout)
        f.check(not os.path.exists(w.pidfile), "the pidfile naming sleep is removed")
        f.check(alive(sleeper), "the sleep lives")

        fake_dir = os.path.join(w.dir, "fake")
        os.makedirs(fake_dir, mode=0o700)
        fake_socket = os.path.join(fake_dir, "c.sock")
        fake = FakeControl(fake_socket, sleeper.pid)
        try:
            r = w.corv("--socket", fake_socket, "daemon", "stop")
            f.check(r.returncode == 1 and ("pid %d" % sleeper.pid) in r.stderr and fake_socket in r.stderr,
                    "a fake naming another pid is refused: %d %r" % (r.returncode, r.stderr))
            f.check(alive(sleeper), "the process the fake named lives")
        finally:
            fake.stop()
    finally:
        sleeper.kill()
        sleeper.wait()


def without_user_manager(w, f):
    """An install where no user manager answers leaves its unit file; start and stop then run the
    daemon directly, as they do with no unit at all."""
    r = w.corv("daemon", "install", "--bin", w.wrapper)
    f.check(r.returncode == 1 and "Failed to connect to bus" in r.stderr and os.path.exists(w.unit),
            "install without a user manager: %d %r" % (r.returncode, r.stderr))
    try:
        r = w.corv("daemon", "start", "--bin", w.wrapper)
        m = re.fullmatch(r"started corvaned \(pid (\d+)\); check with: corv daemon status\n", r.stdout)
        f.check(r.returncode == 0 and m is not None,
                "start beside the unit file: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        if m is None:
            return
        f.check(open(w.pidfile).read() == m.group(1) + "\n", "the pidfile holds the directly started pid")
        r = w.corv("daemon", "status")
        f.check(r.returncode == 0 and ("pid " + m.group(1)) in r.stdout, "status: %r" % r.stdout)
        r = w.corv("daemon", "stop")
        f.check(r.returncode == 0 and r.stdout == "stopped\n", "stop beside the unit file: %r %r" % (r.stdout, r.stderr))
        r = w.corv("daemon", "status")
        f.check(r.returncode == 3, "status after the stop: %d %r" % (r.returncode, r.stdout))
        f.check(not os.path.exists(w.pidfile), "the stop removed the pidfile")
    finally:
        w.corv("daemon", "stop")
        if os.path.exists(w.unit):
            os.unlink(w.unit)


def install(w, f):
    w.fake_systemctl()
    odd = os.path.join(w.dir, "a b%$x")
    os.makedirs(odd)
    odd_bin = os.path.join(odd, "corvaned")
    shutil.copy(w.wrapper, odd_bin)
    r = w.corv("daemon", "install", "--bin", odd_bin)
    lines = r.stdout.splitlines()
    f.check(r.returncode == 0 and lines[:1] == ["installed %s (%s)" % (w.unit, odd_bin)] and len(lines) == 2
            and re.fullmatch(r"started corvaned \(pid \d+\); check with: corv daemon status", lines[1]) is not None,
            "install: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    f.check(os.path.exists(w.unit) and stat.S_IMODE(os.stat(w.unit).st_mode) == 0o644, "the unit is written 0644")
    text = open(w.unit).read() if os.path.exists(w.unit) else ""
    f.check('ExecStart="%s" "--socket" "%s"' % (odd_bin.replace("%", "%%"), w.socket) in text,
            "the unit's ExecStart: %r" % text)
    changes = [c for c in w.systemctl_calls() if "show" not in c]
    f.check(changes == [["--user", "disable", "--now", UNIT], ["--user", "daemon-reload"],
                        ["--user", "enable", "--now", UNIT]], "systemctl saw: %r" % changes)
    analyze = shutil.which("systemd-analyze")
    if analyze and text:
        v = subprocess.run([analyze, "verify", w.unit], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, SYSTEMD_LOG_LEVEL="err"))
        f.check(v.returncode == 0, "systemd-analyze verify: %r %r" % (v.stdout, v.stderr))
    r = w.corv("daemon", "status")
    f.check(r.returncode == 0, "status after install: %r" % r.stdout)
    r = w.corv("daemon", "stop")
    f.check(r.returncode == 0 and r.stdout == "stopped\n", "stop through systemctl: %r %r" % (r.stdout, r.stderr))
    f.check(["--user", "--no-block", "stop", UNIT] in w.systemctl_calls(), "stop went through systemctl")
    r = w.corv("daemon", "uninstall")
    f.check(r.returncode == 0 and r.stdout == "removed %s\n" % w.unit and not os.path.exists(w.unit),
            "uninstall: %r %r" % (r.stdout, r.stderr))

    before = len(w.systemctl_calls())
    r = w.corv("daemon", "uninstall")
    later = [c for c in w.systemctl_calls()[before:] if "show" not in c]
    f.check(r.returncode == 1 and "not installed: %s" % w.unit in r.stderr and later == [],
            "uninstall without a unit: %r %r" % (r.stderr, later))

    canned = os.path.join(w.dir, "show.txt")
    open(canned, "w").write("LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n"
                            "FragmentPath=/usr/lib/systemd/user/%s\n"
                            "ExecStart={ path=/opt/Corvane/bin/corvaned ; argv[]=/opt/Corvane/bin/corvaned ; }\n"
                            % UNIT)
    before = len(w.systemctl_calls())
    r = w.corv("daemon", "install", "--bin", odd_bin)
    f.check(r.returncode == 1 and "the Corvane app already starts the daemon at login (/opt/Corvane/bin/corvaned). "
            "To run a build from source instead, switch Corvane off with: systemctl --user disable --now "
            "com.quenlo.daemon.service, then run corv daemon install again" in r.stderr, "install refusal: %r" % r.stderr)
    r = w.corv("daemon", "uninstall")
    f.check(r.returncode == 1 and "the Corvane app starts this daemon at login (/opt/Corvane/bin/corvaned), not a "
            "systemd user unit corv installed. To stop it starting, switch Corvane off with: systemctl --user "
            "disable --now com.quenlo.daemon.service" in r.stderr, "uninstall refusal: %r" % r.stderr)
    later = [c for c in w.systemctl_calls()[before:] if "show" not in c]
    f.check(later == [] and not os.path.exists(w.unit), "the refusals change nothing: %r" % later)
    os.unlink(canned)

    r = w.corv("daemon", "install", "--bin", os.path.join(w.dir, "x\ny", "corvaned"))
    f.check(r.returncode == 1 and "control character" in r.stderr and not os.path.exists(w.unit),
            "a newline is refused: %r" % r.stderr)
    w.no_user_manager()


def on_terminal(w, *args):
    command = " ".join([CORV] + ["'%s'" % a for a in args])
    r = subprocess.run(["script", "-qec", command, "/dev/null"], env=dict(w.env, TERM="xterm"),
                       capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def logs(w, f):
    r = w.corv("daemon", "start", "--bin", w.wrapper)
    f.check(r.returncode == 0, "start for logs: %r" % r.stderr)
    try:
        raw = subprocess.run([CORV, "daemon", "logs"], env=w.env, capture_output=True, timeout=60)
        f.check(raw.returncode == 0 and raw.stdout == open(w.log, "rb").read(), "piped logs are the file's bytes")
        status, out = on_terminal(w, "daemon", "logs")
        f.check(status == 0 and re.search(r"^\d{4}-\d\d-\d\d\r?$", out, re.M) is not None
                and re.search(r"info      daemon    .*listening on ", out) is not None, "terminal logs: %r" % out)

        follow = subprocess.Popen([CORV, "daemon", "logs", "-f"], env=w.env, stdout=subprocess.PIPE)
        try:
            time.sleep(0.5)  # let it drain what is there; the check below does not depend on it
            with open(w.log, "ab") as log:
                log.write(b"appended-marker-line\n")
            seen, deadline = b"", time.monotonic() + 10
            os.set_blocking(follow.stdout.fileno(), False)
            while b"appended-marker-line\n" not in seen and time.monotonic() < deadline:
                chunk = follow.stdout.read()
                seen += chunk or b""
                time.sleep(0.02)
            f.check(b"appended-marker-line\n" in seen, "logs -f prints an appended line")
            follow.send_signal(signal.SIGINT)
            f.check(follow.wait(timeout=10) == 0, "logs -f ends with 0 on SIGINT")
        finally:
            if follow.poll() is None:
                follow.kill()
                follow.wait()
    finally:
        w.corv("daemon", "stop")

    fixture = os.path.join(w.dir, "fixture.log")
    line = b"2026-03-01T09:15:02+0000 info corvane.daemon: usb \x1b]0;pwned\x07 \x1b[2J model\n"
    open(fixture, "wb").write(line)
    raw = subprocess.run([CORV, "daemon", "logs", "--log", fixture], env=w.env, capture_output=True, timeout=60)
    f.check(raw.stdout == line, "a fixture with escapes passes a pipe unchanged")
    status, out = on_terminal(w, "daemon", "logs", "--log", fixture)
    f.check(status == 0 and "\x1b]0;pwned" not in out and "\x1b[2J" not in out and "\ufffd]0;pwned\ufffd" in out,
            "a fixture with escapes is sanitised on a terminal: %r" % out)


def main():
    if not DAEMON:
        print("skipped: CORVANED is not set")
        sys.exit(77)
    f = Failures()
    w = World()
    try:
        if lifecycle(w, f):
            pid_safety(w, f)
            without_user_manager(w, f)
            install(w, f)
            logs(w, f)
    finally:
        w.cleanup()
    f.exit()


if __name__ == "__main__":
    main()
