"""corv bookmarks without a daemon: add creates the file and merges a second add, a plan channel's
width, move and remove finding the right bookmark, a CHIRP export with a byte-order mark, a D-STAR
row, a blank frequency and a name holding escape bytes, the re-import, the dry run, a file that is
no export, two adds at once that both survive, and a move or remove whose save fails."""

import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import types

from corvsupport import CORV, Failures, corv_env, run_corv as run_with_env

failures = Failures()
check = failures.check


def run_corv(host, *args, env=None):
    """corv with the host's bookmark file."""
    return run_with_env(host, *args, env=env or corv_env(host, CORVANE_BOOKMARKS=host.file))

HEADER = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Comment\r\n"
EXPORT = ("\ufeff" + HEADER +
          "1,Rptr,146.940000,-,0.600000,Tone,100.0,88.5,023,NN,FM,5,,club\r\n"
          "2,DStar,145.500000,,0,,88.5,88.5,023,NN,DV,5,,\r\n"
          "3,Blank,,,,,,,,,FM,5,,\r\n"
          "4,Bad\x1b[31mName,146.520000,,0,,88.5,88.5,023,NN,FM,5,,\r\n")


def bookmarks_json(host):
    r = run_corv(host, "bookmarks", "--json")
    check(r.returncode == 0, "bookmarks --json: %d %r" % (r.returncode, r.stderr))
    return json.loads(r.stdout or "null")


def check_add(host):
    r = run_corv(host, "bookmarks", "add", "146.94", "--name", "Local repeater", "--tone", "100.0", "--tag", "home")
    check(r.returncode == 0 and os.path.exists(host.file), "the first add creates the file: %r" % r.stderr)
    first = json.loads(run_corv(host, "bookmarks", "add", "146.94", "--name", "Local repeater", "--tag", "vhf",
                                "--json").stdout)
    listed = bookmarks_json(host)
    check(len(listed) == 1 and listed[0]["id"] == first["id"], "a second add keeps the one bookmark: %r" % listed)
    check(first.get("tags") == ["home", "vhf"] and first.get("tone") == "100.0",
          "tags merged and the tone kept: %r" % first)
    gmrs = json.loads(run_corv(host, "bookmarks", "add", "5", "--band", "gmrs", "--name", "Channel 5", "--json").stdout)
    check(gmrs["hz"] == 462662500 and gmrs["bandwidth_hz"] > 0, "GMRS 5 takes the plan's width: %r" % gmrs)


def check_move_remove(host):
    for name, freq in (("Repeater", "147.0"), ("repeater", "147.0"), ("Repeater", "147.3")):
        check(run_corv(host, "bookmarks", "add", freq, "--name", name).returncode == 0, "add %s %s" % (name, freq))
    onto = run_corv(host, "bookmarks", "move", "Repeater", "147.0")
    check(onto.returncode == 2, "a move of an ambiguous name is refused: %d %r" % (onto.returncode, onto.stderr))
    ids = {b["hz"]: b["id"] for b in bookmarks_json(host) if b["name"] == "Repeater"}
    same = run_corv(host, "bookmarks", "move", ids[147300000], "147.0")
    check(same.returncode == 2 and "is already kept at" in same.stderr,
          "a move onto the same name is refused: %d %r" % (same.returncode, same.stderr))
    gone = run_corv(host, "bookmarks", "remove", "repeater", "--json")
    check(gone.returncode == 0 and json.loads(gone.stdout)["name"] == "repeater",
          "remove picks the exact-case match: %r %r" % (gone.stdout, gone.stderr))


def check_import(host):
    path = os.path.join(host.dir, "memories.csv")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(EXPORT)
    fresh = types.SimpleNamespace(dir=host.dir, socket=host.socket, file=os.path.join(host.dir, "dry", "b.json"))
    dry = run_corv(fresh, "bookmarks", "import", path, "--dry-run")
    check(dry.returncode == 0 and not os.path.exists(os.path.dirname(fresh.file)),
          "--dry-run writes nothing: %d %r" % (dry.returncode, dry.stderr))
    first = run_corv(host, "bookmarks", "import", path)
    check(first.returncode == 0 and "3 added, 0 updated, 1 skipped" in first.stderr,
          "the import's counts: %r" % first.stderr)
    check("  line 4: frequency is blank" in first.stderr and "  line 3: mode \"DV\"" in first.stderr,
          "the skipped line and the warning line: %r" % first.stderr)
    check("\x1b" not in first.stderr, "no escape byte on standard error: %r" % first.stderr)
    table = run_corv(host, "bookmarks", "--tag", "memories")
    check(table.returncode == 0 and "\x1b" not in table.stdout and "Bad" in table.stdout,
          "the name is sanitised in the table: %r" % table.stdout)
    again = run_corv(host, "bookmarks", "import", path, "--json")
    result = json.loads(again.stdout or "{}")
    check(again.returncode == 0 and len(result.get("updated", [])) == 3 and result.get("added") == [],
          "a second import updates every row: %r" % again.stdout)
    nofreq = os.path.join(host.dir, "x.csv")
    with open(nofreq, "w", encoding="utf-8") as f:
        f.write("Location,Name\n1,A\n")
    refused = run_corv(host, "bookmarks", "import", nofreq)
    check(refused.returncode == 2 and "has no Frequency column" in refused.stderr,
          "a file without a Frequency column: %d %r" % (refused.returncode, refused.stderr))


def check_concurrent_adds(host):
    env = corv_env(host, CORVANE_BOOKMARKS=host.file)
    procs = [subprocess.Popen([CORV, "bookmarks", "add", "%.3f" % (440 + i / 1000), "--name", "Parallel %d" % i],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for i in range(8)]
    codes = [p.wait(timeout=120) for p in procs]
    check(codes == [0] * 8, "every concurrent add exits 0: %r" % codes)
    names = {b["name"] for b in bookmarks_json(host)}
    check(all("Parallel %d" % i in names for i in range(8)), "every concurrent add survives: %r" % sorted(names))


def small_files():
    """In the child: no file may grow past 16 bytes, and a write past it fails instead of killing."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))


def check_failed_save(host):
    env = corv_env(host, CORVANE_BOOKMARKS=host.file)
    check(run_corv(host, "bookmarks", "add", "446.00625", "--name", "Unsaved").returncode == 0, "add Unsaved")
    with open(host.file, "rb") as f:
        before = f.read()
    for args in (("move", "Unsaved", "446.01875"), ("remove", "Unsaved")):
        r = subprocess.run([CORV, "bookmarks"] + list(args), env=env, capture_output=True, text=True, timeout=60,
                           preexec_fn=small_files, restore_signals=False)
        check(r.returncode == 2 and r.stderr.startswith("corv: cannot write the bookmarks file: "),
              "a %s whose save fails: %d %r" % (args[0], r.returncode, r.stderr))
        with open(host.file, "rb") as f:
            check(f.read() == before, "a failed %s leaves the file as it was" % args[0])


tmp = tempfile.mkdtemp(prefix="corv-bookmarks-e2e-")
try:
    host = types.SimpleNamespace(dir=tmp, socket=os.path.join(tmp, "none.sock"), file=os.path.join(tmp, "b.json"))
    check_add(host)
    check_move_remove(host)
    check_import(host)
    check_concurrent_adds(host)
    check_failed_save(host)
finally:
    shutil.rmtree(tmp, ignore_errors=True)

failures.exit()
