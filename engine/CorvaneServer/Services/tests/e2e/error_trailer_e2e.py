"""Error trailer: a refused call ends with "CODE: message" and the ErrorDetail in corvane-error-bin."""

import grpc

from corvane.v1 import common_pb2, control_pb2
from hostsupport import TIMEOUT, Failures, TestHost, identity

failures = Failures()
check = failures.check

with TestHost() as host:
    control = host.control()
    me = identity()

    # Wrong kind and unknown identifiers alike, each with its own code and the given text as target.
    cases = [
        ("CreateCapture", control.CreateCapture, control_pb2.CreateCaptureRequest(device_id="chan_x"),
         grpc.StatusCode.NOT_FOUND, "DEVICE_NOT_FOUND: no such device", "chan_x"),
        ("DestroyChannel", control.DestroyChannel, control_pb2.DestroyChannelRequest(channel_id="cap_1"),
         grpc.StatusCode.NOT_FOUND, "CHANNEL_NOT_FOUND: no such channel", "cap_1"),
        ("CreateChannel", control.CreateChannel,
         control_pb2.CreateChannelRequest(capture_id="cap_01J00000000000000000000000"),
         grpc.StatusCode.NOT_FOUND, "CAPTURE_NOT_FOUND: no such capture", "cap_01J00000000000000000000000"),
    ]
    for name, call, request, code, details, target in cases:
        try:
            call(request, metadata=me, timeout=TIMEOUT)
            check(False, "%s of %s is refused" % (name, target))
            continue
        except grpc.RpcError as error:
            check(error.code() == code, "%s: status %s, got %s" % (name, code, error.code()))
            check(error.details() == details, "%s: details %r, got %r" % (name, details, error.details()))
            trailer = dict(error.trailing_metadata() or ()).get("corvane-error-bin")
            check(trailer is not None, "%s: the corvane-error-bin trailer is present" % name)
            if trailer is not None:
                detail = common_pb2.ErrorDetail.FromString(trailer)
                check(detail.target == target, "%s: target %r, got %r" % (name, target, detail.target))
                check(detail.code + ": " + detail.message == details,
                      "%s: the trailer carries code and message, got %r" % (name, detail))

    # A call that succeeds carries no trailer.
    state_call = control.GetState.with_call(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
    trailing = dict(state_call[1].trailing_metadata() or ())
    check("corvane-error-bin" not in trailing, "a successful call has no error trailer")

failures.exit()
