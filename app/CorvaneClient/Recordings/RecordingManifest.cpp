/*
 * Decodes a recording's manifest and part sidecars, and answers questions of time and place about
 * the parts. Decoding a manifest gives the parts without squelch intervals or capture rates;
 * reading it from disk then completes them from their sidecars or from an earlier read. Wall times
 * need a part's capture ID, which is settled by the manifest's anchors when they name one capture
 * and by the sidecars when they name several. Matching a transmission to a part depends on the
 * same ID, so a part without one has no times and matches nothing. A bad manifest throws, while a
 * bad sidecar costs just the details it would have added.
 */
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"

#include "CorvaneClient/Readings/Transmissions.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "common/JSONObjectReader.hpp"
#include "pkg/corvane/FileNames.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <sys/stat.h>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

using Reader = corvane::JSONObjectReader;

// Given as the limit when reading fields that are then narrowed to 32 bits.
constexpr uint64_t u32Max = std::numeric_limits<uint32_t>::max();

// A missing list and an empty one both come out as an empty vector; `intervals` is the reader for
// where the difference matters.
template <class T, class Read> std::vector<T> listOf(const Reader& r, std::string_view key, Read read) {
    std::vector<T> out;
    if (auto items = r.objects(key)) {
        out.reserve(items->size());
        for (const Reader& item : *items)
            out.push_back(read(item));
    }
    return out;
}

// None means the key is absent, an empty vector that the list is there with no openings. `read`
// relies on this: a previous part is reused just when its intervals have a value.
std::optional<std::vector<SquelchInterval>> intervals(const Reader& r, std::string_view key) {
    auto items = r.objects(key);
    if (!items)
        return std::nullopt;
    std::vector<SquelchInterval> out;
    out.reserve(items->size());
    for (const Reader& item : *items) {
        SquelchInterval i;
        i.openSample = item.required(item.unsignedInteger("open_sample"), "open_sample");
        i.closeSample = item.required(item.unsignedInteger("close_sample"), "close_sample");
        out.push_back(i);
    }
    return out;
}

RecordingPart partFrom(const Reader& r) {
    RecordingPart p;
    p.part = r.required(r.signedInteger("part"), "part");
    p.file = r.text("file").value_or("");
    p.startSample = r.required(r.unsignedInteger("start_sample"), "start_sample");
    p.endSample = r.required(r.unsignedInteger("end_sample"), "end_sample");
    p.samples = r.unsignedInteger("samples").value_or(0);
    p.bytes = r.unsignedInteger("bytes").value_or(0);
    p.peakDBFS = r.number("peak_dbfs");
    p.meanDBFS = r.number("mean_dbfs");
    p.squelchOpens = r.signedInteger("squelch_opens").value_or(0);
    p.clippedMs = r.signedInteger("clipped_ms");
    p.squelchOpenMs = r.signedInteger("squelch_open_ms");
    p.writtenMs = r.signedInteger("written_ms");
    p.gaps = listOf<RecordingPart::Gap>(r, "gaps", [](const Reader& g) {
        return RecordingPart::Gap{g.required(g.unsignedInteger("sample"), "sample"),
                                  g.required(g.unsignedInteger("samples"), "samples")};
    });
    return p;
}

RecordingManifest manifestFrom(const Reader& r) {
    RecordingManifest m;
    m.jobID = r.required(r.text("job_id"), "job_id");
    m.uri = r.text("uri").value_or("corv://recordings/" + m.jobID);
    m.kind = r.text("kind").value_or("audio");
    m.frequencyHz = r.unsignedInteger("frequency_hz").value_or(0);
    m.mode = r.text("mode").value_or("");
    m.bandwidthHz = static_cast<uint32_t>(r.unsignedInteger("bandwidth_hz", u32Max).value_or(0));
    m.sampleRate = r.unsignedInteger("sample_rate").value_or(0);
    m.format = r.text("format").value_or("");
    if (auto d = r.object("device")) {
        m.device = RecordingManifest::Device{d->required(d->text("driver"), "driver"),
                                             d->required(d->text("model"), "model"),
                                             d->required(d->text("serial"), "serial")};
    }
    m.gains = listOf<RecordingManifest::Gain>(r, "gains", [](const Reader& g) {
        return RecordingManifest::Gain{g.required(g.text("element"), "element"),
                                       g.required(g.number("value_db"), "value_db")};
    });
    // NaN marks a missing level, since 0 is itself a valid level in dBFS.
    m.squelchDBFS = r.number("squelch_dbfs").value_or(std::numeric_limits<double>::quiet_NaN());
    if (auto g = r.object("gate")) {
        RecordingManifest::Gate gate;
        gate.kind = g->required(g->text("kind"), "kind");
        gate.preRollMs = static_cast<uint32_t>(g->required(g->unsignedInteger("pre_roll_ms", u32Max), "pre_roll_ms"));
        gate.hangMs = static_cast<uint32_t>(g->required(g->unsignedInteger("hang_ms", u32Max), "hang_ms"));
        m.gate = gate;
    }
    m.partMs = r.signedInteger("part_ms").value_or(0);
    m.startedAtNs = r.signedInteger("started_at_ns").value_or(0);
    m.endedAtNs = r.signedInteger("ended_at_ns").value_or(0);
    m.endedBy = r.text("ended_by").value_or("");
    if (auto c = r.object("created_by")) {
        m.createdBy = RecordingManifest::Client{c->required(c->text("client_id"), "client_id"),
                                                c->required(c->text("kind"), "kind"),
                                                c->required(c->text("label"), "label")};
    }
    m.anchors = listOf<RecordingManifest::Anchor>(r, "anchors", [](const Reader& a) {
        RecordingManifest::Anchor anchor;
        anchor.captureID = a.text("capture_id").value_or("");
        anchor.hostTimeNs = a.signedInteger("host_time_ns").value_or(0);
        anchor.sampleRate = a.unsignedInteger("sample_rate").value_or(0);
        anchor.driftPpm = a.number("drift_ppm").value_or(0);
        anchor.fromSample = a.unsignedInteger("from_sample").value_or(0);
        return anchor;
    });
    m.parts = listOf<RecordingPart>(r, "parts", partFrom);
    m.coverageGaps = listOf<RecordingManifest::Gap>(r, "coverage_gaps", [](const Reader& g) {
        RecordingManifest::Gap gap;
        gap.reason = g.required(g.text("reason"), "reason");
        gap.fromSample = g.required(g.unsignedInteger("from_sample"), "from_sample");
        gap.toSample = g.required(g.unsignedInteger("to_sample"), "to_sample");
        return gap;
    });
    m.bytes = r.unsignedInteger("bytes").value_or(0);
    return m;
}

// The distinct captures the anchors name. Empty IDs are dropped so that an unnamed anchor does not
// make one capture look like two.
std::set<std::string> captureIDs(const RecordingManifest& m) {
    std::set<std::string> ids;
    for (const auto& a : m.anchors) {
        if (!a.captureID.empty())
            ids.insert(a.captureID);
    }
    return ids;
}

// A path that cannot be examined counts as not a directory, so `read` goes on to open it as a file
// and the failure surfaces there.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a/recording.json" gives "/a", "/recording.json" gives "/", and a bare "recording.json" gives
// ".".
std::string directoryOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string joined(const std::string& directory, const std::string& name) {
    return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

} // namespace

uint64_t RecordingPart::droppedSamples() const {
    uint64_t sum = 0;
    // Saturates, since a damaged manifest's gap sizes could wrap the sum to a small number and
    // pass the span check in `gapFractions`.
    for (const Gap& g : gaps)
        sum = g.samples > std::numeric_limits<uint64_t>::max() - sum ? std::numeric_limits<uint64_t>::max() : sum + g.samples;
    return sum;
}

// Takes the samples lost before a gap off its position, because the written file does not contain
// them. For a part from 1000 to 2000 with gaps of 100 at 1200 and 1600, 800 samples are written:
// the first gap lies at 200 / 800 = 0.25, the second at (600 - 100) / 800 = 0.625.
std::vector<double> RecordingPart::gapFractions() const {
    const uint64_t span = endSample < startSample ? 0 : endSample - startSample;
    const uint64_t dropped = droppedSamples();
    // With nothing written there is no line to place gaps on; returning here also keeps the
    // subtraction below from wrapping and the division from being by zero.
    if (gaps.empty() || span <= dropped)
        return {};
    const double written = static_cast<double>(span - dropped);
    const auto earlier = [](const Gap& a, const Gap& b) { return a.sample < b.sample; };
    // The daemon writes gaps in sample order: a sorted copy is only needed when they are not.
    std::vector<Gap> resorted;
    if (!std::is_sorted(gaps.begin(), gaps.end(), earlier)) {
        resorted = gaps;
        std::stable_sort(resorted.begin(), resorted.end(), earlier);
    }
    // `gaps` is not empty at this point, so an empty `resorted` can only mean that no sorting was
    // needed.
    const std::vector<Gap>& sorted = resorted.empty() ? gaps : resorted;
    std::vector<double> out;
    out.reserve(sorted.size());
    uint64_t before = 0;
    for (const Gap& g : sorted) {
        const uint64_t offset = g.sample <= startSample ? 0 : g.sample - startSample;
        const uint64_t position = offset <= before ? 0 : offset - before;
        double fraction = static_cast<double>(position) / written;
        if (!(fraction >= 0))
            fraction = 0;
        // A gap listed beyond the part's end is held at 1.
        out.push_back(std::min(fraction, 1.0));
        before = g.samples > std::numeric_limits<uint64_t>::max() - before ? std::numeric_limits<uint64_t>::max() : before + g.samples;
    }
    return out;
}

PartSidecar PartSidecar::decode(std::string_view bytes) {
    const nlohmann::json document = corvane::parseJSONDocument(bytes);
    const Reader r(document, "sidecar", JSONNulls::absent);
    PartSidecar s;
    if (auto a = r.object("anchor"))
        s.anchor = Anchor{a->text("capture_id"), a->unsignedInteger("sample_rate")};
    // A recording object without "squelch_opens" still sets `recording`, with its list empty of a
    // value, so callers must check both levels.
    if (auto rec = r.object("recording"))
        s.recording = Recording{intervals(*rec, "squelch_opens")};
    return s;
}

v1::CaptureAnchor RecordingManifest::Anchor::captureAnchor() const {
    v1::CaptureAnchor a;
    a.set_capture_id(captureID);
    a.set_host_time_ns(hostTimeNs);
    a.set_sample_rate(sampleRate);
    a.set_drift_ppm(driftPpm);
    return a;
}

v1::DemodMode RecordingManifest::demodMode() const {
    return DemodMode::named(mode).value_or(v1::DEMOD_MODE_UNSPECIFIED);
}

std::optional<RecordingManifest::Time> RecordingManifest::startedAt() const { return Recordings::instant(startedAtNs); }

RecordingManifest RecordingManifest::decode(std::string_view bytes) {
    const nlohmann::json document = corvane::parseJSONDocument(bytes);
    RecordingManifest m = manifestFrom(Reader(document, "recording.json", JSONNulls::absent));
    // With a single capture every part must belong to it. With none or several the parts stay
    // without an ID; for several, `read` asks the sidecars.
    if (const auto ids = captureIDs(m); ids.size() == 1) {
        for (RecordingPart& p : m.parts)
            p.captureID = *ids.begin();
    }
    return m;
}

std::optional<std::string> RecordingManifest::partPath(const std::string& directory, const RecordingPart& part) {
    if (!tools::IsBareFileName(part.file))
        return std::nullopt;
    return joined(directory, part.file);
}

// Decodes the manifest, then completes the parts one by one, from `previous` where a part is
// unchanged and otherwise from its sidecar. `previous` is not modified and may be null, in which
// case the sidecars of all parts that need one are read.
RecordingManifest RecordingManifest::read(const std::string& location, const RecordingManifest* previous) {
    const std::string file = isDirectory(location) ? joined(location, fileName) : location;
    RecordingManifest m = decode(corvane::readRegularFile(file));
    // Decides who sets the capture ID: when false, the result of `decode` stands and the loop
    // below leaves it alone.
    const bool several = captureIDs(m).size() >= 2;
    const std::string directory = directoryOf(file);
    // The previous read's parts by number, then place: one sorted list instead of a walk a part.
    std::vector<std::pair<int64_t, size_t>> byNumber;
    if (previous != nullptr) {
        byNumber.reserve(previous->parts.size());
        for (size_t i = 0; i < previous->parts.size(); ++i)
            byNumber.emplace_back(previous->parts[i].part, i);
        // Pairs sort by number, then by place, so a search for (3, 0) lands on the first previous
        // part numbered 3. With (3, 0), (3, 4), (5, 1) it visits places 0 and 4 and stops at 5.
        std::sort(byNumber.begin(), byNumber.end());
    }
    for (RecordingPart& part : m.parts) {
        // The sidecar matters for telling captures apart or for squelch openings. A part that
        // needs neither is left as decoded, with no file opened.
        if (!several && part.squelchOpens <= 0)
            continue;
        if (previous != nullptr) {
            const RecordingPart* same = nullptr;
            // An equal end sample shows that the part has not grown since. Intervals must be
            // present too, so a part whose sidecar could not be read last time is tried again
            // instead of copying the empty result.
            const auto matches = [&](const RecordingPart& p) {
                return p.part == part.part && p.file == part.file && p.endSample == part.endSample &&
                       p.squelchIntervals.has_value();
            };
            const auto& old = previous->parts;
            // The previous parts of this number in their order: the first that matches, as a walk finds it.
            for (auto at = std::lower_bound(byNumber.begin(), byNumber.end(), std::pair(part.part, size_t{0}));
                 at != byNumber.end() && at->first == part.part; ++at) {
                if (matches(old[at->second])) {
                    same = &old[at->second];
                    break;
                }
            }
            if (same != nullptr) {
                part.squelchIntervals = same->squelchIntervals;
                part.captureRate = same->captureRate;
                if (several)
                    part.captureID = same->captureID;
                continue;
            }
        }
        std::optional<PartSidecar> sidecar;
        // A name that is not bare would reach outside the recording: such a part has no sidecar.
        if (tools::IsBareFileName(part.file)) {
            try {
                sidecar = PartSidecar::decode(corvane::readRegularFile(joined(directory, tools::sidecarName(part.file))));
            } catch (const std::exception&) {
                // A sidecar that is missing or does not decode must not fail the whole manifest;
                // its part simply goes without intervals and rate.
                sidecar.reset();
            }
        }
        if (!sidecar) {
            part.squelchIntervals.reset();
            part.captureRate.reset();
            if (several)
                part.captureID.reset();
            continue;
        }
        part.squelchIntervals = sidecar->recording ? sidecar->recording->squelchOpens : std::nullopt;
        part.captureRate.reset();
        // A rate of 0 is kept as no rate.
        if (sidecar->anchor && sidecar->anchor->sampleRate && *sidecar->anchor->sampleRate != 0)
            part.captureRate = sidecar->anchor->sampleRate;
        if (several) {
            // Cleared first, so a sidecar with no capture ID, or an empty one, leaves the part
            // without an ID rather than guessing among several captures.
            part.captureID.reset();
            if (sidecar->anchor && sidecar->anchor->captureID && !sidecar->anchor->captureID->empty())
                part.captureID = sidecar->anchor->captureID;
        }
    }
    return m;
}

std::string RecordingManifest::uriOf(const RecordingPart& part) const {
    // Built in one allocation: day rows and chips make one for every part.
    char digits[24];
    // The longest 64-bit number takes 20 characters with its sign, so the conversion always fits.
    const auto end = std::to_chars(digits, digits + sizeof digits, part.part).ptr;
    std::string out;
    out.reserve(uri.size() + 1 + static_cast<size_t>(end - digits));
    out += uri;
    out += '/';
    out.append(digits, end);
    return out;
}

// Searches from the back, so the last listed anchor of the capture that begins at or before the
// sample is used. `fromSample` just selects the anchor; elapsed time counts from sample 0. At rate
// 48,000, sample 96,000 lies 2 s after the anchor's host time, and a drift of 10 ppm makes that
// 2.00002 s.
std::optional<RecordingManifest::Time> RecordingManifest::wallTime(uint64_t sample, const std::string& captureID) const {
    const auto found = std::find_if(anchors.rbegin(), anchors.rend(), [&](const Anchor& a) {
        return a.captureID == captureID && a.fromSample <= sample;
    });
    if (found == anchors.rend() || captureID.empty() || found->hostTimeNs == 0 || found->sampleRate == 0)
        return std::nullopt;
    // As the sample clock places it, without a wire anchor a sample, and saturating: a damaged
    // manifest's sample near 2^64 at rate 1 lies beyond the range of nanoseconds.
    double elapsed = static_cast<double>(sample) / static_cast<double>(found->sampleRate);
    if (found->driftPpm != 0)
        elapsed *= 1 + found->driftPpm / 1'000'000.0;
    const int64_t offset = Recordings::toInt64(elapsed * 1e9);
    int64_t ns = 0;
    // On overflow the result stays at the end of the range the offset was heading for, instead of
    // wrapping to the opposite one.
    if (__builtin_add_overflow(found->hostTimeNs, offset, &ns))
        ns = offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(ns)));
}

std::optional<RecordingManifest::Time> RecordingManifest::startTime(const RecordingPart& part) const {
    return part.captureID ? wallTime(part.startSample, *part.captureID) : std::nullopt;
}

// Looks up its own anchor: when a later one takes effect inside the part, the end is placed by
// that anchor and the start by the earlier one.
std::optional<RecordingManifest::Time> RecordingManifest::endTime(const RecordingPart& part) const {
    return part.captureID ? wallTime(part.endSample, *part.captureID) : std::nullopt;
}

// Written samples at the recording's rate come first: 480,000 at 48,000 is 10 s. Failing that, the
// capture span is divided by the capture's rate, which also counts samples lost in gaps. 0 means
// the length cannot be told.
double RecordingManifest::seconds(const RecordingPart& part) const {
    if (sampleRate != 0 && part.samples != 0)
        return static_cast<double>(part.samples) / static_cast<double>(sampleRate);
    const std::string capture = part.captureID.value_or("");
    // Takes the capture's last anchor whatever its `fromSample`, as just the rate is needed.
    const auto found = std::find_if(anchors.rbegin(), anchors.rend(), [&](const Anchor& a) { return a.captureID == capture; });
    if (found == anchors.rend() || found->sampleRate == 0 || part.endSample < part.startSample)
        return 0;
    return static_cast<double>(part.endSample - part.startSample) / static_cast<double>(found->sampleRate);
}

// Written out because NaN never equals itself. A field added to the manifest must be added here by
// hand, or a change in it goes unnoticed.
bool operator==(const RecordingManifest& a, const RecordingManifest& b) {
    const bool squelch = a.squelchDBFS == b.squelchDBFS || (std::isnan(a.squelchDBFS) && std::isnan(b.squelchDBFS));
    return squelch && a.jobID == b.jobID && a.uri == b.uri && a.kind == b.kind && a.frequencyHz == b.frequencyHz &&
           a.mode == b.mode && a.bandwidthHz == b.bandwidthHz && a.sampleRate == b.sampleRate && a.format == b.format &&
           a.device == b.device && a.gains == b.gains && a.gate == b.gate && a.partMs == b.partMs &&
           a.startedAtNs == b.startedAtNs && a.endedAtNs == b.endedAtNs && a.endedBy == b.endedBy &&
           a.createdBy == b.createdBy && a.anchors == b.anchors && a.parts == b.parts &&
           a.coverageGaps == b.coverageGaps && a.bytes == b.bytes;
}

// Both ends of the transmission must lie in the part's capture, as sample numbers of different
// captures cannot be compared. Without markers the part must contain it whole: 2000 to 4000 fits a
// part from 1000 to 5000, while a transmission running across two parts that do not overlap
// matches neither.
std::optional<RecordingPart> RecordingParts::match(const Transmission& t, const std::vector<RecordingPart>& parts) {
    const uint64_t ts = t.start.sampleIndex;
    const uint64_t te = t.end.sampleIndex;
    const bool startsOn = t.startMarker == Transmission::Marker::recordingOn;
    const bool endsOff = t.endMarker == Transmission::Marker::recordingOff;
    const size_t n = parts.size();
    for (size_t i = 0; i < n; ++i) {
        const RecordingPart& p = parts[i];
        if (!p.captureID || p.captureID->empty() || *p.captureID != t.start.captureID || *p.captureID != t.end.captureID)
            continue;
        const uint64_t ps = p.startSample;
        const uint64_t pe = p.endSample;
        const bool last = i + 1 == n;
        bool matches = false;
        if (ts >= ps) {
            // Switching off may cut the last part short of the transmission's end. With the off
            // marker, 4000 to 5200 still matches a last part ending at 5000, because the part
            // reaches past the start.
            matches = pe >= te || (endsOff && last && pe >= ts);
        } else if (i == 0 && startsOn) {
            // Switching on may begin the first part after the transmission did. With the on
            // marker, 900 to 4000 matches a first part from 1000 to 5000; the end must still reach
            // the part's start. If the part also ends early, the off marker and the last place are
            // required as well.
            matches = pe >= te ? te >= ps : (endsOff && last && te >= ps && pe >= ts);
        }
        if (matches)
            return p;
    }
    return std::nullopt;
}

std::optional<std::string> RecordingParts::keptPartURI(const Transmission& t, const std::vector<RecordingManifest>& manifests) {
    for (const RecordingManifest& m : manifests) {
        if (auto p = match(t, m.parts))
            return m.uriOf(*p);
    }
    return std::nullopt;
}

} // namespace corvane::app
