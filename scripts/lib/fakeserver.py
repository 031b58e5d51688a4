"""The run of a fake corvaned in the terminal tool's tests: its servicers on a unix socket, "ready"
on standard output once it listens, and an end by itself whatever the test does."""

import os
import sys
import threading
from concurrent import futures

import grpc


def serve(socket, lifetime, add_servicers, workers=16):
    """Serves what add_servicers(server) registers on unix:socket until lifetime seconds have passed,
    then ends the process (status 3 if the server is stuck, else 0). Does not return."""
    threading.Timer(lifetime, lambda: os._exit(3)).start()
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=workers))
    add_servicers(server)
    server.add_insecure_port("unix:" + socket)
    server.start()
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    server.wait_for_termination(timeout=lifetime)
    os._exit(0)
