"""The services whose stores the daemon does not hold yet answer UNIMPLEMENTED."""

import grpc

from corvane.v1 import decode_pb2, decode_pb2_grpc
from daemonsupport import TIMEOUT, Daemon, Failures, Workspace
from hostsupport import identity

failures = Failures()
check = failures.check

ws = Workspace()
daemon = Daemon(ws).wait_listening()
try:
    me = identity()
    calls = [
        ("Decoders", lambda: decode_pb2_grpc.DecodersStub(daemon.channel).ListDecoders(
            decode_pb2.ListDecodersRequest(), metadata=me, timeout=TIMEOUT)),
    ]
    for name, call in calls:
        try:
            call()
            check(False, "%s answered" % name)
        except grpc.RpcError as error:
            check(error.code() == grpc.StatusCode.UNIMPLEMENTED, "%s: %s" % (name, error.code()))
finally:
    status = daemon.stop()
    check(status == 0, "SIGTERM gives 0, not %s" % status)
    ws.remove()

failures.exit()
