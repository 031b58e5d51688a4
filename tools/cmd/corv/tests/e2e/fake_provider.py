"""A model provider's HTTP API played on a loopback address: it records every request and answers
each from the responses it was given, in order (the last one repeats). No real provider is reached."""

import http.server
import json
import queue
import threading


class Answer:
    def __init__(self, status=200, body=None, headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else json.dumps(body if body is not None else {}).encode()
        self.headers = headers or {}


class FakeProvider:
    """Listens on host at a free port; `url` is its base address."""

    def __init__(self, host="127.0.0.1", answers=()):
        self.requests = []
        self.arrived = queue.Queue()
        self.answers = list(answers)
        self.lock = threading.Lock()
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = {"method": self.command, "path": self.path,
                           "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}
                with fake.lock:
                    fake.requests.append(request)
                    answer = fake.answers.pop(0) if len(fake.answers) > 1 else (
                        fake.answers[0] if fake.answers else Answer(404, {"error": {"message": "no answer"}}))
                self.send_response(answer.status)
                for name, value in answer.headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer.body)))
                self.end_headers()
                self.wfile.write(answer.body)
                fake.arrived.put(request)

            do_GET = handle_one
            do_POST = handle_one

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://%s:%d" % (host, self.server.server_address[1])
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer_with(self, *answers):
        with self.lock:
            self.answers = list(answers)
            self.requests = []

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def messages_answer(content, stop_reason, usage):
    """An Anthropic Messages API response."""
    return Answer(200, {"id": "msg_fake", "type": "message", "role": "assistant", "model": "claude-fake",
                        "content": content, "stop_reason": stop_reason, "usage": usage})
