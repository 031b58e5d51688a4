"""Another client's view of the app: replays the daemon's retained events and checks that the
device and capture the app made name the app as their cause.

  caused_by_watcher.py SOCKET DEVICE_ID CAPTURE_ID

Exits 0 once both were seen caused by "app_" + a ULID, kind "app", label "Corvane"; 1 when one is
missing or names another cause. The stubs come from PYTHONPATH.
"""
import re
import sys

import grpc

from corvane.v1 import control_pb2, control_pb2_grpc

APP_ID = re.compile(r"^app_[0-9A-HJKMNP-TV-Z]{26}$")
ME = (("corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5RWATCH0"), ("corvane-client-kind", "cli"),
      ("corvane-client-label", "watcher"))


def main():
    socket, device, capture = sys.argv[1:4]
    channel = grpc.insecure_channel("unix:" + socket)
    stub = control_pb2_grpc.ControlStub(channel)
    # Replays what the daemon retained, then live; the app's events are in the replay.
    call = stub.WatchEvents(control_pb2.EventScope(daemon=True, since_seq=0), metadata=ME, timeout=10)
    seen = {"device": False, "capture": False}
    faults = []
    try:
        for event in call:
            kind = event.WhichOneof("body")
            ours = (kind == "device" and event.device.device_id == device) or \
                   (kind == "capture" and event.capture.capture_id == capture)
            if not ours or event.caused_by.client_id == "daemon":
                continue
            by = event.caused_by
            print("seq %d %s by %s %s %s" % (event.seq, kind, by.client_id, by.kind, by.label), flush=True)
            if not (APP_ID.match(by.client_id) and by.kind == "app" and by.label == "Corvane"):
                faults.append("seq %d %s names %r" % (event.seq, kind, (by.client_id, by.kind, by.label)))
            seen[kind] = True
            if all(seen.values()):
                call.cancel()
                break
    except grpc.RpcError as error:
        if error.code() != grpc.StatusCode.CANCELLED:
            faults.append("WatchEvents ended %s: %s" % (error.code().name, error.details()))
    for kind, found in seen.items():
        if not found:
            faults.append("no %s event caused by the app" % kind)
    for fault in faults:
        print("FAIL: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
