/*
 * Turns a sidecar's JSON text into a PartSidecar and finds that text from the name of a part file.
 * decode throws as soon as a required member is missing or has the wrong type, while readBeside
 * checks the name, reads the file and turns a decoding failure into an empty result.
 */
#include "CorvaneServer/Recording/PartSidecar.hpp"

#include <limits>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"

namespace corvane::server {

PartSidecar PartSidecar::decode(std::string_view json) {
    const auto document = parseJSONDocument(json);
    const JSONObjectReader in(document, "sidecar");
    PartSidecar out;
    out.format = in.required(in.text("format"), "format");
    out.sampleRate = in.required(in.unsignedInteger("sample_rate"), "sample_rate");
    out.centerHz = in.required(in.unsignedInteger("center_hz"), "center_hz");
    out.samples = in.required(in.unsignedInteger("samples"), "samples");
    out.createdAtNs = in.required(in.signedInteger("created_at_ns"), "created_at_ns");

    // The initializers are positional and must follow the member order of Anchor. This sample_rate
    // is the capture's, while the one above is that of the stored part.
    const auto anchor = in.required(in.object("anchor"), "anchor");
    out.anchor = Anchor{anchor.required(anchor.text("capture_id"), "capture_id"),
                        anchor.required(anchor.signedInteger("host_time_ns"), "host_time_ns"),
                        anchor.required(anchor.unsignedInteger("sample_rate"), "sample_rate"),
                        anchor.required(anchor.number("drift_ppm"), "drift_ppm")};
    out.metadata = in.required(in.textMap("metadata"), "metadata");

    const auto rec = in.required(in.object("recording"), "recording");
    auto& r = out.recording;
    r.jobID = rec.required(rec.text("job_id"), "job_id");
    r.part = rec.required(rec.signedInteger("part"), "part");
    r.kind = rec.required(rec.text("kind"), "kind");
    r.startSample = rec.required(rec.unsignedInteger("start_sample"), "start_sample");
    r.endSample = rec.required(rec.unsignedInteger("end_sample"), "end_sample");
    r.bandwidthHz = static_cast<std::uint32_t>(rec.required(
        rec.unsignedInteger("bandwidth_hz", std::numeric_limits<std::uint32_t>::max()), "bandwidth_hz"));
    // These levels and clipped_ms may be absent: PartWriter leaves out a squelch level that is not
    // finite, and the peak and mean of a part without samples.
    r.squelchDbfs = rec.number("squelch_dbfs");
    r.peakDbfs = rec.number("peak_dbfs");
    r.meanDbfs = rec.number("mean_dbfs");
    for (const auto& open : rec.required(rec.objects("squelch_opens"), "squelch_opens"))
        r.squelchOpens.push_back({open.required(open.unsignedInteger("open_sample"), "open_sample"),
                                  open.required(open.unsignedInteger("close_sample"), "close_sample")});
    r.clippedMs = rec.signedInteger("clipped_ms");
    return out;
}

std::string PartSidecar::fileName(std::string_view partFile) {
    // Only the last dot counts, so "145.500MHz_FM_001.wav" becomes "145.500MHz_FM_001.json" with
    // the dot in the frequency kept. A name without a dot just gains the extension.
    const auto dot = partFile.rfind('.');
    const auto stem = dot == std::string_view::npos ? partFile : partFile.substr(0, dot);
    return std::string(stem) + ".json";
}

std::optional<PartSidecar> PartSidecar::readBeside(const std::string& directory, std::string_view partFile) {
    // A name read from a manifest may point anywhere: only a part of this recording has a sidecar.
    if (!RecordingStore::isPartFileName(partFile))
        return std::nullopt;
    const auto text = readTextFile(directory + "/" + fileName(partFile));
    if (!text)
        return std::nullopt;
    // A damaged sidecar counts the same as a missing one, which lets partCaptureRate fall back to
    // the manifest.
    try {
        return decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane::server
