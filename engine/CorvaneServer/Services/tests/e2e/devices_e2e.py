"""rtl_tcp lifecycle: attach a remote server, remember it in devices.json, lose and regain its link
under a capture, attach it again without a second connection, detach it, and fail on a server that
does not answer."""

import json
import os
import socket
import struct
import threading
import time

import grpc

from corvane.v1 import control_pb2
from hostsupport import TIMEOUT, EventReader, Failures, TestHost, error_detail, identity

failures = Failures()
check = failures.check


class FakeRtlTcp:
    """An rtl_tcp server on 127.0.0.1: the "RTL0" header (R820T, 29 gains), then unsigned 8-bit IQ at
    mid-scale, paced. stop() drops every link as a server that went away; start() serves the same port
    again. Counts the connections it accepted."""

    def __init__(self):
        self.port = 0
        self.accepted = 0
        self.lock = threading.Lock()
        self.listener = None
        self.links = []
        self.running = False
        self.thread = None

    def start(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(8)
        listener.settimeout(0.1)
        self.port = listener.getsockname()[1]
        self.listener = listener
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        return self

    def _accept(self):
        while self.running:
            try:
                link, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.accepted += 1
                self.links.append(link)
            threading.Thread(target=self._serve, args=(link,), daemon=True).start()

    def _serve(self, link):
        block = b"\x80" * 16384
        try:
            link.sendall(b"RTL0" + struct.pack(">II", 5, 29))
            link.settimeout(0.01)
            while self.running:
                try:
                    link.recv(4096)  # commands: read and ignored
                except socket.timeout:
                    pass
                link.sendall(block)
                time.sleep(0.01)
        except OSError:
            pass

    def connections(self):
        with self.lock:
            return self.accepted

    def stop(self):
        self.running = False
        self.thread.join(timeout=TIMEOUT)
        self.listener.close()
        with self.lock:
            links, self.links = self.links, []
        for link in links:
            try:
                link.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            link.close()


def remote_source(port):
    return control_pb2.DeviceSource(rtl_tcp=control_pb2.RtlTcpSource(host="127.0.0.1", port=port))


def listed_ids(control, me):
    return [d.device_id for d in control.ListDevices(control_pb2.ListDevicesRequest(), metadata=me,
                                                      timeout=TIMEOUT).devices]


def device_state(event, device_id, state):
    return event.WhichOneof("body") == "device" and event.device.device_id == device_id and \
        event.device.state == state


def capture_state(event, capture_id, state):
    return event.WhichOneof("body") == "capture" and event.capture.capture_id == capture_id and \
        event.capture.state == state


def free_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


with TestHost() as host:
    control = host.control()
    me = identity()
    devices_json = os.path.join(host.data, "devices.json")
    server = FakeRtlTcp().start()
    events = EventReader(control, control_pb2.EventScope(), me).start()

    attached = control.AttachDevice(control_pb2.AttachDeviceRequest(source=remote_source(server.port)),
                                    metadata=me, timeout=TIMEOUT)
    device_id = attached.device_id
    check(attached.driver == "rtltcp", "an rtl_tcp radio, got driver %r" % attached.driver)
    check(device_id in listed_ids(control, me), "AttachDevice lists the radio")

    expected = json.dumps({"rtl_tcp": [{"host": "127.0.0.1", "port": server.port}]}, indent=2,
                          sort_keys=True) + "\n"
    with open(devices_json, "rb") as stored:
        text = stored.read()
    check(text.decode("utf-8") == expected, "devices.json is pretty with sorted keys, got %r" % text)
    check(text[-1:] == b"\n", "devices.json ends in a newline")

    again = control.AttachDevice(control_pb2.AttachDeviceRequest(source=remote_source(server.port)),
                                 metadata=identity(), timeout=TIMEOUT)
    check(again.device_id == device_id, "a second attach gives the same radio")
    check(server.connections() == 1, "a second attach opens no connection, got %d" % server.connections())

    capture = control.CreateCapture(control_pb2.CreateCaptureRequest(device_id=device_id,
                                                                     center_hz=100_000_000),
                                    metadata=me, timeout=TIMEOUT)
    capture_id = capture.capture_id
    events.until(lambda e: capture_state(e, capture_id, control_pb2.CAPTURE_ACTIVE))

    # The server goes away: the radio is reported gone, then the capture loses its samples.
    server.stop()
    seen = events.until(lambda e: capture_state(e, capture_id, control_pb2.CAPTURE_DETACHED))
    gone = [i for i, e in enumerate(seen) if device_state(e, device_id, control_pb2.DISCONNECTED)]
    check(bool(gone), "stopping the server gives a DISCONNECTED device event before CAPTURE_DETACHED")

    # It comes back on the same port: the daemon reconnects and the capture resumes.
    server.start()
    events.until(lambda e: capture_state(e, capture_id, control_pb2.CAPTURE_ACTIVE), timeout=60)

    control.DetachDevice(control_pb2.DetachDeviceRequest(device_id=device_id), metadata=me, timeout=TIMEOUT)
    check(device_id not in listed_ids(control, me), "DetachDevice unlists the radio")
    with open(devices_json, "rb") as stored:
        check(json.loads(stored.read()) == {"rtl_tcp": []}, "DetachDevice removes the endpoint from the file")
    events.until(lambda e: device_state(e, device_id, control_pb2.DISCONNECTED))
    server.stop()

    # Nobody listens on this port: the attach fails and leaves nothing behind.
    silent = free_port()
    try:
        control.AttachDevice(control_pb2.AttachDeviceRequest(source=remote_source(silent)), metadata=me,
                             timeout=TIMEOUT)
        check(False, "an attach of a port nobody answers fails")
    except grpc.RpcError as error:
        check(error.details().startswith("DEVICE_IO: "), "the connection error, got %r" % error.details())
    listed = control.ListDevices(control_pb2.ListDevicesRequest(), metadata=me, timeout=TIMEOUT).devices
    check(not any(d.serial == "127.0.0.1:%d" % silent for d in listed), "the silent endpoint is not listed")
    with open(devices_json, "rb") as stored:
        check(json.loads(stored.read()) == {"rtl_tcp": []}, "the silent endpoint is not remembered")

    # Requests refused before the session is asked: (call, request, status, details, target).
    Attach = control_pb2.AttachDeviceRequest
    refusals = [
        (control.AttachDevice, Attach(), grpc.StatusCode.INVALID_ARGUMENT,
         "INVALID_ARGUMENT: a source is required", ""),
        (control.AttachDevice, Attach(source=control_pb2.DeviceSource()), grpc.StatusCode.INVALID_ARGUMENT,
         "INVALID_ARGUMENT: a source is required", ""),
        (control.AttachDevice, Attach(source=control_pb2.DeviceSource(file=control_pb2.FileSource())),
         grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT: path is required", ""),
        (control.AttachFileDevice, control_pb2.AttachFileDeviceRequest(loop=True),
         grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT: path is required", ""),
        (control.AttachDevice, Attach(source=control_pb2.DeviceSource(rtl_tcp=control_pb2.RtlTcpSource(port=1))),
         grpc.StatusCode.INVALID_ARGUMENT, "INVALID_ARGUMENT: host is required", ""),
        (control.AttachDevice, Attach(source=remote_source(0)), grpc.StatusCode.INVALID_ARGUMENT,
         "INVALID_ARGUMENT: port 0 is outside 1...65535", ""),
        (control.AttachDevice, Attach(source=remote_source(70000)), grpc.StatusCode.INVALID_ARGUMENT,
         "INVALID_ARGUMENT: port 70000 is outside 1...65535", ""),
        (control.DetachDevice, control_pb2.DetachDeviceRequest(device_id="cap_x"), grpc.StatusCode.NOT_FOUND,
         "DEVICE_NOT_FOUND: no such device", "cap_x"),
        (control.DetachFileDevice, control_pb2.DetachFileDeviceRequest(device_id=device_id),
         grpc.StatusCode.NOT_FOUND, "DEVICE_NOT_FOUND: no such device", device_id),
    ]
    for call, request, code, details, target in refusals:
        try:
            call(request, metadata=me, timeout=TIMEOUT)
            check(False, "refused: %s" % details)
        except grpc.RpcError as error:
            check(error.code() == code and error.details() == details,
                  "%s %s, got %s %r" % (code, details, error.code(), error.details()))
            detail = error_detail(error)
            got = detail.target if detail is not None else None
            check(got == target, "%s: target %r, got %r" % (details, target, got))

    events.cancel()

failures.exit()
