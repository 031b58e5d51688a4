"""The orderly stop: SIGTERM while a Bulk stream, WatchEvents and Telemetry are open ends each call
with OK and the daemon with 0, its files gone; and SIGTERM at any moment of the start-up leaves
nothing behind."""

import os
import random
import signal
import threading
import time

import grpc

from corvane.v1 import bulk_pb2, bulk_pb2_grpc, control_pb2, telemetry_pb2, telemetry_pb2_grpc
from daemonsupport import ROUNDS, TIMEOUT, Daemon, Failures, Workspace, tone_capture
from hostsupport import identity

failures = Failures()
check = failures.check


class OpenCall:
    """A server stream read to its end on a thread: how it ended, and whether anything arrived."""

    def __init__(self, name, call):
        self.name = name
        self.call = call
        self.first = threading.Event()
        self.status = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            for _ in self.call:
                self.first.set()
            self.status = grpc.StatusCode.OK
        except grpc.RpcError as error:
            self.status = error.code()
        self.first.set()


def stop_with_open_streams():
    ws = Workspace()
    daemon = Daemon(ws).wait_listening()
    try:
        me = identity()
        control, capture = tone_capture(daemon, me)
        bulk = bulk_pb2_grpc.BulkStub(daemon.channel)
        stream = bulk.Subscribe(bulk_pb2.SubscribeRequest(capture_id=capture.capture_id, kind=bulk_pb2.IQ),
                                metadata=me, timeout=TIMEOUT)
        events = control.WatchEvents(control_pb2.EventScope(daemon=True), metadata=me, timeout=TIMEOUT * 2)
        events.initial_metadata()
        calls = [
            OpenCall("Bulk", bulk.Stream(bulk_pb2.StreamRef(stream_id=stream.stream_id), metadata=me,
                                         timeout=TIMEOUT * 2)),
            OpenCall("WatchEvents", events),
            OpenCall("Telemetry", telemetry_pb2_grpc.TelemetryStub(daemon.channel).Subscribe(
                telemetry_pb2.TelemetrySubscription(daemon=True), metadata=me, timeout=TIMEOUT * 2)),
        ]
        for call in (calls[0], calls[2]):
            check(call.first.wait(TIMEOUT) and call.status is None, "%s delivers before the stop" % call.name)

        status = daemon.stop()
        check(status == 0, "SIGTERM with open streams gives 0, not %s:\n%s" % (status, daemon.output()))
        for call in calls:
            call.thread.join(TIMEOUT)
            check(call.status == grpc.StatusCode.OK, "%s ends with OK, not %s" % (call.name, call.status))
        check(ws.leftovers() == [], "the files are gone: %s" % ws.leftovers())
    finally:
        if daemon.process.poll() is None:
            daemon.process.kill()
            daemon.process.wait()
        ws.remove()


def stop_during_start_up():
    """Half the rounds signal once the pidfile is written (the start-up is under way), the others
    after a random moment, which may be before the signal handler is installed."""
    handled = 0
    for round_number in range(ROUNDS):
        ws = Workspace()
        daemon = Daemon(ws, name="round")
        try:
            if round_number % 2 == 0:
                deadline = time.monotonic() + TIMEOUT
                while not os.path.exists(ws.pidfile) and daemon.process.poll() is None \
                        and time.monotonic() < deadline:
                    time.sleep(0.001)
            else:
                time.sleep(random.uniform(0, 0.2))
            daemon.signal(signal.SIGTERM)
            status = daemon.wait()
            check(status in (0, -signal.SIGTERM), "round %d: status %s:\n%s" % (round_number, status, daemon.output()))
            handled += status == 0
            check(ws.leftovers() == [], "round %d: left behind: %s" % (round_number, ws.leftovers()))
        finally:
            if daemon.process.poll() is None:
                daemon.process.kill()
                daemon.process.wait()
            ws.remove()
    check(handled >= ROUNDS // 2, "the orderly stop ran in the rounds signalled after the pidfile (%d)" % handled)


stop_with_open_streams()
stop_during_start_up()
failures.exit()
