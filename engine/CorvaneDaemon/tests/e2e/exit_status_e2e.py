"""corvaned's exit statuses: 64 for a malformed command line, 0 for --help and --version, 2 for a bad
--wall-clock or an unwritable --log-file, 1 for an invalid rtl_tcp endpoint or a socket path that is
not a socket; and the options that are accepted serve and stop with 0."""

import os
import time

from daemonsupport import (DAEMON, PROJECT_VERSION, TIMEOUT, Daemon, Failures, Workspace, is_version_stamp,
                           run_to_end, socket_answers)

failures = Failures()
check = failures.check

WALL_CLOCK = ('corvaned: --wall-clock expects a 24-hour local time as HH:MM, got "%s". '
              'Pass a time such as --wall-clock 19:42.\n')

ws = Workspace()
try:
    blocker = os.path.join(ws.dir, "plain-file")
    with open(blocker, "w") as out:
        out.write("not a directory\n")
    not_a_socket = os.path.join(ws.dir, "notes.txt")
    with open(not_a_socket, "w") as out:
        out.write("keep me\n")

    # (what, extra arguments, status, exact standard error or None, text standard output must hold)
    ended = [
        ("unknown option", ["--bogus"], 64, None, ""),
        ("missing value", ["--poll-ms"], 64, None, ""),
        ("not a number", ["--poll-ms", "soon"], 64, None, ""),
        ("negative unsigned", ["--store-cap", "-1"], 64, None, ""),
        ("secrets kind", ["--secrets", "x"], 64, None, ""),
        ("help", ["--help"], 0, None, "corvaned"),
        ("version", ["--version"], 0, "", PROJECT_VERSION),
        ("wall clock 7:05", ["--wall-clock", "7:05"], 2, WALL_CLOCK % "7:05", ""),
        ("wall clock 24:00", ["--wall-clock", "24:00"], 2, WALL_CLOCK % "24:00", ""),
        ("wall clock 12:60", ["--wall-clock", "12:60"], 2, WALL_CLOCK % "12:60", ""),
        ("wall clock 1205", ["--wall-clock", "1205"], 2, WALL_CLOCK % "1205", ""),
        ("rtl_tcp endpoint", ["--rtltcp", "h"], 1,
         'Error: INVALID_ARGUMENT: --rtltcp expects host:port, got "h" (h)\n', ""),
    ]
    for what, extra, status, err_expected, out_holds in ended:
        got, out, err = run_to_end(ws.args(*extra))
        check(got == status, "%s: status %s, expected %s (%r)" % (what, got, status, err))
        if err_expected is not None:
            check(err == err_expected, "%s: standard error %r" % (what, err))
        elif status == 64:
            check(err != "", "%s: the usage error is printed" % what)
        check(out_holds in out, "%s: standard output %r" % (what, out))
        check(ws.leftovers() == [], "%s: no files are left: %s" % (what, ws.leftovers()))
    got, out, _ = run_to_end([DAEMON, "--version"])
    check(out.endswith("\n") and is_version_stamp(out[:-1]), "--version prints the version stamp: %r" % out)

    log_file = os.path.join(blocker, "sub", "corvaned.log")
    got, _, err = run_to_end(ws.args("--log-file", log_file))
    check(got == 2, "an unwritable --log-file gives 2, not %s" % got)
    check(err.startswith("corvaned: cannot write the log file %s: " % log_file) and err.endswith(".\n"),
          "the log file message: %r" % err)

    got, _, err = run_to_end(ws.args(socket=not_a_socket))
    check(got == 1, "a socket path that is a plain file gives 1, not %s" % got)
    check(err.startswith("Error: INVALID_ARGUMENT: ") and not_a_socket in err, "it names the path: %r" % err)
    with open(not_a_socket) as kept:
        check(kept.read() == "keep me\n", "the file is left alone")

    # Accepted: each serves and stops with 0.
    served = [
        ("midnight", ["--wall-clock", "00:00"],
         "notice corvane.daemon: wall clock set to 00:00 today: dates are shifted by -"),
        ("level in capitals", ["--log-level", "DEBUG"], None),
        ("log file", ["--log-file", os.path.join(ws.dir, "logs", "d.log")], None),
    ]
    for what, extra, line in served:
        daemon = Daemon(ws, *extra, name=what.replace(" ", "-"))
        log_option = extra[1] if extra[0] == "--log-file" else None
        try:
            if log_option:
                daemon.log.close()
                daemon.log_path = log_option
            check(daemon.wait_for("listening on " + ws.socket), "%s: serves:\n%s" % (what, daemon.output()))
            if line:
                check(line in daemon.output(), "%s: the log holds %r" % (what, line))
            if what == "level in capitals":
                check(" debug corvane." not in daemon.output() and "DEBUG" not in daemon.output(),
                      "%s: runs at info, silently:\n%s" % (what, daemon.output()))
            status = daemon.stop()
            check(status == 0, "%s: SIGTERM gives 0, not %s" % (what, status))
            check(ws.leftovers() == [], "%s: no files are left: %s" % (what, ws.leftovers()))
        finally:
            if daemon.process.poll() is None:
                daemon.process.kill()
                daemon.process.wait()

    # Notice is above info: its notice line is written and no info line; above notice, neither.
    for level, notice_shown in (("notice", True), ("warning", False)):
        what = "level " + level
        daemon = Daemon(ws, "--wall-clock", "00:00", "--log-level", level, name=what.replace(" ", "-"))
        try:
            deadline = time.monotonic() + TIMEOUT
            while not socket_answers(ws.socket) and daemon.process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            check(socket_answers(ws.socket), "%s: serves:\n%s" % (what, daemon.output()))
            status = daemon.stop()
            check(status == 0, "%s: SIGTERM gives 0, not %s" % (what, status))
            output = daemon.output()
            check(("notice corvane.daemon: wall clock set to 00:00 today" in output) == notice_shown,
                  "%s: the notice line is %s:\n%s" % (what, "written" if notice_shown else "left out", output))
            check(" info corvane." not in output, "%s: no info line:\n%s" % (what, output))
        finally:
            if daemon.process.poll() is None:
                daemon.process.kill()
                daemon.process.wait()
finally:
    ws.remove()

failures.exit()
