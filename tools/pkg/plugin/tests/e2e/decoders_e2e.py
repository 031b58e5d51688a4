"""The decoder plug-ins through plugfeed, against the Debian decoders run on the same files.

- The runtime's failure rows: texts and exit statuses.
- APRS on gen_packets' frames under rising noise: at least as many records as atest and as
  multimon-ng on a 22,050 Hz copy, each raw equal to one of atest's frames; siggen's 0xE9 comes
  out as "é"; a TNC2 set of every kind through gen_packets, field by field as decode_aprs reads
  the same lines.
- SAME alerts at 48 kHz and 22,050 Hz: one record per alert, no fewer than multimon-ng or atest;
  one alert at a table of noise levels decodes where it must and wherever a peer decodes it, and
  neither it nor noise alone gives a header that was not sent.
- AIS types 1, 5, 18, 19, 24A/B and 4 with an offset: no fewer than atest, the same payloads,
  field by field as gpsdecode reads atest's sentences (and ours armoured back), and the fields
  the generator was asked for.
- IQ statistics: a tone of amplitude 1 at 2,048,000 S/s gives 0.00 dBFS every 1,024,000 samples;
  a -20 dBFS tone in noise agrees with numpy to 0.01 dB.

Environment: CORVANE_DECODERS (the staged decoder directory), PYTHONPATH with the stubs.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[5]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import ais  # noqa: E402
import modulator  # noqa: E402

DECODERS = Path(os.environ["CORVANE_DECODERS"])
PLUGFEED = [sys.executable, str(ROOT / "scripts" / "plugfeed.py")]
SIGGEN = [sys.executable, str(ROOT / "scripts" / "siggen")]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def program(name):
    return str(DECODERS / name / f"corvdec-{name}")


def feed(path, name, *options, env=None):
    """(records, exit status, standard error) of a plug-in fed the file."""
    run = subprocess.run([*PLUGFEED, *options, str(path), "--", program(name)], capture_output=True, text=True,
                         timeout=300, env=env)
    records = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    return records, run.returncode, run.stderr


def atest_frames(path, *options):
    """The frames atest decoded, as bytes, from its -h hex dump."""
    out = subprocess.run(["atest", "-h", *options, str(path)], capture_output=True, timeout=300).stdout
    frames, current = [], None
    for line in out.decode("latin-1").splitlines():
        m = re.match(r"^\s+([0-9a-f]{3}):\s+((?:[0-9a-f]{2} ?)+)", line)
        if m:
            if m.group(1) == "000":
                current = bytearray()
                frames.append(current)
            current += bytes.fromhex(m.group(2).replace(" ", ""))
    return [bytes(f) for f in frames]


def raw_of(record):
    import base64
    return base64.b64decode(record.get("raw", ""))


def runtime_rows(tmp):
    silent = tmp / "quiet.wav"
    with open(silent, "wb"):
        pass
    import wave
    with wave.open(str(silent), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"\0\0" * 4800)
    _, status, err = feed(silent, "aprs", "--frame", "4800", "--payload-bytes", "6")
    check(status == 1 and err.strip().endswith("plugin: F32 payload of 6 bytes is not a whole number of samples"),
          f"a 6-byte F32 payload ends the run with status 1 ({status}, {err.strip()!r})")
    records, status, err = feed(silent, "aprs", "--format", "s16")
    check(status == 0 and not records, "S16 audio runs to a clean end")
    _, status, err = feed(silent, "aprs", "--key", "sk-1", "--provider", "p")
    check(status == 0, "a key announced with CORVANE_KEY_ON_STDIN=1 is read")
    env = dict(os.environ, CORVANE_KEY_ON_STDIN="true")
    records, status, err = feed(silent, "aprs", env=env)
    check(status == 0 and not err, "CORVANE_KEY_ON_STDIN=true reads no key")
    cf = tmp / "tone12"
    modulator.write_cf32(cf, np.ones(3, dtype=np.complex64), 2048000, 100000000)
    _, status, err = feed(str(cf) + ".cf32", "iqstat", "--payload-bytes", "12")
    check(status == 0 and "plugin: IQ payload of 12 bytes is not a whole number of cf32 samples; truncating to 1"
          in err, f"a 12-byte IQ payload keeps one sample ({err.strip()!r})")


def aprs_peers(tmp):
    wav = tmp / "n.wav"
    subprocess.run(["gen_packets", "-n", "100", "-r", "48000", "-o", str(wav)], capture_output=True, check=True)
    theirs = atest_frames(wav)
    raw22 = tmp / "n22.raw"
    subprocess.run(["sox", "-D", str(wav), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                    str(raw22)], check=True)
    mm = subprocess.run(["multimon-ng", "-q", "-a", "AFSK1200", "-t", "raw", str(raw22)], capture_output=True,
                        text=True).stdout.count("AFSK1200:")
    records, status, _ = feed(wav, "aprs")
    ours = [raw_of(r) for r in records]
    check(status == 0 and len(ours) >= len(theirs) and len(ours) >= mm,
          f"APRS: {len(ours)} records, atest {len(theirs)}, multimon-ng {mm}")
    # Frames atest missed cannot be among its own; they must be gen_packets' frames all the same.
    header = theirs[0][:theirs[0].index(b",The quick")]
    sent = re.compile(rb",The quick brown fox jumps over the lazy dog!  \d{4} of 0100")
    extra = [r for r in ours if r not in set(theirs)]
    check(len(set(ours)) == len(ours) and len(extra) == len(ours) - len(set(theirs) & set(ours))
          and all(r.startswith(header) and sent.fullmatch(r[len(header):]) for r in extra)
          and len(set(theirs) - set(ours)) <= len(theirs) // 10,
          f"APRS: each raw is a frame atest decoded ({len(ours) - len(extra)}) or one of gen_packets' it missed "
          f"({len(extra)}); atest has {len(set(theirs) - set(ours))} we do not")
    line = "N0CALL-9>APRS,WIDE1-1:>Caf\u00e9 open"
    sa = tmp / "sa.wav"
    subprocess.run([*SIGGEN, "aprs", "--out", str(sa), line], check=True)
    records, _, _ = feed(sa, "aprs")
    check([r["fields"]["comment"]["text"] for r in records] == ["Caf\u00e9 open"] and len(atest_frames(sa)) == 1,
          "APRS: siggen's 0xE9 arrives as \u00e9 and atest decodes the packet")
    aprs_fields_against_decode_aprs(tmp)


# A TNC2 set of every kind the parser reads, given to gen_packets, and decode_aprs on the same lines.
APRS_SET = [
    "N0CALL-9>APRS,WIDE1-1:!4903.50N/07201.75W>088/036/A=001234 Hello",
    "N0CALL-1>APRS:=/5L!!<*e7>7P[compressed one",
    "N0CALL-7>S32U6T,WIDE1-1:`(_fn\"Oj/]Mic-E here",
    "N0CALL-3>APRS:_10090556c220s004g005t077r000p000P000h50b09900",
    "N0CALL-4>APRS:@092345z4903.50N/07201.75W_180/010g015t068r001p002P003h80b10132wx station",
    "N0CALL-5>APRS:;LEADER   *092345z4903.50N/07201.75W>088/036object text",
    "N0CALL-6>APRS:)AID #2!4903.50N/07201.75WAitem text",
    "N0CALL-8>APRS::WU2Z     :Testing message{003",
    "N0CALL-2>APRS::N0CALL-8 :ack003",
    "N0CALL-10>APRS:T#005,199,000,255,073,123,01101001",
    "N0CALL-11>APRS:>Net tonight at 8",
]
# decode_aprs's names of the symbols in the set.
APRS_SYMBOLS = {"/>": "normal car (side view)", "/j": "JEEP", "/_": "WEATHER Station (blue)", "/A": "Aid station"}
MPH = 1.609344


def decode_aprs(path):
    """decode_aprs's reading of each line: {line: [the lines it printed]}, colours taken out."""
    out = subprocess.run(["decode_aprs", str(path)], capture_output=True, timeout=60).stdout.decode("latin-1")
    blocks, current = {}, None
    for line in re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", out).splitlines():
        if line in APRS_SET:
            current = blocks.setdefault(line, [])
        elif current is not None and line.strip():
            current.append(line)
    return blocks


def aprs_differences(record, said):
    """Where our record and decode_aprs's lines disagree."""
    f = {k: v.get("number", v.get("text", v.get("flag"))) for k, v in record["fields"].items()}
    wrong = []

    def same(what, ours, theirs, tolerance=0):
        if ours is None or (abs(ours - theirs) > tolerance if tolerance else ours != theirs):
            wrong.append(f"{what}: ours {ours!r}, decode_aprs {theirs!r}")

    head, rest = said[0], said[1:]
    named = re.match(r'(Object|Item), "', head) is not None
    if "symbol" in f:
        same("symbol", APRS_SYMBOLS.get(f["symbol"]), head.split(", ")[2 if named else 1])
    if m := re.match(r'(Object|Item), "([^"]*)"', head):
        same("name", f.get("object_name"), m.group(2))
    if m := re.match(r'(APRS|ACK) [Mm]essage (\S+) for "([^"]*)"', head):
        same("addressee", f.get("addressee"), m.group(3))
        same("message id", (f.get("msg_id") or "").strip(), m.group(2))
    if record["kind"] == "position" and "MIC-E" in head:
        same("Mic-E message", (f.get("mic_e_message") or "").lower(), head.split(", ")[-1].lower())
    comment = []
    for line in rest:
        if m := re.match(r"([NS]) (\d+) ([\d.]+), ([EW]) (\d+) ([\d.]+)", line):
            lat = (int(m.group(2)) + float(m.group(3)) / 60) * (1 if m.group(1) == "N" else -1)
            lon = (int(m.group(5)) + float(m.group(6)) / 60) * (1 if m.group(4) == "E" else -1)
            pos = record.get("position", {})
            same("latitude", pos.get("latitude"), lat, 1e-4)
            same("longitude", pos.get("longitude"), lon, 1e-4)
            if s := re.search(r"(\d+) MPH", line):
                same("speed", f["speed_kmh"] / MPH if "speed_kmh" in f else None, int(s.group(1)), 0.5)
            if c := re.search(r"course (\d+)", line):
                same("course", f.get("course_deg"), int(c.group(1)))
            if a := re.search(r"alt (\d+) ft", line):
                same("altitude", pos["altitudeM"] / 0.3048 if "altitudeM" in pos else None, int(a.group(1)), 0.5)
        elif line.startswith("wind "):
            w = dict(re.findall(r"(wind|direction|gust|temperature|humidity|barometer) ([\d.]+)", line))
            rain = re.findall(r"rain ([\d.]+) in (last hour|last 24 hours|since midnight)", line)
            # A weather station's course/speed extension is miles per hour as APRS 1.0.1 words it;
            # decode_aprs reads the number as knots there (and as mph after "_" with no position).
            knots = 1.852 / MPH if "position" in record else 1
            same("wind", f["wind_kmh"] / MPH * knots if "wind_kmh" in f else None, float(w["wind"]), 0.05)
            same("wind direction", f.get("wind_dir_deg"), int(w["direction"]))
            same("gust", f["gust_kmh"] / MPH if "gust_kmh" in f else None, float(w["gust"]), 0.5)
            same("temperature", f["temp_c"] * 9 / 5 + 32 if "temp_c" in f else None, float(w["temperature"]), 0.05)
            same("humidity", f.get("humidity_pct"), int(w["humidity"]))
            same("pressure", f["pressure_hpa"] / 33.8639 if "pressure_hpa" in f else None, float(w["barometer"]),
                 0.006)
            names = {"last hour": "rain_mm_1h", "last 24 hours": "rain_mm_24h", "since midnight": "rain_mm_midnight"}
            for inches, when in rain:
                same(f"rain {when}", f[names[when]] / 25.4 if names[when] in f else None, float(inches), 0.005)
            if q := re.search(r', "(.*)"$', line):
                comment.append(q.group(1))
        elif line.startswith("Seq="):
            t = dict(re.findall(r"(\w+)=(\d+)", line))
            same("telemetry sequence", int(f["seq"]) if "seq" in f else None, int(t["Seq"]))
            for k in range(1, 6):
                same(f"A{k}", f.get(f"a{k}"), int(t[f"A{k}"]))
            same("digital", f.get("digital"), "".join(t[f"D{k}"] for k in range(1, 9)))
        else:
            comment.append(line)
    if comment or f.get("comment") or f.get("text"):
        theirs = " ".join(c.strip() for c in comment if c.strip())
        ours = (f.get("comment") or "").strip()
        if record["kind"] == "message":
            ours = f["text"] + "{" + f["msg_id"].strip()
        elif "MIC-E" in head and ours[:1] in "]>`'":
            ours = ours[1:]  # decode_aprs names the radio from this character instead
        same("comment", ours, theirs)
    return wrong


def aprs_fields_against_decode_aprs(tmp):
    lines, wav = tmp / "set.txt", tmp / "set.wav"
    lines.write_text("".join(line + "\n" for line in APRS_SET))
    subprocess.run(["gen_packets", "-r", "48000", "-o", str(wav), str(lines)], capture_output=True, check=True)
    records, status, _ = feed(wav, "aprs")
    peer = decode_aprs(lines)
    wrong = []
    for line in APRS_SET:
        source = line.split(">")[0]
        mine = [r for r in records if r["deviceId"] == source]
        if len(mine) != 1 or line not in peer:
            wrong.append(f"{source}: {len(mine)} records, decode_aprs {'read' if line in peer else 'missed'} it")
            continue
        wrong += [f"{source} {w}" for w in aprs_differences(mine[0], peer[line])]
    check(status == 0 and not wrong, f"APRS: the TNC2 set field by field as decode_aprs reads it {wrong}")


def same_peers(tmp):
    headers = ["ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-", "ZCZC-WXR-SVR-024005-024510+0100-1051800-KXXX/NWS-",
               "ZCZC-CIV-EVI-051059+0200-1061200-WXYZ/FM-"]
    for rate in (48000, 22050):
        wav = tmp / f"same{rate}.wav"
        args = [*SIGGEN, "same", "--out", str(wav), "--rate", str(rate), "--attention", "1"]
        for h in headers:
            args += ["--header", h]
        subprocess.run(args, check=True)
        raw = tmp / f"same{rate}.raw"
        subprocess.run(["sox", "-D", str(wav), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                        str(raw)], check=True)
        mm, at = same_peer_alerts(wav, raw)
        records, status, _ = feed(wav, "same")
        got = [raw_of(r).decode() for r in records]
        check(status == 0 and got == headers and len(mm) > 0 and len(at) > 0 and len(got) >= max(len(mm), len(at)),
              f"SAME at {rate}: {len(got)} alerts, multimon-ng {len(mm)}, atest {len(at)}")
    tor = [r for r in records if r["fields"]["event"]["text"] == "TOR"][0]
    same_under_noise(tmp, records)
    valid = (int(tor["validity"]["endNs"]) - int(tor["validity"]["startNs"])) / 60e9
    check(tor["fields"]["event_name"]["text"] == "Tornado Warning" and tor["deviceId"] == "KXXX/NWS" and valid == 30,
          "SAME: the tornado warning's fields and its 30 min validity")


def same_peer_alerts(wav, raw22):
    """The distinct headers multimon-ng (on the 22,050 Hz copy) and atest -B EAS decode."""
    mm = {line[line.index("ZCZC"):] for line in subprocess.run(
        ["multimon-ng", "-q", "-a", "EAS", "-t", "raw", str(raw22)], capture_output=True,
        text=True).stdout.splitlines() if "ZCZC" in line}
    at = {f.decode("latin-1")[f.index(b"ZCZC"):] for f in atest_frames(wav, "-B", "EAS") if b"ZCZC" in f}
    return mm, at


# Noise level (dBFS, white, against tones peaking at -6 dBFS) -> whether the alert must decode. Above
# -6 dB it must whenever a peer decodes it; at every level no header but the one sent may appear.
SAME_NOISE = [(-40, True), (-20, True), (-12, True), (-6, True), (-4, None), (-2, None), (0, None), (3, None)]


def same_under_noise(tmp, earlier):
    header = "ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-"
    rows, bad = [], []
    for db, must in SAME_NOISE:
        wav, raw = tmp / f"same_n{db}.wav", tmp / f"same_n{db}.raw"
        subprocess.run([*SIGGEN, "same", "--out", str(wav), "--header", header, "--noise-db", str(db)], check=True)
        subprocess.run(["sox", "-D", "-V1", str(wav), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c",
                        "1", str(raw)], check=True)
        mm, at = same_peer_alerts(wav, raw)
        records, status, _ = feed(wav, "same")
        got = [raw_of(r).decode("latin-1") for r in records]
        rows.append(f"{db} dB: ours {len(got)}, multimon-ng {len(mm)}, atest {len(at)}")
        peers = bool(mm & {header}) or bool(at & {header})
        if status != 0 or any(g != header for g in got) or len(got) > 1 \
                or (must and not got) or (peers and not got):
            bad.append(rows[-1] + f" {got}")
    # Noise alone, loud enough to flip bits at random for a minute: no header at all.
    quiet = tmp / "same_noise.wav"
    import wave
    with wave.open(str(quiet), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        noise = np.random.default_rng(6).normal(0, 0.3, 60 * 48000)
        w.writeframes(np.clip(np.round(noise * 32767), -32768, 32767).astype("<i2").tobytes())
    records, _, _ = feed(quiet, "same")
    if records:
        bad.append(f"noise alone gave {[raw_of(r) for r in records]}")
    check(not bad and all(raw_of(r).decode().startswith("ZCZC-") for r in earlier),
          "SAME under noise: " + "; ".join(rows) + (f" -- wrong: {bad}" if bad else ""))


def ais_peers(tmp):
    wav, sentences = tmp / "ais.wav", tmp / "ais.txt"
    subprocess.run([*SIGGEN, "ais", "--out", str(wav), "--offset", "400", "--aivdm", str(sentences)], check=True)
    out = subprocess.run(["atest", "-B", "AIS", str(wav)], capture_output=True).stdout.decode("latin-1")
    their_sentences = re.findall(r"(!AIVDM,1,1,,A,[^,]*,\d\*[0-9A-F]{2})", out)
    theirs = [t.split(",")[5] for t in their_sentences]
    records, status, _ = feed(wav, "ais")
    check(status == 0 and len(records) >= len(theirs) == 7, f"AIS: {len(records)} records, atest {len(theirs)}")
    ours, our_sentences = [], []
    for r in records:
        data = raw_of(r)
        bits = [(b >> (7 - k)) & 1 for b in data for k in range(8)]
        our_sentences.append(ais.aivdm(bits))
        ours.append(our_sentences[-1].split(",")[5])
    # A byte-padded message ends in fill bits, which may armour differently in the last character.
    check(all(any(o[:-1] == t[:-1] for t in theirs) for o in ours), "AIS: our raw armours as atest's payloads")
    ais_fields_against_gpsdecode(records, their_sentences, our_sentences)
    by = {(r["deviceId"], r["fields"]["msg_type"]["number"]): r for r in records}
    five = by[("244123456", 5)]["fields"]
    check(five["name"]["text"] == "NORDIC STAR" and five["callsign"]["text"] == "PD1234"
          and five["destination"]["text"] == "ROTTERDAM" and five["ship_type"]["number"] == 70,
          "AIS: the static report's name, callsign, destination and ship type")
    one = by[("244123456", 1)]
    check(abs(one["position"]["latitude"] - 52.1) < 1e-6 and abs(one["position"]["longitude"] - 4.3) < 1e-6
          and one["fields"]["sog_kn"]["number"] == 12.3 and one["fields"]["heading_deg"]["number"] == 90,
          "AIS: the class A report's position, speed and heading")
    check(by[("338000001", 24)] is not None and by[("2442000", 4)]["kind"] == "other",
          "AIS: type 24 and the base station arrive")


def gpsdecode(sentences):
    """gpsdecode -u -j's reading of AIVDM sentences (type 24 parts A and B merge into one)."""
    lines = "".join(s + "\n" for s in sentences)
    out = subprocess.run(["gpsdecode", "-u", "-j"], input=lines, capture_output=True, text=True, timeout=60).stdout
    decoded = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    for d in decoded:
        d.pop("device", None)
    return decoded


# Our record's field -> (gpsdecode's unscaled field, its scale, its "not available" value).
AIS_FIELDS = {"sog_kn": ("speed", 10, 1023), "cog_deg": ("course", 10, 3600), "heading_deg": ("heading", 1, 511),
              "name": ("shipname", None, ""), "callsign": ("callsign", None, ""),
              "ship_type": ("shiptype", 1, 0), "destination": ("destination", None, "")}
# What the decoder leaves out by design: a base station's position, a type 19 report's ship type.
AIS_LEFT_OUT = {(4, "position"), (19, "ship_type")}


def ais_fields_against_gpsdecode(records, theirs, ours):
    """Field by field: each of gpsdecode's readings of atest's sentences against our records of
    that MMSI and type (type 24's two parts together), and gpsdecode reads our raw as atest's."""
    peer = gpsdecode(theirs)
    mismatches = []
    for g in peer:
        mine = [r for r in records if r["deviceId"] == str(g["mmsi"]) and r["fields"]["msg_type"]["number"] == g["type"]]
        if not mine:
            mismatches.append(f"no record for {g['mmsi']} type {g['type']}")
            continue
        fields = {k: v for r in mine for k, v in r["fields"].items()}
        position = next((r["position"] for r in mine if "position" in r), None)
        where = f"{g['mmsi']} type {g['type']}"
        if fields["mmsi"]["number"] != g["mmsi"]:
            mismatches.append(f"{where}: mmsi {fields['mmsi']['number']}")
        if "lat" in g and (g["type"], "position") not in AIS_LEFT_OUT and abs(g["lat"]) <= 54000000:
            if position is None or abs(position["latitude"] - g["lat"] / 600000) > 1e-6 \
                    or abs(position["longitude"] - g["lon"] / 600000) > 1e-6:
                mismatches.append(f"{where}: position {position} against {g['lat']}, {g['lon']}")
        for ours_name, (their_name, scale, missing) in AIS_FIELDS.items():
            value = fields.get(ours_name)
            if their_name not in g or g[their_name] == missing or (g["type"], ours_name) in AIS_LEFT_OUT:
                if value is not None and their_name in g and g[their_name] != missing:
                    mismatches.append(f"{where}: {ours_name} given, gpsdecode has none")
                continue
            want = g[their_name] / scale if scale else g[their_name]
            got = value.get("number", value.get("text")) if value else None
            if got is None or (abs(got - want) > 1e-9 if scale else got != want):
                mismatches.append(f"{where}: {ours_name} {got!r}, gpsdecode {want!r}")
    check(len(peer) == 6 and not mismatches,
          f"AIS: field by field against gpsdecode's {len(peer)} readings of atest's sentences {mismatches}")
    check(gpsdecode(ours) == peer, "AIS: our raw, armoured as AIVDM, reads in gpsdecode as atest's sentences do")


def iq_power(tmp):
    rate = 2048000
    n = np.arange(2 * rate)
    tone = np.exp(2j * np.pi * 1000 * n / rate).astype(np.complex64)
    modulator.write_cf32(tmp / "t", tone, rate, 100000000)
    records, status, _ = feed(str(tmp / "t.cf32"), "iqstat")
    check(status == 0 and len(records) == 4 and all(abs(r["fields"]["power_dbfs"]["number"]) < 0.005
                                                   for r in records)
          and [int(r["time"]["sampleIndex"]) for r in records] == [1024000, 2048000, 3072000, 4096000],
          "IQ: a full-scale tone is 0.00 dBFS, one record every 1,024,000 samples")
    rng = np.random.default_rng(9)
    block = rate // 2
    x = (0.1 * np.exp(2j * np.pi * 3000 * np.arange(block) / rate)
         + 0.01 * (rng.normal(size=block) + 1j * rng.normal(size=block))).astype(np.complex64)
    modulator.write_cf32(tmp / "q", x, rate, 100000000)
    records, _, _ = feed(str(tmp / "q.cf32"), "iqstat")
    want = 10 * np.log10(np.mean(np.abs(x.astype(np.complex128)) ** 2))
    check(len(records) == 1 and abs(records[0]["fields"]["power_dbfs"]["number"] - want) < 0.01,
          f"IQ: a -20 dBFS tone in noise reads numpy's {want:.3f} dB")


def main():
    for tool in ("atest", "gen_packets", "multimon-ng", "sox", "gpsdecode", "decode_aprs"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 0
    with tempfile.TemporaryDirectory(prefix="corv-decoders-") as tmp:
        tmp = Path(tmp)
        runtime_rows(tmp)
        aprs_peers(tmp)
        same_peers(tmp)
        ais_peers(tmp)
        iq_power(tmp)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
