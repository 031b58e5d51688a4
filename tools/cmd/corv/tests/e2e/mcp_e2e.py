"""corv mcp as an MCP client sees it, over its standard input and output, written from the protocol's
own documents: both protocol eras and their lifecycle rules, the tool catalogue and the argument
checks, the radio tools on the demo recording attached as a looping file radio (attach, tune, set,
get_state, stop, scan and the scan resource), the decoder tools on a looping APRS file radio, the
reference tools, a second server refused by the first one's channel, the framing rules (a 5 MiB
line, a batch), and the end of input; then the official SDK peers on both protocol roads, with the
bookmark and watch tools. Without a daemon, corv mcp exits 3 with nothing on standard output, and
--json exits 2."""

import base64
import json
import os
import shutil
import struct
import queue
import re
import subprocess
import sys
import threading
import time

from corvane.v1 import control_pb2
from corvsupport import CORV, LOG_TAIL, Failures, TestHost, corv_env, identity, run_corv

ROOT = os.environ["CORVANE_SOURCE_DIR"]
MODERN = "2026-07-28"
READ_TOOLS = {"list_devices", "get_state", "daemon_logs", "list_bands", "list_presets", "help", "find_recordings",
              "get_recording", "list_decoders", "list_jobs", "get_job", "query_records", "list_bookmarks"}
PEERS = os.path.join(ROOT, "tools", "cmd", "corv", "tests", "e2e", "mcp")
sys.path.insert(0, os.path.join(ROOT, "tools", "pkg", "plugin", "tests", "e2e"))
import aprsfile  # noqa: E402  (the APRS IQ radio the decoder tests play)

failures = Failures()
check = failures.check


# Every corv mcp child the run started, so a failed run can show what each wrote on standard error.
STARTED = []


class Peer:
    """One corv mcp child and the lines it writes, each stream read on a thread of its own."""

    def __init__(self, host, *extra):
        self.args = ["mcp"] + list(extra)
        self.proc = subprocess.Popen([CORV] + self.args, env=corv_env(host), cwd=host.dir,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.raw = []
        self.err = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()
        self.err_reader = threading.Thread(target=self._read_err, daemon=True)
        self.err_reader.start()
        STARTED.append(self)

    def _read(self):
        for line in self.proc.stdout:
            self.raw.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def _read_err(self):
        for line in self.proc.stderr:
            self.err.append(line)

    def stderr(self):
        return b"".join(self.err).decode("utf-8", "replace")

    def write(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, msg):
        self.write(json.dumps(msg).encode() + b"\n")

    def next(self, timeout=60):
        line = self.lines.get(timeout=timeout)
        return None if line is None else json.loads(line)

    def answer(self, want_id, timeout=60):
        """The answer with this id; notifications and other answers met on the way are kept."""
        deadline = time.monotonic() + timeout
        self.seen = getattr(self, "seen", [])
        while time.monotonic() < deadline:
            msg = self.next(timeout=max(0.1, deadline - time.monotonic()))
            if msg is None:
                return None
            if isinstance(msg, dict) and msg.get("id") == want_id:
                return msg
            self.seen.append(msg)
        return None

    def request(self, method, params=None, timeout=60):
        mid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": mid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        return self.answer(mid, timeout)

    def initialize(self, version="2025-11-25"):
        a = self.request("initialize", {"protocolVersion": version, "capabilities": {},
                                        "clientInfo": {"name": "e2e", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        return a

    def call(self, name, arguments=None, timeout=180):
        params = {"name": name}
        if arguments is not None:
            params["arguments"] = arguments
        return self.request("tools/call", params, timeout)

    def close(self, timeout=10):
        self.proc.stdin.close()
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = None
        self.err_reader.join(timeout=timeout)
        return code, self.stderr()


def print_peers():
    """What each corv mcp child wrote on standard error, the end of it when long."""
    for n, peer in enumerate(STARTED, 1):
        text = peer.stderr()
        print("---- corv %s (child %d, exit %s), standard error ----\n%s" % (
            " ".join(peer.args), n, peer.proc.poll(), text[-LOG_TAIL:]), file=sys.stderr)


def texts(answer):
    """The text blocks of a tool result; [] when the answer is no result."""
    content = (answer or {}).get("result", {}).get("content", [])
    return [c.get("text", "") for c in content if c.get("type") == "text"]


def is_error(answer):
    return bool((answer or {}).get("result", {}).get("isError"))


def tool_json(answer):
    t = texts(answer)
    return json.loads(t[-1]) if t and not is_error(answer) else None


def demo_recording(workdir):
    stem = os.path.join(workdir, "demo")
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make-demo-iq"), "--seconds", "3", "--out",
                    stem], check=True, capture_output=True, timeout=120)
    with open(stem + ".json", encoding="utf-8") as f:
        sidecar = json.load(f)
    ctcss = next(c for c in sidecar["generator"]["channels"] if c.get("ctcss_hz"))
    return "demo.cf32", sidecar, "%.4f" % ((sidecar["center_hz"] + ctcss["offset_hz"]) / 1e6)


def aprs_recording(workdir):
    """One APRS packet from N0CALL-9 as an IQ file whose capture centre covers the recipe's 144.390 MHz."""
    wav = os.path.join(workdir, "aprs.wav")
    subprocess.run(aprsfile.SIGGEN + ["aprs", "--out", wav, aprsfile.LINES[0]], check=True, capture_output=True,
                   timeout=120)
    stem = os.path.join(workdir, "aprs")
    subprocess.run(aprsfile.SIGGEN + ["iq", "--in", wav, "--out", stem, "--rate", str(aprsfile.RATE),
                                      "--center-hz", str(aprsfile.CENTER), "--offset", str(aprsfile.OFFSET)],
                   check=True, capture_output=True, timeout=120)
    return "aprs.cf32"


def centre_capture(host, device_id, center_hz):
    """A file radio tunes only at its own centre: the capture is made there, as play would."""
    host.control().CreateCapture(control_pb2.CreateCaptureRequest(device_id=device_id, center_hz=center_hz),
                                 metadata=identity(), timeout=180)


def check_without_daemon():
    with TestHost() as host:
        env = corv_env(host, CORVANE_SOCKET=os.path.join(host.dir, "nobody.sock"))
        r = subprocess.run([CORV, "mcp"], env=env, input=b"", capture_output=True, timeout=30)
        check(r.returncode == 3 and r.stdout == b"" and b"not running" in r.stderr,
              "mcp without a daemon: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        r = subprocess.run([CORV, "mcp", "--json"], env=env, input=b"", capture_output=True, timeout=30)
        check(r.returncode == 2 and b"mcp has no --json output; drop the flag" in r.stderr,
              "mcp --json: %d %r" % (r.returncode, r.stderr))


def check_lifecycle(host):
    p = Peer(host)
    d = p.request("server/discover", {})
    result = (d or {}).get("result", {})
    check(len(result.get("supportedVersions", [])) == 5 and
          result.get("_meta", {}).get("io.modelcontextprotocol/serverInfo", {}).get("name") == "corvane",
          "server/discover before initialize: %r" % (d,))
    early = p.request("tools/list", {})
    check(early and early.get("error", {}).get("code") == -32600, "tools/list before initialize: %r" % (early,))
    meta = {"io.modelcontextprotocol/protocolVersion": MODERN, "io.modelcontextprotocol/clientCapabilities": {}}
    modern = p.request("tools/call", {"name": "get_state", "_meta": meta})
    check(modern and modern.get("result", {}).get("resultType") == "complete" and tool_json(modern) is not None,
          "stateless get_state: %r" % (modern,))
    old = dict(meta)
    old["io.modelcontextprotocol/protocolVersion"] = "1900-01-01"
    refused = p.request("tools/list", {"_meta": old})
    check(refused and refused.get("error", {}).get("code") == -32022 and
          refused["error"].get("data", {}).get("requested") == "1900-01-01", "version 1900-01-01: %r" % (refused,))
    a = p.initialize("2024-11-05")
    check(a and a["result"]["protocolVersion"] == "2024-11-05", "2024-11-05 echoed: %r" % (a,))
    again = p.initialize("2024-11-05")
    check(again and again.get("error", {}).get("code") == -32600, "second initialize: %r" % (again,))
    ping = p.request("ping")
    check(ping and ping.get("result") == {}, "ping: %r" % (ping,))
    batch = [{"jsonrpc": "2.0", "id": 900, "method": "ping"}]
    p.send(batch)
    b = p.next()
    check(b and b.get("error", {}).get("code") == -32600 and b.get("id") is None, "batch in 2024-11-05: %r" % (b,))
    p.write(b'{"jsonrpc":"2.0","id":901,"method":"ping","params":{"pad":"' + b"x" * (5 << 20) + b'"}}\n')
    big = p.next()
    check(big and big.get("error", {}).get("code") == -32600 and big.get("id") is None, "5 MiB line: %r" % (big,))
    after = p.request("ping")
    check(after and after.get("result") == {}, "the line after it is served: %r" % (after,))
    p.write(b"not json\n")
    bad = p.next()
    check(bad and bad.get("error", {}).get("code") == -32700, "a line that is not JSON: %r" % (bad,))
    code, err = p.close()
    check(code == 0, "end of input: exit %r %r" % (code, err))

    q = Peer(host)
    a = q.initialize("1999-01-01")
    check(a and a["result"]["protocolVersion"] == "2025-11-25", "1999-01-01 answered 2025-11-25: %r" % (a,))
    q.close()
    r = Peer(host)
    r.initialize("2025-03-26")
    r.send([{"jsonrpc": "2.0", "id": 1000, "method": "ping"}, {"jsonrpc": "2.0", "method": "notifications/x"},
            {"jsonrpc": "2.0", "id": 1001, "method": "tools/call", "params": {"name": "help"}}])
    b = r.next()
    check(isinstance(b, list) and [m.get("id") for m in b] == [1000, 1001], "batch in 2025-03-26: %r" % (b,))
    r.close()


def check_catalogue(p):
    a = p.request("tools/list", {})
    tools = a["result"]["tools"] if a and "result" in a else []
    names = [t["name"] for t in tools]
    check(names == sorted(names, key=lambda n: n.encode()), "tools in byte order: %r" % (names,))
    check(len(names) == 29 and "scan" in names, "the 29 tools: %r" % (names,))
    for t in tools:
        read = t.get("annotations", {}).get("readOnlyHint") is True
        check(read == (t["name"] in READ_TOOLS), "readOnlyHint of %s: %r" % (t["name"], t.get("annotations")))
        check(t["inputSchema"].get("additionalProperties") is False, "closed schema of %s" % t["name"])
    templates = p.request("resources/templates/list", {})
    uris = [t["uriTemplate"] for t in templates["result"]["resourceTemplates"]]
    check(uris == ["corv://recordings/{job_id}", "corv://records/{job_id}", "corv://scans/{scan_id}"],
          "resource templates: %r" % (uris,))
    extra = p.call("get_state", {"nope": 1})
    check(is_error(extra) and texts(extra)[0].startswith('validating "arguments": '), "extra argument: %r" % (extra,))
    unknown = p.call("no_such_tool", {})
    check(unknown and unknown.get("error", {}).get("code") == -32602 and
          unknown["error"]["message"] == "Unknown tool: no_such_tool", "unknown tool: %r" % (unknown,))
    missing = p.request("resources/read", {"uri": "corv://scans/nope"})
    err = (missing or {}).get("error", {})
    check(err.get("code") == -32602 and err.get("message") == "Resource not found" and
          err.get("data", {}).get("uri") == "corv://scans/nope", "corv://scans/nope: %r" % (missing,))


def check_reference(p):
    logs = p.call("daemon_logs", {"lines": 501})
    check(is_error(logs) and texts(logs)[0].startswith("lines is at most 500"), "daemon_logs 501: %r" % (logs,))
    logs = p.call("daemon_logs", {"lines": 5, "include_driver": True})
    j = tool_json(logs)
    check(j is not None and j["daemon"] is not None and isinstance(j["lines"], list) and len(j["lines"]) <= 5,
          "daemon_logs 5: %r" % (logs,))
    h = p.call("help", {"topic": "SQUELCH"})
    check(tool_json(h) and tool_json(h)["name"] == "squelch", "help SQUELCH: %r" % (h,))
    h = p.call("help", {"topic": "nosuch"})
    check(is_error(h) and "the topics are" in texts(h)[0], "help nosuch: %r" % (h,))
    b = p.call("list_bands", {"query": "2m"})
    check(tool_json(b) is not None and texts(b)[0].strip() != "", "list_bands 2m: %r" % (b,))
    pr = p.call("list_presets")
    check(isinstance(tool_json(pr), list), "list_presets: %r" % (pr,))


def check_radio(host, p, path, sidecar, ctcss_freq):
    dev = p.call("attach_device", {"kind": "FILE", "path": path, "loop": True})
    desc = tool_json(dev)
    check(desc is not None and desc.get("deviceId", "").startswith("dev_"), "attach_device: %r" % (dev,))
    if desc is None:
        return None
    centre_capture(host, desc["deviceId"], sidecar["center_hz"])
    tune = p.call("tune", {"frequency": ctcss_freq}, timeout=240)
    j = tool_json(tune)
    prose = texts(tune)[0] if texts(tune) else ""
    check(j is not None and j["sink"] is None and "listening to " in prose and " channel chan_" in prose and
          " on capture cap_" in prose, "tune %s: %r" % (ctcss_freq, tune))
    s = p.call("set", {"param": "squelch", "value": "-40"})
    check(tool_json(s) is not None, "set squelch -40: %r" % (s,))
    blank = p.call("set", {"param": "squelch", "value": "  "})
    check(is_error(blank) and texts(blank)[0].startswith("set squelch needs a value ("), "blank value: %r" % (blank,))
    state = tool_json(p.call("get_state"))
    check(state is not None and len(state.get("channels", [])) == 1, "get_state after tune: %r" % (state,))
    check_cancelled_listen(p, ctcss_freq)

    other = Peer(host)
    other.initialize()
    far = "%.4f" % ((sidecar["center_hz"] + sidecar["sample_rate"]) / 1e6)
    refused = other.call("tune", {"frequency": far})
    words = texts(refused)[0] if texts(refused) else ""
    check(is_error(refused) and "mcp:corv mcp" in words and "take_over: true" in words,
          "a second server's tune outside the capture: %r" % (refused,))
    mine = other.call("stop", {})
    check(is_error(mine) and texts(mine)[0].startswith("this server has made no channels"),
          "stop on a server without channels: %r" % (mine,))
    other.close()

    stop = p.call("stop", {})
    check(tool_json(stop) == {} and "stopped" in (texts(stop)[0] if texts(stop) else ""), "stop: %r" % (stop,))
    state = tool_json(p.call("get_state"))
    check(state is not None and not state.get("channels"), "channels after stop: %r" % (state,))
    return desc["deviceId"]


def check_scan(p, sidecar, device_id):
    """A sweep of the demo's span through the scan tool, trimmed by min_snr, and the whole scan read
    back as its resource."""
    bad = p.call("scan", {"range": "nowhere"})
    check(is_error(bad) and ', and no band called "nowhere"; list_devices says what the radio tunes' in
          (texts(bad) or [""])[0], "scan of neither a range nor a band: %r" % (bad,))
    half = sidecar["sample_rate"] // 4
    low, high = sidecar["center_hz"] - half, sidecar["center_hz"] + half
    r = p.call("scan", {"range": "%.4fM..%.4fM" % (low / 1e6, high / 1e6), "device": device_id,
                        "take_over": True, "min_snr": 3}, timeout=600)
    scan = tool_json(r)
    prose = texts(r)[0] if texts(r) else ""
    check(scan is not None and scan.get("scanId") and re.match(r"\d+ signals? over \d", prose),
          "scan of the demo's span: %r" % (r,))
    if scan is None or not scan.get("scanId"):
        return
    check(all(d.get("snrDb", 0) >= 3 for d in scan.get("detections", [])), "min_snr trims the result")
    read = p.request("resources/read", {"uri": "corv://scans/" + scan["scanId"]})
    contents = (read or {}).get("result", {}).get("contents", [])
    whole = json.loads(contents[0]["text"]) if contents else {}
    check(whole.get("scanId") == scan["scanId"] and
          len(whole.get("detections", [])) >= len(scan.get("detections", [])),
          "corv://scans/%s holds the whole scan: %r" % (scan["scanId"], read))
    left = len(whole.get("detections", [])) - len(scan.get("detections", []))
    check((left > 0) == ("left out of the result; corv://scans/%s carries all" % scan["scanId"] in prose),
          "the text names the whole scan exactly when detections were left out: %r" % prose)


def node_major():
    node = shutil.which("node")
    if node is None:
        return None
    r = subprocess.run([node, "--version"], capture_output=True, text=True, timeout=30)
    try:
        return int(r.stdout.strip().lstrip("v").split(".")[0])
    except ValueError:
        return None


def check_sdk_peers(host, sidecar, device_id, ctcss_freq, aprs_device):
    """The official client SDKs (installed by scripts/setup) on both protocol roads."""
    major = node_major()
    if major is None or major < 20:
        check(False, "the SDK peers need Node.js 20 or newer (found %r); scripts/setup installs it" % (major,))
        return
    if not os.path.isdir(os.path.join(PEERS, "node_modules", "@modelcontextprotocol")):
        check(False, "the SDK peers are not installed in %s; run scripts/setup" % PEERS)
        return
    try:
        host.control().CreateCapture(control_pb2.CreateCaptureRequest(device_id=device_id,
                                                                      center_hz=sidecar["center_hz"]),
                                     metadata=identity(), timeout=180)
    except Exception as e:  # a capture left at the centre serves as well
        print("the capture for the SDK peers: %s" % e, file=sys.stderr)
    if aprs_device:
        try:
            centre_capture(host, aprs_device, aprsfile.CENTER)
        except Exception as e:  # as above
            print("the APRS capture for the SDK peers: %s" % e, file=sys.stderr)
    bookmarks = os.path.join(host.dir, "peer-bookmarks.json")
    env = dict(os.environ)
    env.update(CORV=CORV, CORV_ARGS=json.dumps(["mcp"]), CORV_ENV=json.dumps(corv_env(host, CORVANE_BOOKMARKS=bookmarks)),
               E2E_CWD=host.dir, CTCSS_MHZ=ctcss_freq, READ_TOOLS=json.dumps(sorted(READ_TOOLS)),
               BOOKMARKS_FILE=bookmarks, APRS_DEVICE=aprs_device or "")
    r = subprocess.run(["node", os.path.join(PEERS, "mcp_e2e.mjs")], cwd=PEERS, env=env, capture_output=True,
                       text=True, timeout=900)
    try:
        report = json.loads(r.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        check(False, "the SDK peer printed no report: %d %r %r" % (r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
        return
    for ok, what in report["checks"]:
        check(ok, "SDK peer: " + what)
    if not all(ok for ok, _ in report["checks"]):
        print("---- the SDK peer (exit %d), standard error ----\n%s" % (r.returncode, r.stderr[-LOG_TAIL:]),
              file=sys.stderr)
    png = base64.b64decode(report["png"]) if report.get("png") else b""
    bins = None
    for word in report.get("snapshotText", "").split("\n"):
        if word.startswith("the ") and " bins are left out" in word:
            bins = int(word.split()[1])
    if png[:8] == b"\x89PNG\r\n\x1a\n" and bins:
        width, height = struct.unpack(">II", png[16:24])
        check((width, height) == (bins + 48, 276), "the chart is (bins + 48) x 276: %r for %d bins" %
              ((width, height), bins))
    else:
        check(False, "snapshot PNG and bin count: %r %r" % (png[:8], bins))
    pngcheck = shutil.which("pngcheck")
    if pngcheck is None:
        check(False, "pngcheck is not installed; run scripts/setup")
    elif png:
        path = os.path.join(host.dir, "snapshot.png")
        with open(path, "wb") as f:
            f.write(png)
        pc = subprocess.run([pngcheck, path], capture_output=True, text=True, timeout=30)
        check(pc.returncode == 0, "pngcheck accepts the chart: %s" % pc.stdout.strip())
    job = report.get("recording")
    if job:
        manifest = os.path.join(report.get("directory") or "", "recording.json")
        if os.path.isfile(manifest):
            with open(manifest, encoding="utf-8") as f:
                check(report.get("resource") == f.read(), "the recordings resource is recording.json byte for byte")
        else:
            check(False, "where the recording lies: %r" % (report.get("directory"),))


def check_cancelled_listen(p, ctcss_freq):
    """A long listen_summary brings progress notices; cancelled, it gets no answer and leaves no channel."""
    mid = p.next_id
    p.next_id += 1
    p.send({"jsonrpc": "2.0", "id": mid, "method": "tools/call",
            "params": {"name": "listen_summary", "arguments": {"target": ctcss_freq, "duration_s": 60},
                       "_meta": {"progressToken": "listen-1"}}})
    progress = []
    deadline = time.monotonic() + 60
    while len(progress) < 2 and time.monotonic() < deadline:
        msg = p.next(timeout=max(0.1, deadline - time.monotonic()))
        if isinstance(msg, dict) and msg.get("method") == "notifications/progress":
            progress.append(msg["params"])
    check(len(progress) >= 2 and progress[0].get("progressToken") == "listen-1" and progress[0].get("total") == 60,
          "progress notices of listen_summary: %r" % (progress,))
    p.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": mid, "reason": "e2e"}})
    try:
        answered = p.answer(mid, timeout=5)
    except queue.Empty:
        answered = None
    check(answered is None, "a cancelled listen_summary gets no answer: %r" % (answered,))
    channels = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        state = tool_json(p.call("get_state"))
        channels = state.get("channels", []) if state else None
        if channels is not None and len(channels) == 1:
            break
        time.sleep(0.5)
    check(channels is not None and len(channels) == 1, "only the tune's channel after the cancel: %r" % (channels,))


def check_jobs(p):
    """The job and record tools on a daemon whose store is empty."""
    empty = p.call("query_records", {"protocol": "aprs"})
    words = texts(empty)[0] if texts(empty) else ""
    check(tool_json(empty) is not None and "no records: no kept decode job for aprs has run" in words,
          "query_records on an empty store: %r" % (empty,))
    decoders = tool_json(p.call("list_decoders"))
    check(decoders is not None, "list_decoders answers")
    none = p.call("get_job", {"job": "1"})
    jobs = tool_json(p.call("list_jobs"))
    if jobs is not None and not jobs.get("jobs"):
        check(is_error(none) and texts(none)[0] == "the daemon has no jobs; scan or start_decode_job starts one",
              "get_job without jobs: %r" % (none,))


def live_decode_jobs(p, decoder):
    """The ids of the decode jobs of that decoder not yet ended; None when list_jobs fails."""
    jobs = tool_json(p.call("list_jobs"))
    if jobs is None:
        return None
    return [j["jobId"] for j in jobs.get("jobs", []) if (j.get("decode") or {}).get("decoder") == decoder and
            j.get("state") not in ("COMPLETED", "FAILED", "CANCELLED")]


def check_decoding(host, p):
    """The decoder tools on a looping APRS file radio: list_entities starts its own decoder and folds
    N0CALL-9, then a decode job is started, named by row and cancelled. Returns the radio's id."""
    dev = tool_json(p.call("attach_device", {"kind": "FILE", "path": aprs_recording(host.dir), "loop": True}))
    check(dev is not None and dev.get("deviceId", "").startswith("dev_"), "attach the APRS file: %r" % (dev,))
    if dev is None:
        return None
    device_id = dev["deviceId"]
    centre_capture(host, device_id, aprsfile.CENTER)
    heard = p.call("list_entities", {"protocol": "aprs", "duration_s": 5, "device": device_id}, timeout=240)
    prose = texts(heard)[0] if texts(heard) else ""
    entities = (tool_json(heard) or {}).get("entities", [])
    check(any(e.get("device_id") == "N0CALL-9" for e in entities) and
          "(a decoder was started for this call and stopped after it)" in prose,
          "list_entities aprs on the APRS file: %r" % (heard,))
    # The call cancels its decoder on its way out, allowing the cancel 2 s: a plug-in slow to exit (a
    # loaded machine, a sanitizer's exit checks) is stopped by the daemon after the answer.
    left = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        left = live_decode_jobs(p, "aprs")
        if left == []:
            break
        time.sleep(0.25)
    check(left == [], "the decoder list_entities started stops after it: %r" % (left,))
    started = p.call("start_decode_job", {"decoder": "aprs", "device": device_id}, timeout=120)
    job = tool_json(started)
    check(job is not None and job.get("jobId", "").startswith("job_"), "start_decode_job aprs: %r" % (started,))
    jobs = tool_json(p.call("list_jobs"))
    running = [j for j in (jobs or {}).get("jobs", []) if j.get("state") not in ("COMPLETED", "FAILED", "CANCELLED")]
    check(job is not None and [j["jobId"] for j in running] == [job["jobId"]],
          "list_jobs names the running job: %r" % (jobs,))
    if job is None:
        return device_id
    rows = [j["jobId"] for j in (jobs or {}).get("jobs", [])]
    row = str(rows.index(job["jobId"]) + 1) if job["jobId"] in rows else "1"
    got = p.call("get_job", {"job": row})
    check(tool_json(got) is not None and tool_json(got)["jobId"] == job["jobId"], "get_job %s: %r" % (row, got))
    cancelled = p.call("cancel_job", {"job": job["jobId"]})
    check(tool_json(cancelled) is not None and texts(cancelled)[0].startswith(job["jobId"] + " decode "),
          "cancel_job: %r" % (cancelled,))
    return device_id


def check_presence_ends(host, ctcss_freq):
    """A channel a server made without keep goes once the server has exited and its presence grace is over."""
    p = Peer(host)
    p.initialize()
    tune = p.call("tune", {"frequency": ctcss_freq}, timeout=240)
    check(tool_json(tune) is not None, "tune before the exit: %r" % (tune,))
    code, err = p.close()
    check(code == 0, "exit after close: %r %r" % (code, err))
    channels = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        r = run_corv(host, "state", "--json")
        channels = json.loads(r.stdout).get("channels", []) if r.returncode == 0 else None
        if channels == []:
            break
        time.sleep(0.5)
    check(channels == [], "channels after the server's exit and the grace: %r" % (channels,))


def main():
    try:
        run_all()
    except BaseException:
        print_peers()
        raise
    if failures.items:
        print_peers()
    failures.exit()


def run_all():
    check_without_daemon()
    with TestHost() as host:
        path, sidecar, ctcss_freq = demo_recording(host.dir)
        check_lifecycle(host)
        p = Peer(host, "--log", host.log_path)
        init = p.initialize()
        result = (init or {}).get("result", {})
        check(result.get("serverInfo", {}).get("name") == "corvane" and result.get("instructions"),
              "initialize: %r" % (init,))
        check_catalogue(p)
        check_reference(p)
        check_jobs(p)
        device_id = check_radio(host, p, path, sidecar, ctcss_freq)
        if device_id:
            check_scan(p, sidecar, device_id)
        aprs_device = check_decoding(host, p)
        code, err = p.close()
        check(code == 0, "the first server's exit: %r %r" % (code, err))
        check_presence_ends(host, ctcss_freq)
        if device_id:
            check_sdk_peers(host, sidecar, device_id, ctcss_freq, aprs_device)
        for line in p.raw:
            try:
                json.loads(line)
            except ValueError:
                check(False, "a line on standard output that is not JSON: %r" % (line[:200],))


if __name__ == "__main__":
    main()
