"""Provider keys against the real daemon: a key stored through SetCredential is listed without it,
checked by a fake `corv worker check`, and fills the default models; refused and endpoint keys fill
none; deletes, missing keys and refused feature choices give their errors; an installed speech
decoder's own provider can be chosen for speech; usage stamps the key; the
Secret Service kind keeps keys on a private bus; and no form of a key shows anywhere but the key file.
"""

import json
import os
import random
import signal
import string
import subprocess
import tempfile
import time

import grpc

from corvane.v1 import ai_pb2, ai_pb2_grpc, control_pb2
from hostsupport import TIMEOUT, Daemon, EventReader, Failures, failure_of, identity, key_forms

failures = Failures()
check = failures.check
FAKE = os.environ["CORVANE_FAKE_CORV"]


def with_fake(mode, **more):
    """Sets what the fake corv the next daemon runs will do (the daemon passes its environment on)."""
    os.environ["FAKE_CORV_MODE"] = mode
    for name in ("FAKE_CORV_ECHO", "FAKE_CORV_RECORD", "FAKE_CORV_USAGE"):
        os.environ.pop(name, None)
    for name, value in more.items():
        os.environ["FAKE_CORV_" + name.upper()] = value


def ai_events(events):
    return [e.ai for e in events if e.WhichOneof("body") == "ai"]


def feature_pairs(state):
    return [(f.feature, f.provider, f.model) for f in state.features]


def main_flow():
    with_fake("accept")
    with Daemon("--corv", FAKE) as host:
        me = identity(label="keys-e2e")
        keys = ai_pb2_grpc.CredentialsStub(host.channel)
        events = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()

        reply = keys.SetCredential(ai_pb2.SetCredentialRequest(provider=" openai\n", secret=" sk-test-abcd1234\n",
                                                               label="work"), metadata=me, timeout=TIMEOUT)
        check(reply.provider == "openai" and reply.last_four == "1234", "the reply names the key: %s" % reply)
        check(reply.last_check.outcome == ai_pb2.CredentialCheck.ACCEPTED
              and reply.last_check.message == "the key works", "the reply carries the check: %s" % reply.last_check)
        seen = ai_events(events.until(lambda e: e.WhichOneof("body") == "ai" and len(e.ai.features) == 2))
        check(len(seen) == 3, "three ai events: entry, check, defaults; got %d" % len(seen))
        if len(seen) == 3:
            check(len(seen[0].credentials) == 1 and not seen[0].credentials[0].HasField("last_check"),
                  "the first shows the entry without its check")
            check(seen[1].credentials[0].last_check.outcome == ai_pb2.CredentialCheck.ACCEPTED,
                  "the second shows the check")
            check(feature_pairs(seen[2]) == [("assistant", "openai", "gpt-5"), ("speech", "openai", "whisper-1")],
                  "the third shows the default models: %s" % feature_pairs(seen[2]))

        with open(os.path.join(host.data, "ai.json")) as f:
            text = f.read()
        listed = json.loads(text)
        check(listed["credentials"][0]["lastFour"] == "1234", "ai.json holds lastFour")
        check("sk-test-abcd1234" not in text, "ai.json holds no key")
        secrets_dir = os.path.join(host.data, "secrets")
        check(oct(os.stat(secrets_dir).st_mode & 0o777) == "0o700", "secrets/ has mode 700")
        check(oct(os.stat(os.path.join(secrets_dir, "credentials.json")).st_mode & 0o777) == "0o600",
              "credentials.json has mode 600")

        # A usage report for the provider stamps its key.
        keys_usage = ai_pb2_grpc.UsageStub(host.channel)
        events.quiet(1.0)
        keys_usage.ReportUsage(ai_pb2.UsageReport(provider="openai", model="gpt-5", feature="assistant",
                                                  requests=1), metadata=me, timeout=TIMEOUT)
        after = events.until(lambda e: e.WhichOneof("body") == "ai")
        bodies = [e.WhichOneof("body") for e in after]
        check(bodies[-2:] == ["usage", "ai"], "a usage event, then an ai event: %s" % bodies)
        check(after[-1].ai.credentials[0].last_used_at_ns > 0, "the ai event shows last_used_at_ns")

        state = host.control().GetState(control_pb2.GetStateRequest(), metadata=me, timeout=TIMEOUT)
        direct = keys.GetAIState(ai_pb2.GetAIStateRequest(), metadata=me, timeout=TIMEOUT)
        check(state.ai == direct, "GetState.ai equals GetAIState")

        error, detail = failure_of(lambda: keys.SetFeatureModel(
            ai_pb2.FeatureModel(feature="speech", provider="anthropic", model="x"), metadata=me, timeout=TIMEOUT))
        check(error is not None and error.code() == grpc.StatusCode.INVALID_ARGUMENT
              and detail.message == "anthropic does not serve speech; openai does: corv ai use speech openai"
              and detail.target == "anthropic", "the refused choice: %s" % (detail,))
        error, detail = failure_of(lambda: keys.SetFeatureModel(
            ai_pb2.FeatureModel(feature="video", provider="openai"), metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.message == 'there is no feature called "video"; it is assistant or speech',
              "the unknown feature: %s" % (detail,))
        chosen = keys.SetFeatureModel(ai_pb2.FeatureModel(feature="assistant", provider=" openai", model="gpt-x"),
                                      metadata=me, timeout=TIMEOUT)
        check(chosen.provider == "openai", "a feature's provider is trimmed")

        error, detail = failure_of(lambda: keys.SetCredential(
            ai_pb2.SetCredentialRequest(provider="openai", secret=" \n\t"), metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.message == "the openai key is empty" and detail.target == "openai",
              "a blank key: %s" % (detail,))

        # The key file edited by hand: the list still names the key, the key itself is gone.
        path = os.path.join(secrets_dir, "credentials.json")
        with open(path, "w") as f:
            f.write("{}\n")
        error, detail = failure_of(lambda: keys.CheckCredential(ai_pb2.CredentialRef(provider="openai"),
                                                                metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.code == "CREDENTIAL_MISSING" and detail.message ==
              "the key list names a openai key but the key itself is gone; add it again with corv ai add openai",
              "the gone key: %s" % (detail,))

        keys.DeleteCredential(ai_pb2.CredentialRef(provider="openai"), metadata=me, timeout=TIMEOUT)
        error, detail = failure_of(lambda: keys.DeleteCredential(ai_pb2.CredentialRef(provider="openai"),
                                                                 metadata=me, timeout=TIMEOUT))
        check(error is not None and error.code() == grpc.StatusCode.FAILED_PRECONDITION
              and detail.code == "CREDENTIAL_MISSING" and detail.target == "openai"
              and detail.message == "no openai key is set; add one with corv ai add openai",
              "the second delete: %s" % (detail,))
        check("AI keys in " + path in host.output(), "the log names the key file")
        events.cancel()


def endpoint_and_rejected():
    with_fake("accept")
    with Daemon("--corv", FAKE) as host:
        me = identity()
        keys = ai_pb2_grpc.CredentialsStub(host.channel)
        reply = keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret="sk-local-123",
                                                               endpoint=" http://127.0.0.1:9/v1\t"),
                                   metadata=me, timeout=TIMEOUT)
        check(reply.endpoint == "http://127.0.0.1:9/v1", "the endpoint is trimmed: %r" % reply.endpoint)
        state = keys.GetAIState(ai_pb2.GetAIStateRequest(), metadata=me, timeout=TIMEOUT)
        check(len(state.features) == 0, "a key with an endpoint fills no defaults: %s" % feature_pairs(state))
    with_fake("reject")
    with Daemon("--corv", FAKE) as host:
        me = identity()
        keys = ai_pb2_grpc.CredentialsStub(host.channel)
        reply = keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret="sk-bad-123"),
                                   metadata=me, timeout=TIMEOUT)
        check(reply.last_check.outcome == ai_pb2.CredentialCheck.REJECTED
              and reply.last_check.message == "invalid api key", "the refused key: %s" % reply.last_check)
        state = keys.GetAIState(ai_pb2.GetAIStateRequest(), metadata=me, timeout=TIMEOUT)
        check(len(state.credentials) == 1 and len(state.features) == 0, "kept, with no defaults: %s" % state)
        with open(os.path.join(host.data, "secrets", "credentials.json")) as f:
            check(json.load(f) == {"openai": "sk-bad-123"}, "the refused key is stored all the same")


def install_decoder(host, name, mode, provider):
    """A decoder manifest where a user installs one (the daemon's XDG data directory), owner-only as
    the daemon insists."""
    directory = os.path.join(host.dir, "share", "Corvane", "decoders", name)
    os.makedirs(directory, mode=0o700)
    path = os.path.join(directory, "manifest.json")
    with open(path, "w") as f:
        json.dump({"name": name, "executable": "/bin/true", "credentialProvider": provider,
                   "input": {"mode": mode, "signal": "SIGNAL_AUDIO"}, "outputs": ["SHAPE_RECORDS"]}, f)
    os.chmod(path, 0o600)


def decoder_speech_provider():
    """An installed segmented decoder brings its key's provider to the speech feature, seen without a
    restart; a continuous decoder's provider does not serve speech."""
    with_fake("accept")
    with Daemon("--corv", FAKE) as host:
        me = identity()
        keys = ai_pb2_grpc.CredentialsStub(host.channel)
        choice = ai_pb2.FeatureModel(feature="speech", provider="deepvox", model="nova-3")
        error, detail = failure_of(lambda: keys.SetFeatureModel(choice, metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.message == "deepvox does not serve speech; openai does: corv ai use "
              "speech openai", "before the decoder is installed: %s" % (detail,))

        install_decoder(host, "radio-log", "CONTINUOUS", "logbook")
        install_decoder(host, "deepvox-speech", "SEGMENTED", "deepvox")
        events = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()
        stored = keys.SetFeatureModel(choice, metadata=me, timeout=TIMEOUT)
        check((stored.feature, stored.provider, stored.model) == ("speech", "deepvox", "nova-3"),
              "the reply is the choice as stored: %s" % stored)
        seen = ai_events(events.until(lambda e: e.WhichOneof("body") == "ai"))
        check(seen and feature_pairs(seen[-1]) == [("speech", "deepvox", "nova-3")],
              "clients see the choice: %s" % (feature_pairs(seen[-1]) if seen else None))
        events.cancel()
        state = keys.GetAIState(ai_pb2.GetAIStateRequest(), metadata=me, timeout=TIMEOUT)
        check(feature_pairs(state) == [("speech", "deepvox", "nova-3")], "stored: %s" % feature_pairs(state))

        error, detail = failure_of(lambda: keys.SetFeatureModel(
            ai_pb2.FeatureModel(feature="speech", provider="logbook", model="x"), metadata=me, timeout=TIMEOUT))
        check(detail is not None and detail.message == "logbook does not serve speech; openai and deepvox do: "
              "corv ai use speech openai" and detail.target == "logbook",
              "a continuous decoder's provider: %s" % (detail,))


def sweep(text, where, forms, allowed=False):
    hits = [name for name, form in forms.items() if form in text]
    if not allowed:
        check(not hits, "a form of the key (%s) shows in %s" % (", ".join(hits), where))
    return hits


def secret_sweep():
    key = 'sk-sweep/"' + "".join(random.choice(string.ascii_letters) for _ in range(24))
    forms = key_forms(key)
    record = tempfile.mkdtemp(prefix="corvane-fake-corv-", dir="/tmp")
    with_fake("accept", echo="1", record=record, usage="1")
    texts = []
    with Daemon("--corv", FAKE, "--log-level", "trace") as host:
        me = identity()
        keys = ai_pb2_grpc.CredentialsStub(host.channel)
        events = EventReader(host.control(), control_pb2.EventScope(daemon=True), me).start()
        texts.append(str(keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret=key),
                                            metadata=me, timeout=TIMEOUT)))
        texts.append(str(keys.CheckCredential(ai_pb2.CredentialRef(provider="openai"), metadata=me, timeout=TIMEOUT)))
        texts.append(str(keys.GetAIState(ai_pb2.GetAIStateRequest(), metadata=me, timeout=TIMEOUT)))
        for call in (lambda: keys.DeleteCredential(ai_pb2.CredentialRef(provider="anthropic"), metadata=me,
                                                   timeout=TIMEOUT),
                     lambda: keys.SetCredential(ai_pb2.SetCredentialRequest(provider="", secret=key), metadata=me,
                                                timeout=TIMEOUT)):
            error, detail = failure_of(call)
            texts.append("%s %s %s" % (error.details() if error else "", detail, error.trailing_metadata() if error else ""))
        time.sleep(2.5)  # the fake books its usage and is cleaned up
        texts += [str(e) for e in events.quiet(1.0)]
        events.cancel()
        for i, text in enumerate(texts):
            sweep(text, "reply or event %d" % i, forms)
        for root, _, files in os.walk(host.dir):
            for name in files:
                path = os.path.join(root, name)
                if not os.path.isfile(path) or os.path.islink(path):
                    continue  # the socket
                with open(path, "rb") as f:
                    content = f.read().decode("utf-8", "replace")
                allowed = path == os.path.join(host.data, "secrets", "credentials.json")
                hits = sweep(content, path, forms, allowed)
                if allowed:
                    check("json" in hits, "the key file holds the key, in its JSON form")
        check("[key]" in host.output(), "the echoed key is logged redacted")
    for name in os.listdir(record):
        with open(os.path.join(record, name)) as f:
            sweep(f.read(), "the fake's " + name, forms)
    subprocess.run(["rm", "-rf", record])


class PrivateBus:
    """A session bus of the test's own, and on request a gnome-keyring with its login keyring
    unlocked, so the daemon never reaches the user's keyring. Stopped by pid."""

    def __init__(self, with_keyring):
        self.dir = tempfile.mkdtemp(prefix="corvane-bus-", dir="/tmp")
        self.keyring = None
        conf = os.path.join(self.dir, "bus.conf")
        with open(conf, "w") as f:
            # No <servicedir>: the stock session config would start an installed keyring on demand.
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">'
                    "<busconfig><type>session</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % self.dir)
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address.startswith("unix:path=" + self.dir + "/"):
            raise RuntimeError("the private bus is outside its directory: " + self.address)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(self.dir, "home"),
                    "XDG_DATA_HOME": os.path.join(self.dir, "home", "data"),
                    "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"), "DBUS_SESSION_BUS_ADDRESS": self.address}
        for name in ("home", "runtime"):
            os.makedirs(os.path.join(self.dir, name), mode=0o700)
        if with_keyring:
            self.keyring = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=self.env,
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.keyring.stdin.write(b"corvane-test")
            self.keyring.stdin.close()
            deadline = time.monotonic() + TIMEOUT
            while b"boolean true" not in self.run(
                    ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"]):
                if time.monotonic() > deadline:
                    raise RuntimeError("gnome-keyring-daemon did not come up")
                time.sleep(0.05)

    def run(self, args):
        return subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def stop(self):
        for process in (self.keyring, self.bus):
            if process is not None and process.poll() is None:
                process.terminate()
                process.wait(timeout=TIMEOUT)
        subprocess.run(["rm", "-rf", self.dir])


def secret_service():
    with_fake("accept")
    key = "sk-keyring-" + "".join(random.choice(string.ascii_letters) for _ in range(16))
    forms = key_forms(key)
    bus = PrivateBus(True)
    saved = {name: os.environ.pop(name, None) for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    try:
        with Daemon("--corv", FAKE, "--secrets", "keychain") as host:
            me = identity()
            keys = ai_pb2_grpc.CredentialsStub(host.channel)
            keys.SetCredential(ai_pb2.SetCredentialRequest(provider="openai", secret=key), metadata=me,
                               timeout=TIMEOUT)
            found = bus.run(["secret-tool", "lookup", "service", "com.quenlo.corvane", "account", "openai"])
            check(found.decode().strip() == key, "secret-tool finds the key in the keyring")
            check(not os.path.exists(os.path.join(host.data, "secrets")), "no secrets/ directory with the keychain")
            check("AI keys in the Secret Service" in host.output(), "the log names the Secret Service")
            for root, _, files in os.walk(host.dir):
                for name in files:
                    if not os.path.isfile(os.path.join(root, name)):
                        continue  # the socket
                    with open(os.path.join(root, name), "rb") as f:
                        sweep(f.read().decode("utf-8", "replace"), os.path.join(root, name), forms)
    finally:
        bus.stop()
    bus = PrivateBus(False)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    try:
        with Daemon("--corv", FAKE, "--secrets", "keychain") as host:
            me = identity()
            keys = ai_pb2_grpc.CredentialsStub(host.channel)
            error, detail = failure_of(lambda: keys.SetCredential(
                ai_pb2.SetCredentialRequest(provider="openai", secret=key), metadata=me, timeout=TIMEOUT))
            check(error is not None and error.code() == grpc.StatusCode.INTERNAL
                  and detail.message.startswith("the openai key could not be stored: ")
                  and detail.message.endswith("; start the desktop's keyring, or start corvaned with --secrets file"),
                  "without a keyring: %s" % (detail,))
    finally:
        bus.stop()
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for name, value in saved.items():
            if value is not None:
                os.environ[name] = value


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


# The check's own time-out is 30 s; the stop must not wait for it.
STOP_BOUND_S = 10


def stop_during_check():
    """SIGTERM while `corv worker check` has not answered: the daemon ends the check's child (SIGTERM,
    then SIGKILL for one that ignores it), the call answers CANCELLED, the key keeps no check, and
    the stop takes a small part of the check's 30 s."""
    for mode in ("silence", "stubborn"):
        record = tempfile.mkdtemp(prefix="corvane-fake-", dir="/tmp")
        with_fake(mode, record=record)
        with Daemon("--corv", FAKE) as host:
            keys = ai_pb2_grpc.CredentialsStub(host.channel)
            call = keys.SetCredential.future(ai_pb2.SetCredentialRequest(provider="openai", secret="sk-stop-1234"),
                                             metadata=identity(), timeout=60)
            pids = os.path.join(record, "pids")
            deadline = time.monotonic() + TIMEOUT
            while not (os.path.exists(pids) and open(pids).read().strip()) and time.monotonic() < deadline:
                time.sleep(0.05)
            check(os.path.exists(pids), "%s: the check started" % mode)
            if not os.path.exists(pids):
                continue
            fake = int(open(pids).read().split()[0])
            started = time.monotonic()
            host.process.send_signal(signal.SIGTERM)
            try:
                status = host.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = None
            took = time.monotonic() - started
            print("%s: the daemon stopped %.2f s after SIGTERM with a check running" % (mode, took))
            check(status == 0, "%s: the orderly stop exits 0, got %s" % (mode, status))
            check(took < STOP_BOUND_S, "%s: the stop took %.1f s, not well below the check's 30 s" % (mode, took))
            check(not alive(fake), "%s: the check's child is gone" % mode)
            try:
                call.result(timeout=TIMEOUT)
                check(False, "%s: the check answered though it was cancelled" % mode)
            except grpc.RpcError as error:
                check(error.code() == grpc.StatusCode.CANCELLED and error.details() ==
                      "the daemon is stopping: the openai key is stored, its check was cancelled",
                      "%s: the call answers cancelled: %s %s" % (mode, error.code(), error.details()))
            check("the check of the openai key was cancelled: the daemon is stopping" in host.output(),
                  "%s: the log says the check was cancelled" % mode)
            with_fake("accept")
            host.restart()
            state = ai_pb2_grpc.CredentialsStub(host.channel).GetAIState(ai_pb2.GetAIStateRequest(),
                                                                         metadata=identity(), timeout=TIMEOUT)
            check([c.provider for c in state.credentials] == ["openai"] and not state.credentials[0].HasField(
                "last_check"), "%s: the key is kept without a check: %s" % (mode, state.credentials))
        subprocess.run(["rm", "-rf", record])


main_flow()
endpoint_and_rejected()
decoder_speech_provider()
stop_during_check()
secret_sweep()
secret_service()
failures.exit()
