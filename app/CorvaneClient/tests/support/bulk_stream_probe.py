"""Another client asks for a bulk stream by its id, as a reader that was handed the id would.

  bulk_stream_probe.py SOCKET STREAM_ID SECONDS

Exits 0 as soon as Bulk.Stream answers NOT_FOUND (printing after how long); 1 when it still does
not after SECONDS. Other answers (the stream still being released) are asked again.
"""
import sys
import time

import grpc

from corvane.v1 import bulk_pb2, bulk_pb2_grpc

ME = (("corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5RPROBE0"), ("corvane-client-kind", "cli"),
      ("corvane-client-label", "probe"))


def main():
    socket, stream_id, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    stub = bulk_pb2_grpc.BulkStub(grpc.insecure_channel("unix:" + socket))
    start = time.monotonic()
    last = "no answer"
    while time.monotonic() - start < seconds:
        call = stub.Stream(bulk_pb2.StreamRef(stream_id=stream_id), metadata=ME, timeout=0.5)
        try:
            for _ in call:
                pass
            last = "ended normally"
        except grpc.RpcError as error:
            if error.code() == grpc.StatusCode.NOT_FOUND:
                print("NOT_FOUND after %.3f s: %s" % (time.monotonic() - start, error.details()), flush=True)
                return 0
            last = "%s: %s" % (error.code().name, error.details())
        time.sleep(0.05)
    print("FAIL: still no NOT_FOUND after %.1f s (last: %s)" % (seconds, last), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
