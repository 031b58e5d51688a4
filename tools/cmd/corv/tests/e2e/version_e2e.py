"""corv and corvaned report one version: what corv version prints, its --json document, the
daemon's DaemonInfo.version from GetState and corvaned --version are the same stamp, the project
version or that version, "+" and git's description of the tree."""

import json
import os
import re
import subprocess

from corvane.v1 import control_pb2
from corvsupport import Failures, TestHost, identity, run_corv
from hostsupport import TIMEOUT

failures = Failures()
check = failures.check

project = os.environ["CORVANE_PROJECT_VERSION"]

with TestHost() as host:
    state = host.control().GetState(control_pb2.GetStateRequest(), metadata=identity(), timeout=TIMEOUT)
    daemon = state.daemon.version
    check(daemon == project or re.fullmatch(re.escape(project) + r"\+\S+", daemon) is not None,
          "the daemon's version is the project version %s, or it and a description: %r" % (project, daemon))

    line = run_corv(host, "version")
    check(line.returncode == 0, "corv version exits 0: %s" % line.stderr)
    printed = re.fullmatch(r"corv (\S+) \(.+\)\n", line.stdout)
    check(printed is not None, "corv version prints one line: %r" % line.stdout)
    if printed:
        check(printed.group(1) == daemon, "corv prints %r, GetState says %r" % (printed.group(1), daemon))

    doc = run_corv(host, "--json", "version")
    check(doc.returncode == 0, "corv --json version exits 0: %s" % doc.stderr)
    try:
        check(json.loads(doc.stdout).get("version") == daemon, "the --json version: %r" % doc.stdout)
    except ValueError:
        check(False, "corv --json version prints JSON: %r" % doc.stdout)

    flag = subprocess.run([os.environ["CORVANED"], "--version"], capture_output=True, text=True, timeout=TIMEOUT)
    check(flag.returncode == 0 and flag.stdout == daemon + "\n",
          "corvaned --version prints %r: %r" % (daemon, flag.stdout))

failures.exit()
