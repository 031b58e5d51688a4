/*
 * Turns a manifest or a part sidecar into JSON text and puts that text on disk in one atomic
 * replacement. Each write function first calls its encoder, which builds the whole document in
 * memory from the small helpers, and only then hands the text to writeJSONFile. A value that
 * cannot be encoded therefore throws before the disk is touched. No state is kept between calls.
 * RecordingManifest::decode reads the manifest's keys back, so a key renamed here must be renamed
 * there too.
 */
#include "CorvaneServer/Recording/RecordingFiles.hpp"

#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/AtomicFile.hpp"

namespace corvane::server {

namespace {

using nlohmann::json;

// nlohmann writes NaN and infinity as null without a word, so every number is checked first.
double finite(double value, const char* key) {
    // Handing the value back lets the check sit inside the brace lists below. The message names
    // the key alone, not the anchor, gain or part it came from.
    if (!std::isfinite(value))
        throw RecordingEncodingError(std::string("\"") + key + "\" is not a finite number");
    return value;
}

// The test is on the optional and not on its value, so a keep of false or a clipped_ms of 0 is
// still written.
template <typename T> void putOptional(json& out, const char* key, const std::optional<T>& value) {
    if (value)
        out[key] = *value;
}

// Doubles have to come through here and not through putOptional, which would let a NaN out as
// null.
void putOptionalNumber(json& out, const char* key, const std::optional<double>& value) {
    if (value)
        out[key] = finite(*value, key);
}

json anchorJSON(const StoredAnchor& anchor) {
    json out = {{"host_time_ns", anchor.hostTimeNs},
                {"sample_rate", anchor.sampleRate},
                {"drift_ppm", finite(anchor.driftPpm, "drift_ppm")},
                {"from_sample", anchor.fromSample}};
    putOptional(out, "capture_id", anchor.captureID);
    return out;
}

json partJSON(const RecordingPart& part) {
    json out = {{"part", part.part},
                {"file", part.file},
                {"start_sample", part.startSample},
                {"end_sample", part.endSample},
                {"samples", part.samples},
                {"bytes", part.bytes},
                {"squelch_opens", part.squelchOpens}};
    putOptionalNumber(out, "peak_dbfs", part.peakDbfs);
    putOptionalNumber(out, "mean_dbfs", part.meanDbfs);
    putOptional(out, "clipped_ms", part.clippedMs);
    putOptional(out, "squelch_open_ms", part.squelchOpenMs);
    putOptional(out, "written_ms", part.writtenMs);
    // A present but empty list is written as [], which decodePart reads back as present; an absent
    // one leaves no key.
    if (part.gaps) {
        json gaps = json::array();
        for (const auto& gap : *part.gaps)
            gaps.push_back({{"sample", gap.sample}, {"samples", gap.samples}});
        out["gaps"] = std::move(gaps);
    }
    return out;
}

// Starting from json::array() makes an empty list come out as []; a default json value would dump
// as null.
template <typename List, typename Encode> json arrayOf(const List& items, Encode encode) {
    json out = json::array();
    for (const auto& item : items)
        out.push_back(encode(item));
    return out;
}

// writeFileAtomically answers a failure instead of throwing. It becomes a system_error here, with
// the error number read as an errno value and the file as the start of the message.
void writeJSONFile(const std::string& path, const std::string& text) {
    if (auto failure = common::writeFileAtomically(path, text))
        throw std::system_error(failure->error, std::generic_category(), failure->file);
}

} // namespace

// The lists gains, anchors, parts and coverage_gaps are written even when empty, while device,
// gate, squelch_dbfs and keep appear only when set. One non-finite gain, drift or part level
// throws and discards the whole document.
std::string encodeManifest(const RecordingManifest& m) {
    json out = {
        {"job_id", m.jobID},
        {"uri", m.uri},
        {"kind", m.kind},
        {"frequency_hz", m.frequencyHz},
        {"mode", m.mode},
        {"bandwidth_hz", m.bandwidthHz},
        {"sample_rate", m.sampleRate},
        {"format", m.format},
        {"part_ms", m.partMs},
        {"started_at_ns", m.startedAtNs},
        {"ended_at_ns", m.endedAtNs},
        {"ended_by", m.endedBy},
        {"created_by",
         {{"client_id", m.createdBy.clientID}, {"kind", m.createdBy.kind}, {"label", m.createdBy.label}}},
        {"bytes", m.bytes}};
    if (m.device)
        out["device"] = {
            {"driver", m.device->driver}, {"model", m.device->model}, {"serial", m.device->serial}};
    out["gains"] = arrayOf(m.gains, [](const RecordingGain& gain) {
        return json{{"element", gain.element}, {"value_db", finite(gain.valueDb, "value_db")}};
    });
    // The one number whose absence has a meaning: no squelch.
    if (std::isfinite(m.squelchDbfs))
        out["squelch_dbfs"] = m.squelchDbfs;
    if (m.gate)
        out["gate"] = {
            {"kind", m.gate->kind}, {"pre_roll_ms", m.gate->preRollMs}, {"hang_ms", m.gate->hangMs}};
    out["anchors"] = arrayOf(m.anchors, anchorJSON);
    out["parts"] = arrayOf(m.parts, partJSON);
    out["coverage_gaps"] = arrayOf(m.coverageGaps, [](const RecordingGap& gap) {
        return json{{"from_sample", gap.fromSample}, {"to_sample", gap.toSample}, {"reason", gap.reason}};
    });
    putOptional(out, "keep", m.keep);
    return out.dump(2);
}

std::string encodeSidecar(const PartSidecar& s) {
    const auto& r = s.recording;
    json recording = {{"job_id", r.jobID},
                      {"part", r.part},
                      {"kind", r.kind},
                      {"start_sample", r.startSample},
                      {"end_sample", r.endSample},
                      {"bandwidth_hz", r.bandwidthHz}};
    // An empty optional and a non-finite number both mean that the key is left out.
    // putOptionalNumber would throw on the second, so it is not used here.
    if (r.squelchDbfs && std::isfinite(*r.squelchDbfs))
        recording["squelch_dbfs"] = *r.squelchDbfs;
    putOptionalNumber(recording, "peak_dbfs", r.peakDbfs);
    putOptionalNumber(recording, "mean_dbfs", r.meanDbfs);
    // The sidecar lists each opening with its bounds; a part in the manifest has a plain count
    // under the same key.
    recording["squelch_opens"] = arrayOf(r.squelchOpens, [](const PartSidecar::SquelchOpen& open) {
        return json{{"open_sample", open.openSample}, {"close_sample", open.closeSample}};
    });
    putOptional(recording, "clipped_ms", r.clippedMs);
    // The recording object is moved in here, so everything that belongs in it has to be set before
    // this point.
    json out = {{"format", s.format},
                {"sample_rate", s.sampleRate},
                {"center_hz", s.centerHz},
                {"samples", s.samples},
                {"created_at_ns", s.createdAtNs},
                {"anchor",
                 {{"capture_id", s.anchor.captureID},
                  {"host_time_ns", s.anchor.hostTimeNs},
                  {"sample_rate", s.anchor.sampleRate},
                  {"drift_ppm", finite(s.anchor.driftPpm, "drift_ppm")}}},
                {"metadata", s.metadata},
                {"recording", std::move(recording)}};
    return out.dump(2);
}

void writeManifest(const RecordingManifest& manifest, const std::string& directory) {
    writeJSONFile(directory + "/recording.json", encodeManifest(manifest));
}

void writeSidecar(const PartSidecar& sidecar, const std::string& path) {
    writeJSONFile(path, encodeSidecar(sidecar));
}

} // namespace corvane::server
