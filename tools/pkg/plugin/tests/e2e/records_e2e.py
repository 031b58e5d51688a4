"""Decoded records over corvaned: a kept APRS job on an IQ-file radio streams its records live and
replays them after a known seq, keeps them in private files that a plain protobuf reader counts,
answers queries by protocol, job, device, kind, time, place and fields, lists them as resources, and
announces them by webhook, shell hook and desktop notification; a restart numbers on in the same
file, and a small store cap prunes the oldest job first.

Environment: CORVANED, CORVANE_DECODERS (the staged decoder directory), PYTHONPATH with the stubs
and hostsupport.
"""
import http.server
import json
import os
import stat
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import grpc

from corvane.v1 import control_pb2, decode_pb2, decode_pb2_grpc, jobs_pb2, jobs_pb2_grpc  # noqa: E402
from hostsupport import TIMEOUT, Daemon, Failures, RecordStream, identity, wait_until  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from aprsfile import CENTER, OFFSET, make_iq  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parents[5] / "scripts" / "lib"))
import framing  # noqa: E402

FREQ = CENTER + OFFSET
# K1ABC's beacon in aprsfile: 49°03.50' N, 72°01.75' W.
K1ABC = (49 + 3.5 / 60, -(72 + 1.75 / 60))

failures = Failures()
check = failures.check



def decode_request(keep=False, predicate=None, notify=None):
    config = decode_pb2.DecodeConfig(decoder="aprs", frequency_hz=FREQ, keep=keep)
    if predicate is not None:
        config.predicate.CopyFrom(predicate)
    if notify is not None:
        config.notify.CopyFrom(notify)
    return jobs_pb2.StartJobRequest(decode=config)


def read_frames(path):
    """The DecodeRecords of a records file; a torn tail ends it."""
    records = []
    with open(path, "rb") as stream:
        while (body := framing.read_whole(stream)) is not None:
            records.append(decode_pb2.DecodeRecord.FromString(body))
    return records


def wall_time(record, page):
    """A record's wall time from the page's anchors, the way the store dates it."""
    s, c = record.time.sample_index, record.time.capture_id
    candidates = [a for a in page.anchors if a.anchor.capture_id == c] or list(page.anchors)
    chosen = None
    for a in candidates:
        if a.from_sample <= s and (chosen is None or a.from_sample >= chosen.from_sample):
            chosen = a
    chosen = chosen or candidates[0]
    anchor = chosen.anchor
    if anchor.sample_rate == 0:
        return anchor.host_time_ns
    return anchor.host_time_ns + int((s / anchor.sample_rate) * 1e9 * (anchor.drift_ppm * 0.000001 + 1))


class Receiver(http.server.BaseHTTPRequestHandler):
    """Records the POSTs it gets and answers with the server's status."""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.server.posts.append((self.path, self.headers.get("Content-Type"), body))
        self.send_response(self.server.status)
        self.end_headers()

    def log_message(self, *args):
        pass


def receiver(status):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Receiver)
    server.posts, server.status = [], status
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_device(host, path, me):
    host.control().AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=path, loop=True), metadata=me,
                                    timeout=TIMEOUT)


def subscribe_and_files(host, decoders, jobs, me, store):
    """The kept job's live stream, its replay, a predicate, and its files' modes."""
    live = RecordStream(decoders, decode_pb2.RecordSubscription(job_id="job_01JAAAAAAAAAAAAAAAAAAAAAAA"), me)
    kept = jobs.StartJob(decode_request(keep=True), metadata=me, timeout=TIMEOUT)
    mine = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=kept.job_id), me)
    everything = RecordStream(decoders, decode_pb2.RecordSubscription(all=False), me)
    only = decode_pb2.Predicate(all=[decode_pb2.Clause(field=decode_pb2.FieldTest(
        field="device_id", op=decode_pb2.PRED_EQ, values=[decode_pb2.FieldValue(text="N0CALL-9")]))])
    picky = jobs.StartJob(decode_request(predicate=only), metadata=me, timeout=TIMEOUT)
    filtered = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=picky.job_id), me)
    check(wait_until(lambda: mine.count() >= 6, 90), "the kept job streams live (%d records)" % mine.count())
    check(wait_until(lambda: filtered.count() >= 2, 60), "the filtered job streams (%d)" % filtered.count())
    n = mine.count()
    replay = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=kept.job_id, since_seq=0), me)
    check(wait_until(lambda: replay.count() > n), "a subscription from seq 0 replays, then goes on live")
    seqs = replay.seqs()
    check(seqs[:n] == list(range(1, n + 1)), "the replay numbers 1…%d (%s)" % (n, seqs[:n + 2]))
    check(mine.seqs() == list(range(1, mine.count() + 1)), "the live stream numbers from 1")
    check(all(r.device_id == "N0CALL-9" for r in filtered.records),
          "the predicate admits only N0CALL-9 (%s)" % sorted({r.device_id for r in filtered.records}))
    check(live.count() == 0, "a subscription to a job that does not exist streams nothing")
    streamed = {r.job_id for r in everything.records}
    check({kept.job_id, picky.job_id} <= streamed, "an all:false subscription streams every job")
    for sub in (live, mine, everything, filtered, replay):
        sub.cancel()
    jobs.CancelJob(jobs_pb2.JobRef(job_id=picky.job_id), metadata=me, timeout=TIMEOUT)

    records = Path(store) / "records"
    modes = {p.name: stat.S_IMODE(p.stat().st_mode) for p in [records, *records.iterdir()]}
    check(modes.get("records") == 0o700 and all(m == 0o600 for name, m in modes.items() if name != "records"),
          "the records directory is 700 and its files 600 (%s)" % {k: oct(v) for k, v in modes.items()})
    return kept


def queries(decoders, resources, me, job_id):
    every = decoders.QueryRecords(decode_pb2.RecordQuery(job_id=job_id), metadata=me, timeout=TIMEOUT)
    n = len(every.records)
    check(n >= 6 and not every.truncated, "the kept job's records come back (%d)" % n)
    times = [wall_time(r, every) for r in every.records]
    check(times == sorted(times, reverse=True), "newest first")
    check({a.anchor.capture_id for a in every.anchors} >= {r.time.capture_id for r in every.records},
          "the anchors date every record's capture")
    by_protocol = decoders.QueryRecords(decode_pb2.RecordQuery(protocol="aprs"), metadata=me, timeout=TIMEOUT)
    check(len(by_protocol.records) == n, "protocol aprs finds them (%d)" % len(by_protocol.records))
    check(not decoders.QueryRecords(decode_pb2.RecordQuery(protocol="ais"), metadata=me, timeout=TIMEOUT).records,
          "protocol ais finds none")
    station = decoders.QueryRecords(decode_pb2.RecordQuery(device_id="K1ABC"), metadata=me, timeout=TIMEOUT)
    check(station.records and all(r.device_id == "K1ABC" for r in station.records), "by device")
    kind = station.records[0].kind if station.records else ""
    by_kind = decoders.QueryRecords(decode_pb2.RecordQuery(kind=kind), metadata=me, timeout=TIMEOUT)
    check(by_kind.records and all(r.kind == kind for r in by_kind.records), "by kind %r" % kind)

    middle = every.records[n // 2]
    t = wall_time(middle, every)
    exact = decoders.QueryRecords(decode_pb2.RecordQuery(job_id=job_id, since_ns=t, until_ns=t), metadata=me,
                                  timeout=TIMEOUT)
    check(middle.record_id in [r.record_id for r in exact.records], "since_ns and until_ns are inclusive")
    later = decoders.QueryRecords(decode_pb2.RecordQuery(job_id=job_id, since_ns=t + 1), metadata=me, timeout=TIMEOUT)
    check(middle.record_id not in [r.record_id for r in later.records], "since_ns one later leaves it out")

    near = decode_pb2.Position(latitude=K1ABC[0] + 0.01, longitude=K1ABC[1])  # about 1.1 km north
    for radius, expect in ((2000, True), (500, False)):
        page = decoders.QueryRecords(decode_pb2.RecordQuery(near=near, radius_m=radius), metadata=me, timeout=TIMEOUT)
        found = bool(page.records) and all(r.device_id == "K1ABC" for r in page.records)
        check(found == expect, "within %d m of the beacon: %s" % (radius, [r.device_id for r in page.records]))

    fielded = [r for r in every.records if r.fields]
    if fielded:
        name, value = next(iter(fielded[0].fields.items()))
        page = decoders.QueryRecords(decode_pb2.RecordQuery(job_id=job_id, fields=[decode_pb2.FieldMatch(
            name=name, equals=value)]), metadata=me, timeout=TIMEOUT)
        check(page.records and all(r.fields[name] == value for r in page.records), "a field equality on %s" % name)
    check(not decoders.QueryRecords(decode_pb2.RecordQuery(in_effect=True), metadata=me, timeout=TIMEOUT).records,
          "APRS records have no validity: in_effect finds none")

    short = decoders.QueryRecords(decode_pb2.RecordQuery(limit=n - 1), metadata=me, timeout=TIMEOUT)
    check(short.truncated and len(short.records) == n - 1, "limit n-1 is truncated")
    check({a.anchor.capture_id for a in short.anchors} <= {r.time.capture_id for r in every.records},
          "the page's anchors are its own jobs'")

    listed = resources.ListResources(jobs_pb2.ListResourcesRequest(kind=jobs_pb2.RECORDS), metadata=me,
                                     timeout=TIMEOUT).resources
    mine = [r for r in listed if r.uri == "corv://records/" + job_id]
    check(len(mine) == 1, "ListResources lists corv://records/%s" % job_id)
    if mine:
        meta = mine[0].metadata
        check(meta.get("protocol") == "aprs" and meta.get("records", "").isdigit() and "version" in meta
              and meta.get("created_at_ns") == str(mine[0].created_at_ns), "its metadata (%s)" % dict(meta))
    path = resources.ResolveLocalPath(jobs_pb2.ResourceRef(uri="corv://records/" + job_id), metadata=me,
                                      timeout=TIMEOUT).path
    check(path.endswith("/records/%s.records" % job_id) and os.path.exists(path), "ResolveLocalPath gives the file")


def notifications(host, jobs, me, tmp, calls):
    """Webhook, shell and desktop targets, one job each."""
    decoders = decode_pb2_grpc.DecodersStub(host.channel)
    quiet = jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(macos_notification=False)), metadata=me,
                          timeout=TIMEOUT)
    sub = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=quiet.job_id), me)
    check(wait_until(lambda: sub.count() >= 3, 60), "the job without a desktop notification has records")
    sub.cancel()
    jobs.CancelJob(jobs_pb2.JobRef(job_id=quiet.job_id), metadata=me, timeout=TIMEOUT)
    check(not calls.exists(), "macos_notification false posts nothing")

    good, bad = receiver(204), receiver(500)
    hooks = [
        jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(
            webhook="http://127.0.0.1:%d/in" % good.server_port)), metadata=me, timeout=TIMEOUT),
        jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(
            webhook="http://127.0.0.1:%d/in?token=SECRET" % bad.server_port)), metadata=me, timeout=TIMEOUT),
        jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(
            shell='cat >> %s/h.jsonl; echo "$CORVANE_PROTOCOL $CORVANE_DEVICE_ID" >> %s/h.env' % (tmp, tmp))),
            metadata=me, timeout=TIMEOUT),
        jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(macos_notification=True)), metadata=me,
                      timeout=TIMEOUT),
    ]
    check(wait_until(lambda: len(good.posts) >= 3 and len(bad.posts) >= 1, 90),
          "the webhooks are posted (%d, %d)" % (len(good.posts), len(bad.posts)))
    env_file, json_file = tmp / "h.env", tmp / "h.jsonl"
    check(wait_until(lambda: env_file.exists() and len(env_file.read_text().splitlines()) >= 3, 60),
          "the shell hook ran for the records")
    check(wait_until(lambda: calls.exists() and len(calls.read_text().splitlines()) >= 2, 60),
          "notify-send was run")
    if good.posts:
        path, kind, body = good.posts[0]
        record = json.loads(body)
        check(path == "/in" and kind == "application/json", "one POST of application/json (%s %s)" % (path, kind))
        check(record.get("recordId", "").startswith("rec_") and isinstance(record.get("seq"), str)
              and record.get("protocol") == "aprs", "its body is the record's proto3 JSON (%s)" % body[:120])
    if env_file.exists() and json_file.exists():
        envs = env_file.read_text().splitlines()
        bodies = json_file.read_text()
        check(all(line.startswith("aprs ") for line in envs) and "N0CALL-9" in " ".join(envs),
              "the hook sees CORVANE_PROTOCOL and CORVANE_DEVICE_ID (%s)" % envs[:3])
        check('"recordId"' in bodies, "the hook reads the record's JSON on standard input")
    if calls.exists():
        lines = calls.read_text().splitlines()
        check(lines and all(line.startswith("-- Corvane: aprs ") for line in lines),
              "notify-send gets -- \"Corvane: aprs\" \"<device> <kind>\" (%s)" % lines[:2])
    log = host.output()
    check("webhook http://127.0.0.1:%d answered 500 for rec_" % bad.server_port in log,
          "a 500 is logged with the host alone")
    check("SECRET" not in log, "the webhook's token stays out of the log")

    mcp = identity(kind="mcp", label="agent")
    try:
        jobs.StartJob(decode_request(notify=decode_pb2.NotifyTarget(shell="true")), metadata=mcp, timeout=TIMEOUT)
        check(False, "an mcp client may not set a shell hook")
    except grpc.RpcError as error:
        check(error.code() == grpc.StatusCode.FAILED_PRECONDITION and "only corv and the app" in error.details(),
              "an mcp client's shell hook is refused (%s %s)" % (error.code(), error.details()))
    for job in hooks:
        jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
    good.shutdown()
    bad.shutdown()


def files_agree(store, kept):
    """After CancelJob the records file holds what the sidecar counts, and the sidecar is sorted."""
    base = Path(store) / "records" / kept.job_id
    sidecar = json.loads(Path(str(base) + ".json").read_text())
    frames = read_frames(str(base) + ".records")
    check(len(frames) == sidecar["count"], "the file holds the sidecar's count (%d, %d)" % (len(frames),
                                                                                         sidecar["count"]))
    check([r.seq for r in frames] == list(range(1, len(frames) + 1)), "the file's seqs run 1…n")
    sorted_text = subprocess.run(["jq", "-S", ".", str(base) + ".json"], capture_output=True, text=True).stdout
    plain = subprocess.run(["jq", ".", str(base) + ".json"], capture_output=True, text=True).stdout
    check(sorted_text == plain and sorted_text, "the sidecar's keys are sorted")


def kept_across_restart(tmp, path, dec):
    me = identity()
    args = ("--decoders", str(dec))
    store = tmp / "store"
    with Daemon(*args, "--store", str(store)) as host:
        start_device(host, path, me)
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        decoders = decode_pb2_grpc.DecodersStub(host.channel)
        job = jobs.StartJob(decode_request(keep=True), metadata=me, timeout=TIMEOUT)
        sub = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=job.job_id), me)
        check(wait_until(lambda: sub.count() >= 3, 90), "the kept job has records before the restart")
        sub.cancel()
    base = store / "records" / job.job_id
    before = json.loads(Path(str(base) + ".json").read_text())
    n = before["count"]
    check(len(read_frames(str(base) + ".records")) == n, "a stop flushes every record (%d)" % n)
    with Daemon(*args, "--store", str(store)) as host:
        try:
            start_device(host, path, me)
        except grpc.RpcError:
            pass  # the daemon remembered it
        decoders = decode_pb2_grpc.DecodersStub(host.channel)
        sub = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=job.job_id), me)
        check(wait_until(lambda: sub.count() >= 1, 90), "the resumed job streams again")
        seqs = sub.seqs()
        sub.cancel()
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        jobs.CancelJob(jobs_pb2.JobRef(job_id=job.job_id), metadata=me, timeout=TIMEOUT)
        check(seqs and seqs[0] == n + 1, "it numbers on from %d (%s)" % (n + 1, seqs[:3]))
    after = json.loads(Path(str(base) + ".json").read_text())
    check(after["created_at_ns"] == before["created_at_ns"] and len(after["anchors"]) == len(before["anchors"]) + 1,
          "the same sidecar, one anchor more (%d, %d)" % (len(before["anchors"]), len(after["anchors"])))
    frames = read_frames(str(base) + ".records")
    check([r.seq for r in frames] == list(range(1, len(frames) + 1)), "one file, numbered 1…%d" % len(frames))

    # A second kept job, then a restart with a cap below both: the oldest goes first.
    with Daemon(*args, "--store", str(store)) as host:
        try:
            start_device(host, path, me)
        except grpc.RpcError:
            pass
        jobs = jobs_pb2_grpc.JobsStub(host.channel)
        newer = jobs.StartJob(decode_request(keep=True), metadata=me, timeout=TIMEOUT)
        decoders = decode_pb2_grpc.DecodersStub(host.channel)
        sub = RecordStream(decoders, decode_pb2.RecordSubscription(job_id=newer.job_id), me)
        check(wait_until(lambda: sub.count() >= 2, 90), "a second kept job has records")
        sub.cancel()
        jobs.CancelJob(jobs_pb2.JobRef(job_id=newer.job_id), metadata=me, timeout=TIMEOUT)
    newer_size = (store / "records" / (newer.job_id + ".records")).stat().st_size
    with Daemon(*args, "--store", str(store), "--store-cap", str(newer_size)) as host:
        names = sorted(p.name for p in (store / "records").iterdir())
        check(names == sorted([newer.job_id + ".json", newer.job_id + ".records"]),
              "a small cap prunes the oldest job first (%s)" % names)


def list_decoders(decoders, me, dec, store, user):
    listed = decoders.ListDecoders(decode_pb2.ListDecodersRequest(), metadata=me, timeout=TIMEOUT)
    names = [d.name for d in listed.decoders]
    check(names and names[0] == "mine" and "aprs" in names, "our decoder comes first, then the shipped (%s)" % names)
    check("intruder" not in names and not any(str(user) in p for p in listed.search_path),
          "the user's own decoders stay out of a test daemon (%s, %s)" % (names, list(listed.search_path)))
    check(list(listed.search_path)[:1] == [str(dec)] and len(listed.search_path) >= 2,
          "search_path in order (%s)" % list(listed.search_path))
    check(listed.store_path == str(store) and listed.store_cap_bytes > 0,
          "store_path and cap (%s %d %d)" % (listed.store_path, listed.store_cap_bytes, listed.store_age_days))


def main():
    with tempfile.TemporaryDirectory(prefix="corv-records-") as tmp:
        tmp = Path(tmp)
        path = make_iq(tmp)
        dec = tmp / "dec"
        dec.mkdir(mode=0o700)
        mine = dec / "mine"
        mine.mkdir(mode=0o700)
        (mine / "manifest.json").write_text(json.dumps(dict(name="mine", executable="/bin/cat")))
        os.chmod(mine / "manifest.json", 0o600)
        # A notify-send of our own, first on the daemon's PATH: CI has no desktop session.
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        calls = tmp / "notify-send.calls"
        fake = bin_dir / "notify-send"
        fake.write_text('#!/bin/sh\necho "$*" >> %s\n' % calls)
        fake.chmod(0o755)
        # A decoder installed for whoever runs the tests, in both places the daemon would look for
        # one: a test daemon must never find it.
        user = tmp / "user"
        for root in (user / "home" / ".local" / "share", user / "share"):
            intruder = root / "Corvane" / "decoders" / "intruder"
            intruder.mkdir(parents=True, mode=0o700)
            (intruder / "manifest.json").write_text(json.dumps(dict(name="intruder", executable="/bin/cat")))
        outside = {name: os.environ.get(name) for name in ("HOME", "XDG_DATA_HOME")}
        os.environ.update(HOME=str(user / "home"), XDG_DATA_HOME=str(user / "share"))
        saved = os.environ["PATH"]
        os.environ["PATH"] = "%s:%s" % (bin_dir, saved)
        store = tmp / "store1"
        me = identity()
        try:
            with Daemon("--decoders", str(dec), "--store", str(store), "--store-age", "30") as host:
                start_device(host, path, me)
                jobs = jobs_pb2_grpc.JobsStub(host.channel)
                decoders = decode_pb2_grpc.DecodersStub(host.channel)
                resources = jobs_pb2_grpc.ResourcesStub(host.channel)
                list_decoders(decoders, me, dec, store, user)
                kept = subscribe_and_files(host, decoders, jobs, me, store)
                queries(decoders, resources, me, kept.job_id)
                notifications(host, jobs, me, tmp, calls)
                jobs.CancelJob(jobs_pb2.JobRef(job_id=kept.job_id), metadata=me, timeout=TIMEOUT)
                files_agree(store, kept)
        finally:
            os.environ["PATH"] = saved
            for name, value in outside.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        kept_across_restart(tmp, path, dec)
    failures.exit()


main()
