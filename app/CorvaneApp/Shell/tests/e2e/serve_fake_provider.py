"""Serves the corv tests' fake model provider on 127.0.0.1 until it is killed: its /models answer
lists no models, so a key checked against it is accepted. Prints its base URL first."""

import os
import sys
import threading

sys.path.insert(0, os.environ["CORVANE_FAKE_PROVIDER_DIR"])
from fake_provider import Answer, FakeProvider  # noqa: E402

fake = FakeProvider(answers=[Answer(200, {"object": "list", "data": []})])
print(fake.url + "/v1", flush=True)
threading.Event().wait()
