"""corv play of recordings named by id, against a fake daemon (play_fake_daemon.py) and a fixture
recording directory (recording.json, WAV parts, a part sidecar): --json prints one LocalPath, a
terminal run shows the progress line where space pauses and Ctrl-C stops, no audio output hands the
part to CORVANE_PLAYER, a missing player gets the "could not open it" sentence, span refusals come
before anything else, and a manifest pointing outside its recording is refused."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

from corvsupport import CORV, Failures  # noqa: E402
from tune_e2e import Pane, wait_file  # tmux on a private socket in the test's directory

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 30

failures = Failures()
check = failures.check


def write_wav(path, seconds=1.0, rate=8000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x00\x00" * int(seconds * rate))


def write_recording(directory, job, files):
    """A gated audio recording whose parts lie in the given files; part 2 has a sidecar with three overs."""
    os.makedirs(directory)
    parts = []
    for i, name in enumerate(files, start=1):
        parts.append({"part": i, "file": name, "start_sample": (i - 1) * 480_000, "end_sample": i * 480_000,
                      "samples": 80_000})
        if "/" not in name:
            write_wav(os.path.join(directory, name))
    manifest = {"job_id": job, "kind": "audio", "sample_rate": 8000, "format": "wav", "parts": parts,
                "anchors": [{"capture_id": "cap_1", "sample_rate": 48_000, "from_sample": 0}]}
    with open(os.path.join(directory, "recording.json"), "w") as f:
        json.dump(manifest, f)
    opens = [{"open_sample": 480_000 + s, "close_sample": 480_000 + s + 24_000} for s in (48_000, 150_000, 300_000)]
    with open(os.path.join(directory, "part.0002.json"), "w") as f:
        json.dump({"sample_rate": 8000, "anchor": {"capture_id": "cap_1", "sample_rate": 48_000},
                   "recording": {"part": 2, "start_sample": 480_000, "end_sample": 960_000,
                                 "squelch_opens": opens}}, f)


class Fake:
    """play_fake_daemon.py on a socket in the work directory, with its call log."""

    def __init__(self, work, name, *extra):
        self.socket = os.path.join(work, name + ".sock")
        self.log = os.path.join(work, name + ".log")
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "play_fake_daemon.py"),
                                      "--socket", self.socket, "--log", self.log,
                                      "--recordings", os.path.join(work, "recordings"), "--lifetime", "100"]
                                     + list(extra), stdout=subprocess.PIPE, text=True)
        check(self.proc.stdout.readline().strip() == "ready", "the fake daemon starts")

    def calls(self, method=None):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if method is None or e["method"] == method]

    def close(self):
        self.proc.kill()
        self.proc.wait()


def env_for(work, socket, **extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "CORVANE_SOCKET": socket,
           "NO_COLOR": "1", "TZ": "UTC", "XDG_DATA_HOME": os.path.join(work, "share"),
           "XDG_STATE_HOME": os.path.join(work, "state"), "XDG_CONFIG_HOME": os.path.join(work, "config")}
    env.update(extra)
    return env


def corv(env, *args):
    return subprocess.run([CORV] + list(args), env=env, capture_output=True, text=True, timeout=TIMEOUT)


def wait_until(predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def terminal_run(work, fake, env):
    """corv play job_x in tmux: the progress line, space pausing, Ctrl-C stopping, status 0."""
    rc = os.path.join(work, "rc")
    exports = " ".join("%s='%s'" % kv for kv in env.items())
    pane = Pane(work, "p", 100, "env -i %s %s play job_x; echo $? > %s; sleep 60" % (exports, CORV, rc), None)
    try:
        text = pane.wait_for(r"0:0[1-9] / 0:30")
        check(text is not None, "the progress line moves: %r" % pane.text())
        text = pane.text()
        check("Playing job_x, part 1 of 2 through the daemon's audio" in text, "the Playing line: %r" % text)
        check("30 s. Space pauses, Ctrl-C stops." in text, "the key hint: %r" % text)
        pane.tmux("send-keys", "-t", pane.name, " ")
        paused = wait_until(lambda: fake.calls("SetPlaybackPaused"))
        check(paused is not None and paused[0]["paused"] is True, "space pauses: %r" % paused)
        check(pane.wait_for("paused; space resumes") is not None, "the paused line: %r" % pane.text())
        pane.tmux("send-keys", "-t", pane.name, "C-c")
        status = wait_file(rc)
        check(status == "0", "Ctrl-C ends with 0: %r %r" % (status, pane.text()))
        check([c["playback_id"] for c in fake.calls("StopPlayback")] == ["pb_1"], "Ctrl-C stops the playback")
        starts = fake.calls("StartPlayback")
        check([s["uri"] for s in starts] == ["corv://recordings/job_x/1"], "the first part plays: %r" % starts)
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None:
        print("tmux is missing", file=sys.stderr)
        sys.exit(1)
    work = tempfile.mkdtemp(prefix="corv-play-", dir="/tmp")
    try:
        recordings = os.path.join(work, "recordings")
        write_recording(os.path.join(recordings, "job_x"), "job_x", ["part.0001.wav", "part.0002.wav"])
        write_recording(os.path.join(recordings, "job_bad"), "job_bad", ["../x"])
        part2 = os.path.join(recordings, "job_x", "part.0002.wav")

        fake = Fake(work, "speakers")
        env = env_for(work, fake.socket)
        try:
            r = corv(env, "play", "job_x", "--part", "2", "--json")
            check(r.returncode == 0 and [json.loads(line) for line in r.stdout.splitlines()] == [{"path": part2}],
                  "one LocalPath: %d %r %r" % (r.returncode, r.stdout, r.stderr))
            check(fake.calls("StartPlayback") == [], "--json plays nothing")

            before = len(fake.calls())
            for args, text in (
                    (["--over", "2", "--from", "100"], "--over chooses the stretch itself"),
                    (["--part", "2", "--over", "3", "--json"], "--json prints the part's path and plays nothing")):
                r = corv(env, "play", "job_x", *args)
                check(r.returncode == 2 and text in r.stderr, "%s refused: %d %r" % (args, r.returncode, r.stderr))
            check(len(fake.calls()) == before, "refused before the daemon is asked anything")

            r = corv(env, "play", "job_bad")
            check(r.returncode == 1 and "the recording's manifest could not be read (" in r.stderr
                  and "part 1's file \"../x\" is not a file name inside the recording's directory" in r.stderr,
                  "a manifest pointing outside: %d %r" % (r.returncode, r.stderr))
            r = corv(env, "play", "job_nothing")
            check(r.returncode == 1 and "no recording called job_nothing" in r.stderr
                  and r.stderr.rstrip().endswith("[JOB_NOT_FOUND]"), "an unknown id: %r" % r.stderr)

            terminal_run(work, fake, env)
        finally:
            fake.close()

        silent = Fake(work, "silent", "--no-audio-output")
        try:
            player = os.path.join(work, "player")
            logged = os.path.join(work, "player.args")
            with open(player, "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s.tmp && mv %s.tmp %s\n" % (logged, logged, logged))
            os.chmod(player, 0o755)
            r = corv(env_for(work, silent.socket, CORVANE_PLAYER=player), "play", "job_x", "--part", "2",
                     "--over", "3")
            check(r.returncode == 0, "the local player: %d %r" % (r.returncode, r.stderr))
            check("the whole part plays: a player opened on the file starts at its beginning" in r.stderr
                  and "Playing job_x, part 2 of 2, over 3 through " + player in r.stderr, "its lines: %r" % r.stderr)
            starts = silent.calls("StartPlayback")
            check(len(starts) == 1 and starts[0]["uri"] == "corv://recordings/job_x/2"
                  and starts[0]["start"] == 480_000 + 300_000 - 24_000
                  and starts[0]["end"] == 480_000 + 300_000 + 24_000 + 24_000,
                  "over 3 asked of the daemon first: %r" % starts)
            args = wait_until(lambda: os.path.exists(logged) and open(logged).read())
            check(args == part2 + "\n", "the player gets the path as its one argument: %r" % args)

            r = corv(env_for(work, silent.socket, CORVANE_PLAYER=os.path.join(work, "no-player")), "play", "job_x")
            check(r.returncode == 1 and "could not open it (no such file or directory)" in r.stderr
                  and "Play it with your own player: " in r.stderr, "a missing player: %r" % r.stderr)
        finally:
            silent.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures.exit()


if __name__ == "__main__":
    main()
