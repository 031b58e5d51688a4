/*
 * Converts a job's sidecar between its struct and its JSON text, and loads or replaces it on disk.
 * Reading takes the whole file into memory and hands it to the parser, which pulls out one member
 * at a time through typed getters. The first getter that fails stops the parse and leaves its
 * message in `error`, so a caller gets a complete sidecar or none. Encoding avoids what the parser
 * refuses, such as a null drift or a null capture id.
 */
#include "CorvaneServer/Decoders/RecordSidecar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "CorvaneServer/AI/FileText.hpp"
#include "CorvaneServer/AI/PrivateFile.hpp"

namespace corvane::server {

namespace {

using Json = nlohmann::json;

// Each getter sets `error` and returns false when the member is missing or of another type.
bool member(const Json& object, const char* key, const Json*& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end()) {
        error = std::string("the member ") + key + " is missing";
        return false;
    }
    // Points into `object` without copying, so it is valid only while the parsed document lives
    // unchanged.
    out = &*found;
    return true;
}

bool text(const Json& object, const char* key, std::string& out, std::string& error) {
    const Json* value = nullptr;
    if (!member(object, key, value, error))
        return false;
    if (!value->is_string()) {
        error = std::string("the member ") + key + " is not a string";
        return false;
    }
    out = value->get<std::string>();
    return true;
}

// The JSON library stores a plain 5 as unsigned and -5 as signed, so both kinds are accepted. The
// unsigned test comes first because is_number_integer is true for unsigned values too.
bool signed64(const Json& object, const char* key, std::int64_t& out, std::string& error) {
    const Json* value = nullptr;
    if (!member(object, key, value, error))
        return false;
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        // 9223372036854775808, one past the signed maximum, fails here and falls through to the
        // error instead of wrapping to a negative value.
        if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(raw);
            return true;
        }
    } else if (value->is_number_integer()) {
        out = value->get<std::int64_t>();
        return true;
    }
    error = std::string("the member ") + key + " is not a signed 64-bit integer";
    return false;
}

bool unsigned64(const Json& object, const char* key, std::uint64_t& out, std::string& error) {
    const Json* value = nullptr;
    if (!member(object, key, value, error))
        return false;
    // A number past the 64-bit range parses as a float, so it lands here too.
    if (value->is_number_unsigned()) {
        // A negative literal is stored as signed and never gets here, so -1 is refused rather than
        // read as 18446744073709551615.
        out = value->get<std::uint64_t>();
        return true;
    }
    error = std::string("the member ") + key + " is not an unsigned 64-bit integer";
    return false;
}

// Integer literals pass as well: a drift written as 3 is read as 3.0.
bool number(const Json& object, const char* key, double& out, std::string& error) {
    const Json* value = nullptr;
    if (!member(object, key, value, error))
        return false;
    // A literal too large for a double reads as infinity.
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
        error = std::string("the member ") + key + " is not a finite number";
        return false;
    }
    out = value->get<double>();
    return true;
}

// On failure `out` may be partly filled; parse then drops it along with the whole sidecar.
bool anchor(const Json& value, StoredAnchor& out, std::string& error) {
    if (!value.is_object()) {
        error = "an anchor is not an object";
        return false;
    }
    if (!signed64(value, "host_time_ns", out.hostTimeNs, error) ||
        !unsigned64(value, "sample_rate", out.sampleRate, error) ||
        !number(value, "drift_ppm", out.driftPpm, error) ||
        !unsigned64(value, "from_sample", out.fromSample, error))
        return false;
    // Looked up directly rather than through `text`, because absence is allowed here: captureID
    // then stays unset and captureOf falls back to the sidecar's own.
    const auto captureID = value.find("capture_id");
    if (captureID != value.end()) {
        if (!captureID->is_string()) {
            error = "an anchor's capture_id is not a string";
            return false;
        }
        out.captureID = captureID->get<std::string>();
    }
    return true;
}

} // namespace

std::optional<RecordSidecar> RecordSidecar::parse(std::string_view text_, std::string& error) {
    // The last argument turns exceptions off, so malformed text gives a discarded value to test
    // instead of a throw.
    const Json document = Json::parse(text_.begin(), text_.end(), nullptr, false);
    if (document.is_discarded()) {
        error = "not a JSON document";
        return std::nullopt;
    }
    if (!document.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    RecordSidecar sidecar;
    // The || chain stops at the first member that fails, so `error` names that one and is not
    // overwritten by later checks.
    if (!text(document, "job_id", sidecar.jobID, error) ||
        !text(document, "decoder", sidecar.decoder, error) ||
        !text(document, "version", sidecar.version, error) ||
        !text(document, "config", sidecar.config, error) ||
        !signed64(document, "created_at_ns", sidecar.createdAtNs, error) ||
        !text(document, "capture_id", sidecar.captureID, error) ||
        !unsigned64(document, "count", sidecar.count, error))
        return std::nullopt;
    // The job id names the records file beside the sidecar, and nothing outside the directory.
    if (sidecar.jobID.empty() || sidecar.jobID == "." || sidecar.jobID == ".." ||
        sidecar.jobID.find('/') != std::string::npos || sidecar.jobID.find('\0') != std::string::npos) {
        // A slash could lead to another directory, and a zero byte would cut the path short once
        // it is passed as a C string.
        error = "the member job_id is not a file name";
        return std::nullopt;
    }
    const Json* anchors = nullptr;
    if (!member(document, "anchors", anchors, error))
        return std::nullopt;
    if (!anchors->is_array()) {
        error = "the member anchors is not an array";
        return std::nullopt;
    }
    sidecar.anchors.reserve(anchors->size());
    for (const auto& value : *anchors) {
        StoredAnchor stored;
        if (!anchor(value, stored, error))
            return std::nullopt;
        sidecar.anchors.push_back(std::move(stored));
    }
    return sidecar;
}

std::optional<RecordSidecar> RecordSidecar::read(const std::string& path, std::string& error,
                                                 bool& readable) {
    // Becomes true only when the whole content is in hand, which lets a caller tell a file that
    // vanished or cannot be opened from one whose text is bad.
    readable = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string content;
    if (const int failed = readRemaining(fd, content); failed != 0) {
        error = std::strerror(failed);
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    readable = true;
    return parse(content, error);
}

std::string RecordSidecar::encode() const {
    // nlohmann's objects are sorted maps, so the keys come out in ascending order.
    Json list = Json::array();
    // Without anchors the list stays an empty array, not null, which parse would refuse.
    for (const auto& stored : anchors) {
        Json object = {{"host_time_ns", stored.hostTimeNs},
                       {"sample_rate", stored.sampleRate},
                       // JSON has no NaN or infinity; such a drift would come back as null.
                       {"drift_ppm", std::isfinite(stored.driftPpm) ? stored.driftPpm : 0.0},
                       {"from_sample", stored.fromSample}};
        // The key is left out rather than written as null, since parse accepts a missing
        // capture_id but not a null one.
        if (stored.captureID)
            object["capture_id"] = *stored.captureID;
        list.push_back(std::move(object));
    }
    const Json document = {{"job_id", jobID},
                           {"decoder", decoder},
                           {"version", version},
                           {"config", config},
                           {"created_at_ns", createdAtNs},
                           {"capture_id", captureID},
                           {"anchors", std::move(list)},
                           {"count", count}};
    // Texts read back from disk may hold invalid UTF-8; they are written with replacements rather
    // than failing the write.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The text is complete before the file helper is called, so a failure while encoding leaves the
// existing sidecar untouched.
void RecordSidecar::write(const RecordSidecar& sidecar, const std::string& base, bool durable) {
    writePrivateFile(sidecar.encode(), base + ".json", durable);
}

} // namespace corvane::server
