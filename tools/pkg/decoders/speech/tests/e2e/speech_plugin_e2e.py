#!/usr/bin/env python3
"""corvdec-speech run as the daemon runs it, through plugfeed: the manifests, the command line, the
scripted engine over marked overs, and the openai engine against a fake service on 127.0.0.1."""
import email.parser
import email.policy
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import wave

import numpy as np

STAGE = os.environ["CORVANE_DECODERS"]
SPEECH = os.path.join(STAGE, "speech", "corvdec-speech")
SCRIPTED = os.path.join(STAGE, "speech-scripted", "corvdec-speech")
PLUGFEED = os.path.join(os.environ["CORVANE_SOURCE"], "scripts", "plugfeed.py")
KEY = "sk-e2e-5f1d0c9a7b3e"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def write_wav(path, seconds, rate=16000):
    t = np.arange(int(seconds * rate)) / rate
    pcm = (0.3 * np.sin(2 * np.pi * 440 * t) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def feed(wav, program, env=None, key=None, over_frames=4):
    """(status, records, stderr) of one plugfeed run."""
    cmd = [sys.executable, PLUGFEED, "--frame", "4000", "--over-frames", str(over_frames)]
    if key is not None:
        cmd += ["--key", key, "--provider", "openai"]
    cmd += [wav, "--"] + program
    run = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, **(env or {})), timeout=120)
    records = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    return run.returncode, records, run.stderr


class Fake(http.server.BaseHTTPRequestHandler):
    answer = (200, b"{}")
    uploads = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
        parts = {p.get_param("name", header="content-disposition"): p for p in message.iter_parts()}
        Fake.uploads.append({"auth": self.headers["Authorization"], "path": self.path, "parts": parts})
        status, reply = Fake.answer
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # The manifests, by the engine.
        for program, name in ((SPEECH, "speech"), ([SCRIPTED, "-engine", "scripted"], "speech-scripted")):
            argv = program if isinstance(program, list) else [program]
            out = subprocess.run(argv + ["--manifest"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
            check(out.returncode == 0 and json.loads(out.stdout)["name"] == name, f"--manifest names {name}")

        # Command-line errors exit 2.
        for args, text in ((["-engine", "x"], "corvdec-speech: no engine x; the engines are: openai, scripted"),
                           (["stray"], 'corvdec-speech: unexpected argument "stray"')):
            out = subprocess.run([SPEECH] + args, capture_output=True, text=True, stdin=subprocess.DEVNULL)
            check(out.returncode == 2 and out.stderr.strip().splitlines()[-1] == text, f"{args} exits 2 with {text}")

        wav = os.path.join(tmp, "three.wav")
        write_wav(wav, 3.0)  # 12 frames of 4,000: three overs of one second
        script = os.path.join(tmp, "script.txt")
        with open(script, "w") as f:
            f.write("this is kilo one alpha bravo charlie over\nnothing heard\n")

        status, records, err = feed(wav, [SCRIPTED, "--engine", "scripted"], {"CORVDEC_SPEECH_SCRIPT": script})
        texts = [r["fields"]["text"]["text"] for r in records]
        check(status == 0 and texts == ["this is kilo one alpha bravo charlie over", "nothing heard", "nothing heard"],
              f"the script's lines, the last repeating: {texts} {err}")
        check([r["fields"]["callsigns"].get("text", "") for r in records] == ["K1ABC", "", ""], "K1ABC where said")
        check(all(r["usage"]["provider"] == "scripted" and abs(r["usage"]["audioSeconds"] - 1.0) < 1e-9
                  for r in records), "usage: scripted, one second an over")
        check([int(r["time"].get("sampleIndex", 0)) for r in records] == [0, 16000, 32000], "each record at its over's start")

        status, records, _ = feed(wav, [SCRIPTED, "-engine=scripted"], {"CORVDEC_SPEECH_SCRIPT": ""})
        check([r["fields"]["text"]["text"] for r in records] == ["segment 1", "segment 2", "segment 3"],
              "no script: segment <n>")
        # -manifest=true is not the manifest flag itself: the program runs as a decoder.
        status, records, _ = feed(wav, [SCRIPTED, "-engine=scripted", "-manifest=true"])
        check(status == 0 and len(records) == 3, "-manifest=true runs as a decoder")

        # The openai engine against the fake.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fake)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        endpoint = f"http://127.0.0.1:{server.server_address[1]}/v1"
        key_env = {"CORVDEC_SPEECH_HINT": "  Ouse net  "}

        def openai(answer, extra=None):
            Fake.answer = answer
            Fake.uploads = []
            cmd = [sys.executable, PLUGFEED, "--frame", "4000", "--over-frames", "4", "--key", KEY,
                   "--provider", "openai", "--endpoint", endpoint, wav, "--", SPEECH, "--engine", "openai"]
            run = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, **key_env, **(extra or {})),
                                 timeout=120)
            return run.returncode, run.stdout, run.stderr

        verbose = json.dumps({"text": " this is kilo one alpha bravo charlie ", "language": "english",
                              "segments": [{"no_speech_prob": 0.2}]}).encode()
        status, out, err = openai((200, verbose))
        records = [json.loads(line) for line in out.splitlines()]
        check(status == 0 and len(records) == 3, f"three overs transcribed: {status} {err}")
        if records:
            f = records[0]["fields"]
            check(f["text"]["text"] == "this is kilo one alpha bravo charlie" and f["language"]["text"] == "en"
                  and abs(f["confidence"]["number"] - 0.8) < 1e-9 and f["callsigns"]["text"] == "K1ABC",
                  f"text, language, confidence and callsigns from verbose_json: {f}")
            check(records[0]["usage"]["provider"] == "openai" and records[0]["usage"]["model"] == "whisper-1",
                  "usage booked to openai, whisper-1")
        if Fake.uploads:
            up = Fake.uploads[0]
            parts = up["parts"]
            check(up["auth"] == "Bearer " + KEY and up["path"] == "/v1/audio/transcriptions", "the key as a bearer")
            saved = os.path.join(tmp, "upload.wav")
            with open(saved, "wb") as f:
                f.write(parts["file"].get_payload(decode=True))
            soxi = subprocess.run(["soxi", saved], capture_output=True, text=True).stdout
            check("Channels       : 1" in soxi and "Sample Rate    : 16000" in soxi and "16-bit" in soxi,
                  "the upload is mono 16-bit at the audio rate")
            field = {k: parts[k].get_content().strip() for k in ("model", "response_format", "language", "prompt")}
            check(field["model"] == "whisper-1" and field["response_format"] == "verbose_json"
                  and field["language"] == "en", f"model, format and language: {field}")
            check(field["prompt"].startswith("Amateur radio.") and field["prompt"].endswith("simplex. Ouse net"),
                  "CORVDEC_SPEECH_HINT ends the prompt")

        refusal = json.dumps({"error": {"message": "Incorrect API key provided: " + KEY}}).encode()
        status, out, err = openai((401, refusal))
        last = err.strip().splitlines()[-1] if err.strip() else ""
        check(status == 77 and last.startswith("127.0.0.1 rejected the key (401 Unauthorized: ")
              and last.endswith("; check it with corv ai check openai"), f"401 exits 77: {status} {last}")
        check(len(Fake.uploads) == 1, "nothing more is uploaded after a rejected key")
        check(KEY not in out + err, "no output line holds the key")
        status, _, err = openai((429, b'{"error":{"message":"Rate limit reached"}}'))
        check(status == 75 and err.strip().splitlines()[-1] == "127.0.0.1: 429 Too Many Requests: Rate limit reached",
              f"429 exits 75: {status}")
        server.shutdown()

    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
