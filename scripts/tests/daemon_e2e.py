"""The demo recording through the daemon: a channel on every "expect" entry of a 12 s recording,
squelch set just above each channel's noise floor, then over one loop of the file the squelch opens
on every keyed NFM channel and stays open on the AM carrier, the CTCSS channel reports SUB_AUDIBLE
CTCSS at the generator's tone (and no other channel does), and the APRS channel's Bulk audio,
resampled with sox to 22,050 Hz, decodes with multimon-ng.

Environment: CORVANED (the daemon), the stubs and hostsupport on PYTHONPATH."""

import json
import math
import os
import queue
import statistics
import subprocess
import threading
import time
from pathlib import Path

import grpc

from corvane.v1 import bulk_pb2, bulk_pb2_grpc, common_pb2, control_pb2, telemetry_pb2, telemetry_pb2_grpc
from hostsupport import TIMEOUT, Failures, TestHost, identity

ROOT = Path(__file__).resolve().parents[2]
SECONDS = 12
# A capture's first start plans its FFTs: slow under the sanitizers.
CAPTURE_TIMEOUT = 180
MODES = {"nfm": common_pb2.NFM, "am": common_pb2.AM}
SQUELCH_MARGIN_DB = 6.0
# The APRS audio read covers one loop of the file and this much more, longer than the packet's keyed
# span: one loop alone, started while the packet plays, holds only its two halves, at either end.
APRS_OVERLAP_S = 2

failures = Failures()
check = failures.check


def collect(stub, request, metadata, seconds):
    """Telemetry of one subscription for `seconds`."""
    call = stub.Subscribe(request, metadata=metadata)
    items = queue.Queue()

    def read():
        try:
            for msg in call:
                items.put(msg)
        except grpc.RpcError:
            pass

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    time.sleep(seconds)  # the collection window itself, not a synchronisation
    call.cancel()
    reader.join(TIMEOUT)
    out = []
    while not items.empty():
        out.append(items.get())
    return out


def noise_floors(telemetry, me, channels):
    """Each channel's floor, dBFS (power less SNR), from meter readings of the daemon scope."""
    floors = {c: [] for c in channels}
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and min(len(v) for v in floors.values()) < 5:
        request = telemetry_pb2.TelemetrySubscription(daemon=True, types=[telemetry_pb2.METER])
        for msg in collect(telemetry, request, me, 1.0):
            m = msg.meter
            if m.channel_id in floors and math.isfinite(m.snr_db) and m.power_dbfs > -200:
                floors[m.channel_id].append(m.power_dbfs - m.snr_db)
    return {c: statistics.median(v) for c, v in floors.items() if len(v) >= 5}


def read_audio(bulk, me, channel_id, seconds, result):
    descriptor = bulk.Subscribe(bulk_pb2.SubscribeRequest(channel_id=channel_id, kind=bulk_pb2.AUDIO),
                                metadata=me, timeout=TIMEOUT)
    rate = descriptor.audio.sample_rate
    pcm = bytearray()
    call = bulk.Stream(bulk_pb2.StreamRef(stream_id=descriptor.stream_id), metadata=me, timeout=seconds + 60)
    for frame in call:
        pcm += frame.payload
        if len(pcm) >= 2 * rate * seconds:
            break
    call.cancel()
    result.update(rate=rate, pcm=bytes(pcm), format=descriptor.audio.format)


def main():
    with TestHost() as host:
        stem = os.path.join(host.dir, "demo")
        subprocess.run([str(ROOT / "scripts" / "make-demo-iq"), "--seconds", str(SECONDS), "--out", stem],
                       check=True, capture_output=True, timeout=120)
        with open(stem + ".json", encoding="utf-8") as f:
            sidecar = json.load(f)
        plan = sidecar["generator"]["channels"]
        me = identity()
        control = host.control()
        telemetry = telemetry_pb2_grpc.TelemetryStub(host.channel)
        bulk = bulk_pb2_grpc.BulkStub(host.channel)

        device = control.AttachFileDevice(control_pb2.AttachFileDeviceRequest(path=stem + ".cf32", loop=True),
                                          metadata=me, timeout=TIMEOUT)
        capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device.device_id,
                                                                          center_hz=sidecar["center_hz"]),
                                        metadata=me, timeout=CAPTURE_TIMEOUT)
        check(capture.sample_rate == sidecar["sample_rate"], "rate 0 gives the sidecar's rate")
        named = {}
        for entry, planned in zip(sidecar["expect"], plan):
            channel = control.CreateChannel(control_pb2.CreateChannelRequest(
                capture_id=capture.capture_id, offset_hz=entry["offset_hz"], bandwidth_hz=entry["bandwidth_hz"],
                mode=MODES[entry["mode"]]), metadata=me, timeout=TIMEOUT)
            named[channel.channel_id] = planned
        by_name = {planned["name"]: channel_id for channel_id, planned in named.items()}

        floors = noise_floors(telemetry, me, list(named))
        check(len(floors) == len(named), "a noise floor for every channel: %s" % floors)
        writes = [control_pb2.ParamWrite(tag=i + 1, target_id=c, squelch_auto_db=round(f + SQUELCH_MARGIN_DB, 1))
                  for i, (c, f) in enumerate(floors.items())]
        summary = control.WriteParams(iter(writes), metadata=me, timeout=TIMEOUT)
        check(summary.writes_applied == len(writes), "squelch writes applied: %s" % summary)

        audio = {}
        aprs_reader = threading.Thread(target=read_audio,
                                       args=(bulk, me, by_name["aprs"], SECONDS + APRS_OVERLAP_S, audio), daemon=True)
        aprs_reader.start()
        msgs = collect(telemetry, telemetry_pb2.TelemetrySubscription(daemon=True), me, SECONDS + 1)
        aprs_reader.join(SECONDS + 60)

        def bodies(kind, channel_id):
            return [getattr(m, kind) for m in msgs if m.WhichOneof("body") == kind
                    and getattr(m, kind).channel_id == channel_id]

        for channel_id, planned in named.items():
            name = planned["name"]
            opens = [s for s in bodies("squelch", channel_id) if s.open]
            meters = bodies("meter", channel_id)
            if planned["content"] == "tone":
                share = sum(m.squelch_open for m in meters) / max(1, len(meters))
                check(share > 0.9, "%s: the squelch stays open on the carrier (%.0f%% of meters)" % (name, 100 * share))
            else:
                check(len(opens) >= 1, "%s: the squelch opens on the keyed channel (%d opens)" % (name, len(opens)))
                share = sum(m.squelch_open for m in meters) / max(1, len(meters))
                check(share < 0.95, "%s: and closes between transmissions (open %.0f%%)" % (name, 100 * share))
            tones = [s for s in bodies("sub_audible", channel_id) if s.kind == telemetry_pb2.SUB_AUDIBLE_CTCSS]
            if planned.get("ctcss_hz"):
                check(tones and all(t.standard_tone_hz == planned["ctcss_hz"] for t in tones),
                      "%s: SUB_AUDIBLE CTCSS at %.1f Hz: %s" % (name, planned["ctcss_hz"],
                                                                 sorted({t.standard_tone_hz for t in tones})))
            else:
                check(not tones, "%s: no CTCSS claimed (%d)" % (name, len(tones)))

        check(audio.get("format") == bulk_pb2.S16 and len(audio.get("pcm", b"")) > 0, "the APRS channel's audio arrived")
        if audio.get("pcm"):
            sox = subprocess.run(["sox", "-t", "raw", "-r", str(audio["rate"]), "-e", "signed", "-b", "16", "-c", "1",
                                  "-", "-t", "raw", "-r", "22050", "-"], input=audio["pcm"], capture_output=True,
                                 check=True, timeout=60)
            decoded = subprocess.run(["multimon-ng", "-q", "-t", "raw", "-a", "AFSK1200", "-"], input=sox.stdout,
                                     capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
            aprs = next(p for p in plan if p["content"] == "aprs")["aprs"]
            header = "fm %s to %s-0 via %s" % (aprs["source"], aprs["destination"], ",".join(aprs["path"]))
            check(header in decoded and "Corvane demo #" in decoded,
                  "multimon-ng decodes the APRS packet (%s):\n%s" % (header, decoded))
    failures.exit()


if __name__ == "__main__":
    main()
