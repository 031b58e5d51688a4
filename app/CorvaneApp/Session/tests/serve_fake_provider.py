"""The transcription service of fake_provider.py, run on its own for the session's end-to-end test.
Arguments: the folder holding fake_provider.py, a log file, the words to answer and the key. Prints
its base address, answers every request with the words, and appends one JSON line a request to the
log (method, path, whether it carried the key). Runs until killed."""

import json
import sys

sys.path.insert(0, sys.argv[1])
from fake_provider import Answer, FakeProvider  # noqa: E402

LOG, WORDS, KEY = sys.argv[2], sys.argv[3], sys.argv[4]


def main():
    fake = FakeProvider(answers=[Answer(200, {"text": WORDS, "language": "en", "duration": 2.0})])
    print(fake.url, flush=True)
    while True:
        request = fake.arrived.get()
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": request["method"], "path": request["path"],
                                "keyed": KEY in request["headers"].get("authorization", "")}) + "\n")


if __name__ == "__main__":
    main()
