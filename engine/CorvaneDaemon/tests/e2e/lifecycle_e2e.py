"""corvaned's life on its socket: the listening line, the pidfile and the modes, a second daemon
refused without harm to the first, SIGTERM removing every file, and two daemons started at the same
moment of which exactly one serves."""

import os
import stat
import time

from daemonsupport import DAEMON, ROUNDS, TIMEOUT, Daemon, Failures, Workspace, run_to_end, socket_answers

failures = Failures()
check = failures.check


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def lifecycle():
    ws = Workspace(socket_dir="run")
    try:
        first = Daemon(ws)
        version = run_to_end([DAEMON, "--version"])[1].strip()
        check(first.wait_for("corvaned %s listening on %s" % (version, ws.socket)),
              "the listening line:\n" + first.output())
        first.wait_listening()
        with open(ws.pidfile) as pidfile:
            check(pidfile.read() == "%d\n" % first.pid, "the pidfile holds the process id")
        check(mode(os.path.dirname(ws.socket)) == 0o700, "the socket directory is 0700")
        check(mode(ws.data) == 0o700, "the data directory is 0700")
        check(mode(ws.socket) == 0o600, "the socket is 0600")
        check(stat.S_ISSOCK(os.lstat(ws.socket).st_mode), "the socket is a socket")
        before = {path: os.lstat(path).st_ino for path in ws.leftovers()}
        check(len(before) == 3, "socket, pidfile and lock file exist: %s" % sorted(before))

        status, out, err = run_to_end(ws.args())
        check(status == 2, "a second daemon exits 2, not %s" % status)
        check(err == "corvaned: another corvaned is listening on %s\n" % ws.socket, "the second's message: %r" % err)
        after = {path: os.lstat(path).st_ino for path in ws.leftovers()}
        check(after == before, "the first daemon's files are untouched")
        with open(ws.pidfile) as pidfile:
            check(pidfile.read() == "%d\n" % first.pid, "the pidfile still names the first daemon")
        check(socket_answers(ws.socket, 5), "the first daemon still answers")

        status = first.stop()
        check(status == 0, "SIGTERM gives 0, not %s" % status)
        check(ws.leftovers() == [], "socket, pidfile and lock file are gone: %s" % ws.leftovers())
        check("shutting down" in first.output(), "the stop is logged")
    finally:
        ws.remove()


def fault_one():
    for round_number in range(ROUNDS):
        ws = Workspace()
        pair = [Daemon(ws, name="a"), Daemon(ws, name="b")]
        try:
            # Exactly one must end by itself, with status 2; the other serves.
            loser = None
            deadline = time.monotonic() + TIMEOUT
            while loser is None and time.monotonic() < deadline:
                done = [d for d in pair if d.process.poll() is not None]
                loser = done[0] if done else None
                time.sleep(0.02)
            check(loser is not None, "round %d: one of two daemons ends" % round_number)
            if loser is None:
                continue
            winner = pair[1] if loser is pair[0] else pair[0]
            check(loser.process.returncode == 2, "round %d: the loser exits 2, not %s:\n%s"
                  % (round_number, loser.process.returncode, loser.output()))
            check(winner.wait_for("listening on " + ws.socket), "round %d: the other one listens:\n%s"
                  % (round_number, winner.output()))
            check(winner.process.poll() is None, "round %d: the winner is still running" % round_number)
            check(socket_answers(ws.socket, 5), "round %d: its socket answers" % round_number)
            check(winner.stop() == 0, "round %d: the winner stops with 0" % round_number)
            check(ws.leftovers() == [], "round %d: nothing is left: %s" % (round_number, ws.leftovers()))
        finally:
            for daemon in pair:
                if daemon.process.poll() is None:
                    daemon.process.kill()
                    daemon.process.wait()
                daemon.close()
            ws.remove()


lifecycle()
fault_one()
failures.exit()
