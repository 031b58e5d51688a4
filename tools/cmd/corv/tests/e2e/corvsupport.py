"""What corv's end-to-end tests share: a daemon in a fresh temporary directory (hostsupport's
TestHost) and corv runs in an environment of their own, with the XDG directories under that
directory, the daemon's socket in CORVANE_SOCKET, no colour and UTC times.

corv comes from CORV; the daemon from CORVANED.
"""

import os
import subprocess

from hostsupport import Failures, TestHost, identity, write_cf32  # noqa: F401  (re-exported)

CORV = os.environ["CORV"]


def corv_env(host, **extra):
    """The environment a corv run against `host` gets; `extra` adds or replaces variables."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(host.dir, "home"),
        "XDG_CONFIG_HOME": os.path.join(host.dir, "config"),
        "XDG_DATA_HOME": os.path.join(host.dir, "share"),
        "XDG_STATE_HOME": os.path.join(host.dir, "state"),
        "XDG_RUNTIME_DIR": os.path.join(host.dir, "runtime"),
        "CORVANE_SOCKET": host.socket,
        "NO_COLOR": "1",
        "TZ": "UTC",
    }
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.update(extra)
    return env


def run_corv(host, *args, env=None, input=None, timeout=60):
    """Runs corv once; returns the CompletedProcess with text stdout and stderr."""
    return subprocess.run([CORV] + list(args), env=env or corv_env(host), input=input,
                          capture_output=True, text=True, timeout=timeout)
