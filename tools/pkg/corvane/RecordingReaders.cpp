/*
 * Loads a recording's JSON manifest and its parts' sidecars into plain structs and answers timing
 * questions from them. Text goes from readWhole into decode, which runs readManifest or
 * readSidecar over one Reader; the first mismatch stops further reading and becomes the returned
 * error. The manifest methods then work on the decoded fields, except that SquelchOpenTime returns
 * to disk for parts without a stored open time. Part positions and gaps count capture samples and
 * need the capture's rate, while the length of a part file uses the manifest's own SampleRate.
 * Conversions to time stop at the int64 limits instead of overflowing.
 */
#include "pkg/corvane/RecordingReaders.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

namespace corvane::tools {

namespace {

using json = nlohmann::json;

constexpr std::string_view kManifestName = "recording.json";
constexpr std::string_view kURIPrefix = "corv://recordings/";

// An empty file is not an error here: copying nothing marks only the output stream, which is not
// checked. The caller gets an empty string, and decode then reports it as invalid JSON.
Result<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error::text("open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return Error::text("read " + path + ": " + std::strerror(errno));
    }
    return text.str();
}

// Reads the keys it is asked for, keeping the first mismatch; absent and null keys leave the field alone.
class Reader {
public:
    // Holds a reference, so the string must outlive the Reader and start out empty; any text
    // already in it would make every read a no-op.
    explicit Reader(std::string& err) : err_(err) {}

    // Once an error is set, later calls return at once, so a field list can run through without a
    // check after each key.
    template <class T> void get(const json& obj, const char* key, T& out) {
        if (!err_.empty() || !obj.is_object()) {
            return;
        }
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) {
            return;
        }
        read(*it, key, out);
    }
    // Chosen over the plain overload for optional fields. After a mismatch the optional still ends
    // up holding a zero value, but the callers return the error and drop the struct.
    template <class T> void get(const json& obj, const char* key, std::optional<T>& out) {
        if (!err_.empty() || !obj.is_object()) {
            return;
        }
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) {
            return;
        }
        T value{};
        read(*it, key, value);
        out = value;
    }
    // An object or list of objects decoded by fn(reader, element, out).
    template <class T, class Fn> void object(const json& obj, const char* key, T& out, Fn fn) {
        if (!err_.empty() || !obj.is_object()) {
            return;
        }
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) {
            return;
        }
        if (!it->is_object()) {
            return fail(key, "an object");
        }
        // The callback gets this same Reader, so a mismatch inside the nested object also stops
        // the reading of the outer one. The message names only the inner key, not the path to it.
        fn(*this, *it, out);
    }
    template <class T, class Fn> void list(const json& obj, const char* key, std::vector<T>& out, Fn fn) {
        if (!err_.empty() || !obj.is_object()) {
            return;
        }
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) {
            return;
        }
        if (!it->is_array()) {
            return fail(key, "a list");
        }
        // A mismatch inside one element does not end the loop: later elements are still appended,
        // with default values, while the recorded error makes the caller discard the result.
        for (const json& element : *it) {
            if (!element.is_object()) {
                return fail(key, "a list of objects");
            }
            T value{};
            fn(*this, element, value);
            out.push_back(std::move(value));
        }
    }

private:
    void fail(const char* key, const char* want) {
        // List loops can reach this again after a failure, so the test is what keeps the first
        // message from being overwritten.
        if (err_.empty()) {
            err_ = std::string("key \"") + key + "\" should hold " + want;
        }
    }
    void read(const json& v, const char* key, std::string& out) {
        if (!v.is_string()) {
            return fail(key, "a text");
        }
        out = v.get<std::string>();
    }
    void read(const json& v, const char* key, double& out) {
        // True for whole numbers as well, so a level written as -20 is accepted like -20.0.
        if (!v.is_number()) {
            return fail(key, "a number");
        }
        out = v.get<double>();
    }
    // Takes every type that is neither text nor double; the assertion stops the build for a field
    // type without a reader. A number with a fraction or exponent, even 3.0, is stored as floating
    // point by the parser and is refused as not whole.
    template <class T> void read(const json& v, const char* key, T& out) {
        static_assert(std::is_integral_v<T>);
        // The unsigned test has to come first, because is_number_integer is also true for unsigned
        // values. The parser stores every non-negative integer as unsigned, so the signed branch
        // sees only negative ones. For a uint32_t field, 4294967296 is refused as too large and -1
        // as below 0.
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                return fail(key, "a smaller number");
            }
            out = static_cast<T>(u);
        } else if (v.is_number_integer()) {
            const int64_t s = v.get<int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                return fail(key, "a number of 0 or more");
            } else if (s < static_cast<int64_t>(std::numeric_limits<T>::min())) {
                return fail(key, "a larger number");
            }
            out = static_cast<T>(s);
        } else {
            fail(key, "a whole number");
        }
    }
    // Doubles as the state of the Reader: empty means that everything read so far has matched.
    std::string& err_;
};

void readPart(Reader& r, const json& j, RecordingPart& p) {
    r.get(j, "part", p.Part);
    r.get(j, "file", p.File);
    r.get(j, "start_sample", p.StartSample);
    r.get(j, "end_sample", p.EndSample);
    r.get(j, "samples", p.Samples);
    r.get(j, "bytes", p.Bytes);
    r.get(j, "peak_dbfs", p.PeakDBFS);
    r.get(j, "mean_dbfs", p.MeanDBFS);
    r.get(j, "squelch_opens", p.SquelchOpens);
    // Stays empty when the key is absent, which differs from a stored 0: SquelchOpenTime opens the
    // sidecar only for the absent case.
    r.get(j, "squelch_open_ms", p.SquelchOpenMs);
    r.get(j, "clipped_ms", p.ClippedMs);
    r.get(j, "written_ms", p.WrittenMs);
    r.list(j, "gaps", p.Gaps, [](Reader& r, const json& g, PartGap& out) {
        r.get(g, "sample", out.Sample);
        r.get(g, "samples", out.Samples);
    });
}

void readManifest(Reader& r, const json& j, RecordingManifest& m) {
    r.get(j, "job_id", m.JobID);
    r.get(j, "uri", m.URI);
    r.get(j, "kind", m.Kind);
    r.get(j, "frequency_hz", m.FrequencyHz);
    r.get(j, "mode", m.Mode);
    r.get(j, "bandwidth_hz", m.BandwidthHz);
    r.get(j, "sample_rate", m.SampleRate);
    r.get(j, "format", m.Format);
    // The target is optional, so the callback fills a local and assigns it at the end. An empty
    // object therefore gives a device with empty texts, while an absent key gives none.
    r.object(j, "device", m.Device, [](Reader& r, const json& d, std::optional<RecordingDevice>& out) {
        RecordingDevice dev;
        r.get(d, "driver", dev.Driver);
        r.get(d, "model", dev.Model);
        r.get(d, "serial", dev.Serial);
        out = dev;
    });
    r.list(j, "gains", m.Gains, [](Reader& r, const json& g, RecordingGain& out) {
        r.get(g, "element", out.Element);
        r.get(g, "value_db", out.ValueDB);
    });
    r.get(j, "squelch_dbfs", m.SquelchDBFS);
    r.object(j, "gate", m.Gate, [](Reader& r, const json& g, std::optional<RecordingGate>& out) {
        RecordingGate gate;
        r.get(g, "kind", gate.Kind);
        r.get(g, "pre_roll_ms", gate.PreRollMs);
        r.get(g, "hang_ms", gate.HangMs);
        out = gate;
    });
    r.get(j, "part_ms", m.PartMs);
    r.get(j, "started_at_ns", m.StartedAtNS);
    r.get(j, "ended_at_ns", m.EndedAtNS);
    r.get(j, "ended_by", m.EndedBy);
    r.object(j, "created_by", m.CreatedBy,
             [](Reader& r, const json& c, std::optional<RecordingCreator>& out) {
                 RecordingCreator creator;
                 r.get(c, "client_id", creator.ClientID);
                 r.get(c, "kind", creator.Kind);
                 r.get(c, "label", creator.Label);
                 out = creator;
             });
    r.list(j, "anchors", m.Anchors, [](Reader& r, const json& a, RecordingAnchor& out) {
        r.get(a, "capture_id", out.CaptureID);
        r.get(a, "host_time_ns", out.HostTimeNS);
        r.get(a, "sample_rate", out.SampleRate);
        r.get(a, "drift_ppm", out.DriftPPM);
        r.get(a, "from_sample", out.FromSample);
    });
    r.list(j, "parts", m.Parts, readPart);
    // These are stretches of the whole recording, kept apart from the "gaps" list inside each
    // part, which Dropped counts.
    r.list(j, "coverage_gaps", m.Gaps, [](Reader& r, const json& g, CoverageGap& out) {
        r.get(g, "from_sample", out.FromSample);
        r.get(g, "to_sample", out.ToSample);
        r.get(g, "reason", out.Reason);
    });
    r.get(j, "bytes", m.Bytes);
}

// Anchor and Recording are plain members rather than optionals, so a missing object leaves zeros.
// An Anchor.SampleRate of 0 thus means that no rate was given, and the users of the sidecar fall
// back to the manifest's anchors. The callbacks take auto because the two member types have no
// name.
void readSidecar(Reader& r, const json& j, RecordingSidecar& s) {
    r.get(j, "sample_rate", s.SampleRate);
    r.object(j, "anchor", s.Anchor, [](Reader& r, const json& a, auto& out) {
        r.get(a, "capture_id", out.CaptureID);
        r.get(a, "host_time_ns", out.HostTimeNS);
        r.get(a, "sample_rate", out.SampleRate);
        r.get(a, "drift_ppm", out.DriftPPM);
    });
    r.object(j, "recording", s.Recording, [](Reader& r, const json& rec, auto& out) {
        r.get(rec, "part", out.Part);
        r.get(rec, "start_sample", out.StartSample);
        r.get(rec, "end_sample", out.EndSample);
        r.list(rec, "squelch_opens", out.SquelchOpens, [](Reader& r, const json& o, SquelchOpening& op) {
            r.get(o, "open_sample", op.OpenSample);
            r.get(o, "close_sample", op.CloseSample);
        });
    });
}

// The decoding failure's text, empty on success.
template <class T, class Fn> std::string decode(const std::string& text, T& out, Fn fn) {
    // With exceptions turned off, bad input gives a discarded value instead of a throw.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        return "not valid JSON";
    }
    // Reader ignores anything that is not an object, so without this test a file holding just []
    // would decode as a struct of defaults with no error.
    if (!j.is_object()) {
        return "not a JSON object";
    }
    std::string err;
    Reader r(err);
    fn(r, j, out);
    return err;
}

// A trailing slash gives an empty name: "rec/" yields "", so ReadRecordingManifest takes such a
// path as a directory.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty directory gives the bare name, relative to the working directory, and not "/name".
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The cast is needed where the clock's tick is coarser than a nanosecond; the remainder is then
// cut off.
WallTime fromNanos(int64_t ns) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(ns)));
}

// A count computed in floating point, cut to whole units and held at the int64 range: a file may hold
// sample counts and times no recording reaches, and those must not overflow the conversion.
int64_t saturatingCount(long double value) {
    // Where long double is no wider than double, this limit rounds up to 2^63, the first value the
    // cast cannot hold, so the test below must be >= and not >. A NaN would pass both tests, which
    // is why callers rule out a zero rate before dividing.
    constexpr long double kLimit = 9223372036854775807.0L;
    if (value >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// The rate must not be 0. For example, 96000 samples at 48000 give 2 s, or 2000000000 ns.
std::chrono::nanoseconds samplesAt(uint64_t samples, double rate) {
    return std::chrono::nanoseconds(saturatingCount(static_cast<long double>(samples) / rate * 1e9L));
}

std::chrono::nanoseconds saturatingSum(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
        // A sum can overflow only when both terms have the same sign, so the sign of b alone tells
        // which limit was crossed.
        return b.count() > 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
    }
    return std::chrono::nanoseconds(sum);
}

// Goes through floating point because the product can leave the int64 range: 9223372036855 ms is
// just too long and is held at the maximum.
std::chrono::nanoseconds millisecondsAsNanos(int64_t ms) {
    return std::chrono::nanoseconds(saturatingCount(static_cast<long double>(ms) * 1e6L));
}

} // namespace

uint64_t RecordingPart::DroppedSamples() const {
    uint64_t sum = 0;
    for (const PartGap& g : Gaps) {
        sum += g.Samples;
    }
    return sum;
}

// Uses the samples stored in the files and the files' rate, so capture gaps and anchors play no
// part. Two parts of 480000 and 240000 samples at 48000 give 15000 ms. Fractions of a millisecond
// are cut off, and an unknown rate gives 0.
int64_t RecordingManifest::DurationMs() const {
    if (SampleRate == 0) {
        return 0;
    }
    long double samples = 0;
    for (const RecordingPart& p : Parts) {
        samples += static_cast<long double>(p.Samples);
    }
    return saturatingCount(samples / static_cast<long double>(SampleRate) * 1000.0L);
}

// The first anchor with a rate speaks for the whole recording, even if later ones differ;
// AnchorFor is the choice that depends on the part. The file rate is only the fallback.
uint64_t RecordingManifest::CaptureRate() const {
    for (const RecordingAnchor& a : Anchors) {
        if (a.SampleRate != 0) {
            return a.SampleRate;
        }
    }
    return SampleRate;
}

std::pair<int, std::chrono::nanoseconds> RecordingManifest::Dropped() const {
    int count = 0;
    uint64_t samples = 0;
    for (const RecordingPart& p : Parts) {
        count += static_cast<int>(p.Gaps.size());
        samples += p.DroppedSamples();
    }
    // Gap sizes are capture samples, so the files' rate would give the wrong time. Gaps of 2400
    // and 4800 samples at 2400000 last 3 ms. Without any rate the count is still returned, with a
    // time of 0.
    const uint64_t rate = CaptureRate();
    if (rate == 0) {
        return {count, std::chrono::nanoseconds(0)};
    }
    return {count, samplesAt(samples, static_cast<double>(rate))};
}

int RecordingManifest::SquelchOpens() const {
    // Summed in 64 bits and then clamped, so counts that add up past the int range give its limit
    // instead of wrapping.
    int64_t sum = 0;
    for (const RecordingPart& p : Parts) {
        sum += p.SquelchOpens;
    }
    return static_cast<int>(
        std::clamp<int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

WallTime RecordingManifest::StartedAt() const {
    // An absent key leaves 0, so 0 stands for unknown and not for the epoch.
    return StartedAtNS == 0 ? WallTime{} : fromNanos(StartedAtNS);
}

// The anchors may be in any order, as the whole list is searched; with equal FromSample the later
// entry wins. Anchors without a rate are skipped, so callers may divide by the result's
// SampleRate. With anchors from 0 and 1000000, a part starting at 1500000 gets the second and one
// at 500000 the first. The pointer refers into Anchors and is valid only while that list is
// unchanged.
const RecordingAnchor* RecordingManifest::AnchorFor(const RecordingPart& part) const {
    const RecordingAnchor* best = nullptr;
    for (const RecordingAnchor& a : Anchors) {
        if (a.SampleRate != 0 && a.FromSample <= part.StartSample &&
            (best == nullptr || a.FromSample >= best->FromSample)) {
            best = &a;
        }
    }
    return best;
}

std::pair<WallTime, bool> RecordingManifest::PartStartedAt(const RecordingPart& part) const {
    const RecordingAnchor* a = AnchorFor(part);
    if (a == nullptr) {
        return {WallTime{}, false};
    }
    // The offset counts from capture sample 0, not from the anchor's FromSample, which only serves
    // to pick the anchor. StartSample 4800000 at 2400000 is 2 s, and a drift of 10 ppm adds about
    // 20000 ns.
    const long double offset =
        (1.0L + static_cast<long double>(a->DriftPPM) * 0.000001L) *
        (static_cast<long double>(part.StartSample) / static_cast<long double>(a->SampleRate) * 1e9L);
    const auto at = saturatingSum(std::chrono::nanoseconds(a->HostTimeNS),
                                  std::chrono::nanoseconds(saturatingCount(offset)));
    return {fromNanos(at.count()), true};
}

// Adds up stored times where parts have them and counts openings from the sidecar where they do
// not. A single part that can be resolved neither way fails the whole call, so a total that is
// returned leaves no part out.
Result<std::chrono::nanoseconds> RecordingManifest::SquelchOpenTime(const std::string& directory) const {
    std::chrono::nanoseconds total{0};
    for (const RecordingPart& p : Parts) {
        if (p.SquelchOpenMs) {
            total = saturatingSum(total, millisecondsAsNanos(*p.SquelchOpenMs));
            continue;
        }
        Result<RecordingSidecar> sidecar = ReadPartSidecar(directory, p);
        if (!sidecar) {
            return Error::wrap("part " + std::to_string(p.Part) +
                                   " has no squelch_open_ms and its sidecar could not be read: %w",
                               sidecar.error());
        }
        uint64_t rate = sidecar->Anchor.SampleRate;
        // The sidecar's own rate comes first and the manifest's anchor second. The rate of the
        // part files is not used as a last resort, because openings are counted in capture
        // samples.
        if (rate == 0) {
            const RecordingAnchor* a = AnchorFor(p);
            rate = a ? a->SampleRate : 0;
        }
        if (rate == 0) {
            return Error::text("part " + std::to_string(p.Part) +
                               "'s sidecar gives no capture rate to count its squelch openings in");
        }
        long double open = 0;
        for (const SquelchOpening& o : sidecar->Recording.SquelchOpens) {
            // The subtraction is unsigned and would wrap to a huge length if the close came first.
            // An opening whose close_sample is absent reads as closing at 0 and is skipped here
            // too.
            if (o.OpenSample < o.CloseSample) {
                open += static_cast<long double>(o.CloseSample - o.OpenSample);
            }
        }
        // Openings of 120000 and 360000 samples at 2400000 add 200000000 ns, or 0.2 s.
        total = saturatingSum(
            total, std::chrono::nanoseconds(saturatingCount(open / static_cast<long double>(rate) * 1e9L)));
    }
    return total;
}

Result<RecordingManifest> ReadRecordingManifest(const std::string& path) {
    // Decided by the name alone, without looking at the disk: "rec/recording.json" is used as it
    // is, while "rec" becomes "rec/recording.json".
    const std::string file =
        baseName(path) == kManifestName ? path : joinPath(path, std::string(kManifestName));
    Result<std::string> text = readWhole(file);
    if (!text) {
        return text.error();
    }
    RecordingManifest m;
    if (std::string err = decode(*text, m, readManifest); !err.empty()) {
        // Carries only the reason, without the file's path, unlike the decoding error of
        // ReadPartSidecar.
        return Error::text(err);
    }
    return m;
}

Result<std::string> PartPath(const std::string& directory, const RecordingPart& part) {
    if (!IsBareFileName(part.File)) {
        return Error::text(directory + ": part " + std::to_string(part.Part) + "'s file \"" + part.File +
                           "\" is not a file name inside the recording's directory");
    }
    return joinPath(directory, part.File);
}

Result<RecordingSidecar> ReadPartSidecar(const std::string& directory, const RecordingPart& part) {
    // Called only for its check of the name; the part's own path is not used. It has to run before
    // the sidecar's name is derived from the same text.
    if (auto path = PartPath(directory, part); !path.ok()) {
        return path.error();
    }
    const std::string path = joinPath(directory, sidecarName(part.File));
    Result<std::string> text = readWhole(path);
    if (!text) {
        return text.error();
    }
    RecordingSidecar s;
    if (std::string err = decode(*text, s, readSidecar); !err.empty()) {
        return Error::wrap(path + ": %w", Error::text(err));
    }
    return s;
}

// Tries the sources from most to least direct: the sidecar's anchor, the manifest's anchor, then
// an estimate. The sidecar may be null.
double PartCaptureRate(const RecordingManifest& manifest, const RecordingSidecar* sidecar,
                       const RecordingPart& part) {
    if (sidecar != nullptr && sidecar->Anchor.SampleRate != 0) {
        return static_cast<double>(sidecar->Anchor.SampleRate);
    }
    if (const RecordingAnchor* a = manifest.AnchorFor(part)) {
        return static_cast<double>(a->SampleRate);
    }
    // Estimates the rate from how many capture samples went into each file sample. A range of
    // 2400000 capture samples with 48000 in the file is a ratio of 50, which at a file rate of
    // 48000 gives 2400000.
    if (part.Samples > 0 && part.StartSample < part.EndSample) {
        return static_cast<double>(part.EndSample - part.StartSample) / static_cast<double>(part.Samples) *
               static_cast<double>(manifest.SampleRate);
    }
    return 0;
}

// Checks the number against the count of openings, then finds the span that contains that opening.
// Several openings can share one span, so different numbers may return the same range.
Result<std::pair<uint64_t, uint64_t>> OverRange(const RecordingManifest& manifest,
                                                const RecordingSidecar& sidecar, const RecordingPart& part,
                                                int over) {
    const std::string n = std::to_string(part.Part);
    const auto& openings = sidecar.Recording.SquelchOpens;
    if (openings.empty()) {
        return Error::text("part " + n +
                           " lists no squelch openings, so it has no overs to choose from; only a gated "
                           "recording records them");
    }
    const int count = static_cast<int>(openings.size());
    if (over < 1 || over > count) {
        if (count == 1) {
            return Error::text("part " + n + " has one over; --over 1 plays it");
        }
        const std::string c = std::to_string(count);
        return Error::text("part " + n + " has " + c + " overs; choose one from 1 to " + c);
    }
    const double rate = PartCaptureRate(manifest, &sidecar, part);
    // Written as a negation so that a NaN is refused along with 0.
    if (!(rate > 0)) {
        return Error::text("part " + n + " gives no capture rate to place its overs by");
    }
    // Half a second of samples, held below the largest index for a rate no capture has.
    const double half = 500.0 * (rate / 1000.0);
    // Converting a double of 2^64 or more to uint64_t is undefined, hence the test before the
    // cast. A rate of 2400000 gives 1200000 samples.
    const uint64_t halfSecond =
        half >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(half);
    for (const OverSpan& s : Segments(openings, part.StartSample, part.EndSample, halfSecond, halfSecond)) {
        // First and Last are opening numbers from 1, like over. A span with First 2 and Last 4
        // answers for 2, 3 and 4 alike.
        if (s.First <= over && over <= s.Last) {
            return std::pair{s.Start, s.End};
        }
    }
    return Error::text("over " + std::to_string(over) + " of part " + n + " lies outside the part's samples");
}

std::optional<ParsedRecordingURI> ParseRecordingURI(std::string_view uri) {
    if (!uri.starts_with(kURIPrefix) || uri.size() == kURIPrefix.size()) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kURIPrefix.size());
    const size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest as the job.
    const std::string_view job = rest.substr(0, slash);
    if (job.empty()) {
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return ParsedRecordingURI{std::string(job), 0};
    }
    std::string_view digits = rest.substr(slash + 1);
    bool negative = false;
    // from_chars accepts a minus but no plus, so the sign is taken off by hand: "+3" reads as 3,
    // while "-3" is remembered as negative and refused below.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int part = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, part);
    // ptr must reach the end, or "3x" would pass as 3. A number too large for int is caught by ec.
    if (digits.empty() || ec != std::errc{} || ptr != end || negative || part < 1) {
        return std::nullopt;
    }
    return ParsedRecordingURI{std::string(job), part};
}

} // namespace corvane::tools
