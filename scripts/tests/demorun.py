"""The demo scripts' shared steps: scripts/demo started with its output read line by line, stopped with
SIGINT, and killed with what it started when a test ends early."""

import os
import queue
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


class DemoRun:
    """scripts/demo with these arguments; transcript holds every line it printed that was read."""

    def __init__(self, args, env):
        self.process = subprocess.Popen([str(ROOT / "scripts" / "demo")] + list(args), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=env)
        self.transcript = []
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)

    def lines(self, timeout):
        """The demo's lines as they come, until it closes its output or timeout seconds passed."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                return
            if line is None:
                return
            self.transcript.append(line)
            yield line

    def interrupt(self, timeout):
        """SIGINT to the demo; its exit status, None when it is still running after timeout seconds."""
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self, pids, failed):
        """Kills the demo and these processes where they still run; the demo's output on stderr when the test
        failed."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in pids:
            if pid is not None and alive(pid):
                os.kill(pid, signal.SIGKILL)
        while not self._lines.empty():
            line = self._lines.get()
            if line is not None:
                self.transcript.append(line)
        if failed:
            print("---- demo output ----\n" + "\n".join(self.transcript), file=sys.stderr)
