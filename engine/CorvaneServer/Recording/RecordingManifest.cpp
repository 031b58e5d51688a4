/*
 * Rebuilds a recording's manifest from its JSON text and derives the figures that listings show
 * from it. The decode helpers turn nested objects into records, and a required key that is missing
 * ends the whole decode with an exception, while most top-level members fall back on a default.
 * The derived figures are computed afresh from parts and anchors on each call, so they follow any
 * change to those lists. resourceMetadata gathers them as text.
 */
#include "CorvaneServer/Recording/RecordingManifest.hpp"

#include <cmath>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "EngineCore/CaptureAnchor.hpp"

namespace corvane::server {

namespace {

// Bound handed to the reader for members held in 32 bits; the narrowing casts below rely on it.
constexpr std::uint64_t uint32Max = std::numeric_limits<std::uint32_t>::max();

// Bounds, counts and the file name are required, while levels and millisecond totals stay empty
// when their key is missing. The file name is taken as it stands; RecordingStore::localPath checks
// it before building a path.
RecordingPart decodePart(const JSONObjectReader& in) {
    RecordingPart part;
    part.part = in.required(in.signedInteger("part"), "part");
    part.file = in.required(in.text("file"), "file");
    part.startSample = in.required(in.unsignedInteger("start_sample"), "start_sample");
    part.endSample = in.required(in.unsignedInteger("end_sample"), "end_sample");
    part.samples = in.required(in.unsignedInteger("samples"), "samples");
    part.bytes = in.required(in.unsignedInteger("bytes"), "bytes");
    part.peakDbfs = in.number("peak_dbfs");
    part.meanDbfs = in.number("mean_dbfs");
    part.squelchOpens = in.required(in.signedInteger("squelch_opens"), "squelch_opens");
    part.clippedMs = in.signedInteger("clipped_ms");
    part.squelchOpenMs = in.signedInteger("squelch_open_ms");
    part.writtenMs = in.signedInteger("written_ms");
    // The emplace comes before the loop so that an empty "gaps" array gives a present, empty list,
    // distinct from a missing key.
    if (auto gaps = in.objects("gaps")) {
        part.gaps.emplace();
        for (const auto& gap : *gaps)
            part.gaps->push_back({gap.required(gap.unsignedInteger("sample"), "sample"),
                                  gap.required(gap.unsignedInteger("samples"), "samples")});
    }
    return part;
}

// The braces fill StoredAnchor by position, so the values must stay in the order of its fields.
// Both sample_rate and from_sample are read as unsigned integers, so swapping them would be easy
// to miss.
StoredAnchor decodeAnchor(const JSONObjectReader& in) {
    return StoredAnchor{in.required(in.signedInteger("host_time_ns"), "host_time_ns"),
                        in.required(in.unsignedInteger("sample_rate"), "sample_rate"),
                        in.required(in.number("drift_ppm"), "drift_ppm"),
                        in.required(in.unsignedInteger("from_sample"), "from_sample"), in.text("capture_id")};
}

// A missing key gives an empty list. One item that does not decode throws out of the whole
// manifest instead of being skipped.
template <typename T, typename Decode>
std::vector<T> decodeList(const JSONObjectReader& in, std::string_view key, Decode decode) {
    std::vector<T> out;
    if (auto items = in.objects(key))
        for (const auto& item : *items)
            out.push_back(decode(item));
    return out;
}

} // namespace

RecordingManifest RecordingManifest::decode(std::string_view json) {
    const auto document = parseJSONDocument(json);
    const JSONObjectReader in(document, "recording.json");
    RecordingManifest m;
    // Has to be read first, because the default for uri is built from it.
    m.jobID = in.required(in.text("job_id"), "job_id");
    m.uri = in.text("uri").value_or("corv://recordings/" + m.jobID);
    m.kind = in.text("kind").value_or("audio");
    m.frequencyHz = in.unsignedInteger("frequency_hz").value_or(0);
    m.mode = in.text("mode").value_or("");
    m.bandwidthHz = static_cast<std::uint32_t>(in.unsignedInteger("bandwidth_hz", uint32Max).value_or(0));
    m.sampleRate = in.unsignedInteger("sample_rate").value_or(0);
    m.format = in.text("format").value_or("");
    // An absent device stays empty, but one that is there must be complete; gate and created_by
    // follow the same rule.
    if (auto device = in.object("device"))
        m.device = RecordingDevice{device->required(device->text("driver"), "driver"),
                                   device->required(device->text("model"), "model"),
                                   device->required(device->text("serial"), "serial")};
    m.gains = decodeList<RecordingGain>(in, "gains", [](const JSONObjectReader& gain) {
        return RecordingGain{gain.required(gain.text("element"), "element"),
                             gain.required(gain.number("value_db"), "value_db")};
    });
    // encodeManifest leaves the key out when there is no squelch, and NaN brings that state back;
    // 0 would be a real level.
    m.squelchDbfs = in.number("squelch_dbfs").value_or(std::numeric_limits<double>::quiet_NaN());
    if (auto gate = in.object("gate"))
        m.gate = RecordingGateInfo{gate->required(gate->text("kind"), "kind"),
                                   static_cast<std::uint32_t>(gate->required(
                                       gate->unsignedInteger("pre_roll_ms", uint32Max), "pre_roll_ms")),
                                   static_cast<std::uint32_t>(gate->required(
                                       gate->unsignedInteger("hang_ms", uint32Max), "hang_ms"))};
    m.partMs = in.signedInteger("part_ms").value_or(0);
    m.startedAtNs = in.signedInteger("started_at_ns").value_or(0);
    m.endedAtNs = in.signedInteger("ended_at_ns").value_or(0);
    m.endedBy = in.text("ended_by").value_or("");
    if (auto client = in.object("created_by"))
        m.createdBy = RecordingClient{client->required(client->text("client_id"), "client_id"),
                                      client->required(client->text("kind"), "kind"),
                                      client->required(client->text("label"), "label")};
    m.anchors = decodeList<StoredAnchor>(in, "anchors", decodeAnchor);
    m.parts = decodeList<RecordingPart>(in, "parts", decodePart);
    m.coverageGaps = decodeList<RecordingGap>(in, "coverage_gaps", [](const JSONObjectReader& gap) {
        return RecordingGap{gap.required(gap.unsignedInteger("from_sample"), "from_sample"),
                            gap.required(gap.unsignedInteger("to_sample"), "to_sample"),
                            gap.required(gap.text("reason"), "reason")};
    });
    m.bytes = in.unsignedInteger("bytes").value_or(0);
    m.keep = in.boolean("keep");
    return m;
}

// At 48,000 Hz, parts of 48,000 and 24,000 samples give 1,500 ms. The parts are summed before the
// division, so a fraction is cut off once and not once per part.
std::int64_t RecordingManifest::durationMs() const noexcept {
    if (sampleRate == 0)
        return 0;
    // Long double keeps the product exact enough for any real recording and cannot overflow; the
    // result is held at the int64 range for the sample counts a damaged file may claim.
    long double samples = 0;
    for (const auto& part : parts)
        samples += static_cast<long double>(part.samples);
    const long double ms = samples * 1000.0L / static_cast<long double>(sampleRate);
    // The test is >= and not >, since a long double may round the int64 maximum up to 2^63, which
    // the cast below could not hold.
    if (ms >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

// Counts only the gaps listed inside the parts. coverageGaps is not looked at, and a part without
// a list adds nothing.
DroppedGaps RecordingManifest::droppedGaps() const noexcept {
    DroppedGaps dropped;
    for (const auto& part : parts) {
        if (!part.gaps)
            continue;
        for (const auto& gap : *part.gaps) {
            ++dropped.count;
            dropped.samples += gap.samples;
        }
    }
    return dropped;
}

std::int64_t RecordingManifest::droppedMs() const noexcept {
    const auto dropped = droppedGaps();
    if (dropped.samples == 0)
        return 0;
    // Gaps are in capture samples, so the rate comes from the anchors and not from the manifest's
    // own sampleRate. The search runs from the last anchor back past those with rate 0: 1,200,000
    // samples at 2,400,000 Hz give 500 ms.
    for (auto anchor = anchors.rbegin(); anchor != anchors.rend(); ++anchor)
        if (anchor->sampleRate != 0)
            return std::llround(static_cast<double>(dropped.samples) /
                                static_cast<double>(anchor->sampleRate) * 1000.0);
    return 0;
}

std::map<std::string, std::string> RecordingManifest::resourceMetadata() const {
    std::string deviceName;
    // An empty model falls back on the driver. Without a device the "device" key is still there,
    // with empty text.
    if (device)
        deviceName = device->model.empty() ? device->driver : device->model;
    return {
        {"kind", kind},
        {"frequency_hz", std::to_string(frequencyHz)},
        {"mode", mode},
        {"bandwidth_hz", std::to_string(bandwidthHz)},
        {"sample_rate", std::to_string(sampleRate)},
        {"format", format},
        {"duration_ms", std::to_string(durationMs())},
        {"parts", std::to_string(parts.size())},
        {"started_at_ns", std::to_string(startedAtNs)},
        {"ended_at_ns", std::to_string(endedAtNs)},
        {"ended_by", endedBy},
        {"gaps", std::to_string(droppedGaps().count)},
        {"dropped_ms", std::to_string(droppedMs())},
        {"device", deviceName},
    };
}

// Written out because NaN never equals itself: a defaulted comparison would make a manifest
// without squelch differ from its own copy. A number against NaN is still unequal. A new member
// has to be added here by hand, or it is left out of the comparison.
bool operator==(const RecordingManifest& a, const RecordingManifest& b) noexcept {
    const bool sameSquelch =
        (std::isnan(a.squelchDbfs) && std::isnan(b.squelchDbfs)) || a.squelchDbfs == b.squelchDbfs;
    return sameSquelch && a.jobID == b.jobID && a.uri == b.uri && a.kind == b.kind &&
           a.frequencyHz == b.frequencyHz && a.mode == b.mode && a.bandwidthHz == b.bandwidthHz &&
           a.sampleRate == b.sampleRate && a.format == b.format && a.device == b.device &&
           a.gains == b.gains && a.gate == b.gate && a.partMs == b.partMs && a.startedAtNs == b.startedAtNs &&
           a.endedAtNs == b.endedAtNs && a.endedBy == b.endedBy && a.createdBy == b.createdBy &&
           a.anchors == b.anchors && a.parts == b.parts && a.coverageGaps == b.coverageGaps &&
           a.bytes == b.bytes && a.keep == b.keep;
}

// The pointer leads into parts, so it is good only while this manifest lives and the list is not
// changed.
const RecordingPart* RecordingManifest::findPart(std::int64_t part) const noexcept {
    for (const auto& entry : parts)
        if (entry.part == part)
            return &entry;
    return nullptr;
}

} // namespace corvane::server
