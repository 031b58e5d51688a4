"""What corv's end-to-end tests share: a daemon in a fresh temporary directory (hostsupport's
TestHost) and corv runs in an environment of their own, with the XDG directories under that
directory, the daemon's socket in CORVANE_SOCKET, no colour and UTC times.

corv comes from CORV; the daemon from CORVANED.
"""

import json
import os
import subprocess

from corvane.v1 import control_pb2
from hostsupport import LOG_TAIL, TIMEOUT, Failures, TestHost, identity, write_cf32  # noqa: F401  (re-exported)

CORV = os.environ["CORV"]
# A capture's first start plans its FFTs: slow under the sanitizers.
CAPTURE_TIMEOUT = 180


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


def demo_radio(host, seconds):
    """Makes the demo recording of `seconds` in host.dir, attaches it as a looping file radio and
    opens a capture at its centre (a file radio tunes only there, as play does). Returns the
    device id and the recording's sidecar."""
    stem = os.path.join(host.dir, "demo")
    subprocess.run(["/usr/bin/python3", os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "make-demo-iq"),
                    "--seconds", str(seconds), "--out", stem], check=True, capture_output=True, timeout=120)
    with open(stem + ".json", encoding="utf-8") as f:
        sidecar = json.load(f)
    me = identity()
    control = host.control()
    device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=stem + ".cf32", loop=True),
                                      metadata=me, timeout=TIMEOUT)
    control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                           center_hz=sidecar["center_hz"]),
                          metadata=me, timeout=CAPTURE_TIMEOUT)
    return device.device_id, sidecar


def nfm_carrier(rate, offset_hz, seconds, seed, ctcss_hz=None):
    """A steady NFM carrier (1 kHz audio, plus a sub-audible tone when asked) at offset_hz over light
    noise, as complex64 samples at rate."""
    import sys

    import numpy as np

    sys.path.insert(0, os.path.join(os.environ["CORVANE_SOURCE_DIR"], "scripts", "lib"))
    import modulator

    audio_rate = 16_000
    t = np.arange(int(seconds * audio_rate)) / audio_rate
    audio = 0.6 * np.sin(2 * np.pi * 1000 * t)
    if ctcss_hz:
        audio = audio + 0.15 * np.sin(2 * np.pi * ctcss_hz * t)
    carrier = modulator.fm(audio, audio_rate, rate, deviation_hz=3000, offset_hz=offset_hz, amplitude=0.5)
    return (carrier + modulator.noise(carrier.size, power_db=-60, seed=seed)).astype(np.complex64)
