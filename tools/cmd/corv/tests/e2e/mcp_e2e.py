"""corv mcp as an MCP client sees it, over its standard input and output, written from the protocol's
own documents: both protocol eras and their lifecycle rules, the tool catalogue and the argument
checks, the radio tools on the demo recording attached as a looping file radio (attach, tune, set,
get_state, stop), the reference tools, a second server refused by the first one's channel, the
framing rules (a 5 MiB line, a batch), and the end of input. Without a daemon, corv mcp exits 3
with nothing on standard output, and --json exits 2."""

import json
import os
import queue
import subprocess
import sys
import threading
import time

from corvane.v1 import control_pb2
from corvsupport import CORV, Failures, TestHost, corv_env, identity, run_corv

ROOT = os.environ["CORVANE_SOURCE_DIR"]
MODERN = "2026-07-28"
READ_TOOLS = {"list_devices", "get_state", "daemon_logs", "list_bands", "list_presets", "help", "find_recordings",
              "get_recording"}

failures = Failures()
check = failures.check


class Peer:
    """One corv mcp child and the lines it writes, read on a thread of their own."""

    def __init__(self, host, *extra):
        self.proc = subprocess.Popen([CORV, "mcp"] + list(extra), env=corv_env(host), cwd=host.dir,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.raw = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.raw.append(line)
            self.lines.put(line)
        self.lines.put(None)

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
        return code, self.proc.stderr.read().decode("utf-8", "replace")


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
        return
    # A file radio tunes only at its own centre: the capture is made there, as play would.
    host.control().CreateCapture(control_pb2.CreateCaptureRequest(device_id=desc["deviceId"],
                                                                  center_hz=sidecar["center_hz"]),
                                 metadata=identity(), timeout=180)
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
        check_radio(host, p, path, sidecar, ctcss_freq)
        code, err = p.close()
        check(code == 0, "the first server's exit: %r %r" % (code, err))
        check_presence_ends(host, ctcss_freq)
        for line in p.raw:
            try:
                json.loads(line)
            except ValueError:
                check(False, "a line on standard output that is not JSON: %r" % (line[:200],))
    failures.exit()


if __name__ == "__main__":
    main()
