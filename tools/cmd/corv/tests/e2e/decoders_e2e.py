"""corv decoders against a daemon whose search path starts with fixture manifests: the table (aliases,
the recipe's frequencies, mode and bandwidth, NEEDS and SENDS TO), a manifest that does not parse
left out, the search path and the store's retention on standard error, --json through jq, and the
decoder names completing for --protocol with a description that cannot add lines to the shell's
list."""

import json
import os
import subprocess
import tempfile

from corvsupport import CORV, Failures, TestHost, corv_env, run_corv

# A newline and an ESC: somebody else's text that must not reach the terminal or the shell as is.
DESCRIPTION = "Decodes nothing\nsecond line \x1b[31mred"
FIXTURES = {
    "fixture": dict(version="1.2", aliases=["fx", "fix"], description=DESCRIPTION, executable="/bin/true",
                    credentialProvider="openai", contactsHosts=["api.example.net", "up.example.org"],
                    outputs=["SHAPE_RECORDS"],
                    recipe=dict(frequenciesHz=["144390000", "144800000", "145000000"], bandwidthHz=12500,
                                mode="NFM")),
    "quiet": dict(description="A second fixture", executable="/bin/true",
                  recipe=dict(frequenciesHz=["162550000"], mode="AM")),
}

failures = Failures()
check = failures.check


def write_decoders(dec):
    """Owner-only directories and manifests, as the daemon insists; one manifest does not parse."""
    os.makedirs(dec, mode=0o700)
    manifests = {name: json.dumps(dict(name=name, **fields)) for name, fields in FIXTURES.items()}
    manifests["broken"] = '{"name": "broken", "executable": '
    for name, text in manifests.items():
        path = os.path.join(dec, name)
        os.mkdir(path, mode=0o700)
        with open(os.path.join(path, "manifest.json"), "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(os.path.join(path, "manifest.json"), 0o600)


def row(table, name):
    return next((line for line in table.split("\n") if line.startswith(name + " ")), "")


def check_table(host, dec, store):
    r = run_corv(host, "decoders")
    check(r.returncode == 0, "corv decoders: %d %r" % (r.returncode, r.stderr))
    header = r.stdout.split("\n", 1)[0].split()
    check(header[:4] == ["NAME", "FREQUENCY", "MODE", "OUTPUTS"] and "NEEDS" in header and "SENDS" in header,
          "the header: %r" % r.stdout)
    fixture = row(r.stdout, "fixture")
    for cell in ("fixture (fx, fix)", "144.390 MHz (+2)", "NFM 12.5 kHz", "records", "1.2", "openai key",
                 "api.example.net, up.example.org"):
        check(cell in fixture, "the fixture's row holds %r: %r" % (cell, fixture))
    quiet = row(r.stdout, "quiet")
    check("162.550 MHz" in quiet and "(+" not in quiet and "AM" in quiet and "key" not in quiet
          and "example" not in quiet, "the second fixture's row: %r" % quiet)
    check("broken" not in r.stdout, "the manifest that does not parse is left out: %r" % r.stdout)
    check(row(r.stdout, "aprs") != "", "the staged decoders follow: %r" % r.stdout)
    check("\x1b" not in r.stdout + r.stderr and "second line" not in r.stdout,
          "no manifest text reaches the terminal raw: %r" % r.stdout)
    check(r.stderr.startswith("looked in " + dec + ", "), "the search path: %r" % r.stderr)
    kept = "kept records in %s, 1 GiB or 30 days, whichever comes first\n" % store
    check(kept in r.stderr, "the retention line %r: %r" % (kept, r.stderr))


def check_json(host):
    jq = subprocess.run(["sh", "-c", "'%s' decoders --json | jq -r '.decoders[].name'" % CORV],
                        env=corv_env(host), capture_output=True, text=True, timeout=60)
    names = jq.stdout.split()
    check(jq.returncode == 0 and names[:2] == ["fixture", "quiet"] and "aprs" in names and "broken" not in names,
          "the names through jq, ours first: %r %r" % (jq.stdout, jq.stderr))
    listed = json.loads(run_corv(host, "decoders", "--json").stdout)
    fixture = next((d for d in listed.get("decoders", []) if d.get("name") == "fixture"), {})
    check(fixture.get("description") == DESCRIPTION and fixture.get("aliases") == ["fx", "fix"],
          "JSON carries the manifest as it is: %r" % fixture)
    check(listed.get("storeCapBytes") in ("1073741824", 1073741824) and listed.get("storeAgeDays") == 30,
          "JSON carries the retention: %r" % {k: v for k, v in listed.items() if k != "decoders"})


def check_completion(host):
    r = run_corv(host, "__complete", "devices-seen", "--protocol", "f")
    note = "Decodes nothing second line  [31mred"
    check(r.returncode == 0 and r.stdout == "fixture\t%s\nfx\tfixture\nfix\tfixture\n:4\n" % note,
          "names and aliases complete, one line each: %r" % r.stdout)
    r = run_corv(host, "__complete", "devices-seen", "--protocol", "q")
    check(r.stdout == "quiet\tA second fixture\n:4\n", "a prefix picks its decoder: %r" % r.stdout)


def main():
    with tempfile.TemporaryDirectory(prefix="corv-decoders-") as tmp:
        dec, store = os.path.join(tmp, "dec"), os.path.join(tmp, "store")
        write_decoders(dec)
        with TestHost("--decoders", dec, "--store", store, "--store-cap", "1073741824", "--store-age", "30") as host:
            check_table(host, dec, store)
            check_json(host)
            check_completion(host)
    failures.exit()


if __name__ == "__main__":
    main()
