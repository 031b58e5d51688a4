"""A terminal's channel on the app's capture: makes an NFM channel there as a client of kind "cli",
then attaches a system-audio sink to it, as `corv listen` would.

  terminal_channel.py SOCKET CAPTURE_ID

Prints the channel's and the sink's identifiers and exits 0; 1 with the error otherwise. The stubs
come from PYTHONPATH.
"""
import sys

import grpc

from corvane.v1 import common_pb2, control_pb2, control_pb2_grpc

ME = (("corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5RTERM00"), ("corvane-client-kind", "cli"),
      ("corvane-client-label", "corv"))


def main():
    socket, capture = sys.argv[1:3]
    stub = control_pb2_grpc.ControlStub(grpc.insecure_channel("unix:" + socket))
    try:
        channel = stub.CreateChannel(control_pb2.CreateChannelRequest(
            capture_id=capture, offset_hz=25000, bandwidth_hz=12500, mode=common_pb2.NFM), metadata=ME, timeout=30)
        print("channel %s" % channel.channel_id, flush=True)
        sink = stub.AttachSink(control_pb2.AttachSinkRequest(
            channel_id=channel.channel_id, sink=control_pb2.Sink(system_audio=control_pb2.SystemAudioSink())),
            metadata=ME, timeout=30)
        print("sink %s" % sink.sink_id, flush=True)
    except grpc.RpcError as error:
        print("FAIL: %s: %s" % (error.code().name, error.details()), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
