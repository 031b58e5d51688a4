/*
 * Converts between sidecar JSON text and IQSidecar, and hashes the result. load() bounds and reads
 * the file, decode() parses it and maps its members, and validate() then checks the sample rate.
 * In the other direction save() encodes the whole text first and then replaces the file
 * atomically. The decoding helpers report shape faults by throwing Malformed, which decode() turns
 * into an invalidArgument error naming the target. Absent members and JSON null both decode to
 * empty optionals, and empty optionals are left out when encoding.
 */
#include "EngineCore/Devices/IQSidecar.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineCore/Devices/IQFilePaths.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Hashing.hpp"
#include "common/AtomicFile.hpp"

namespace corvane::engine {

namespace {

using Json = nlohmann::json;

// A shape fault found while decoding; becomes "malformed sidecar: <what>".
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& key) {
    return "\"" + key + "\"";
}

// The member, or null when it is absent or JSON null.
const Json* optionalMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the document, so it is valid only while that lives; the decoders copy the values
    // out.
    return &*it;
}

// An explicit null counts as missing too: "format": null fails just like no "format" at all.
const Json& requiredMember(const Json& object, const char* key) {
    const Json* member = optionalMember(object, key);
    if (member == nullptr)
        throw Malformed("missing member " + quoted(key));
    return *member;
}

const Json& requireObject(const Json& value, const std::string& name) {
    if (!value.is_object())
        throw Malformed(name + " must be an object");
    return value;
}

std::string asString(const Json& value, const char* key) {
    if (!value.is_string())
        throw Malformed(quoted(key) + " must be a string");
    return value.get<std::string>();
}

// Numbers are not taken as booleans, so 0 and 1 are refused.
bool asBool(const Json& value, const char* key) {
    if (!value.is_boolean())
        throw Malformed(quoted(key) + " must be true or false");
    return value.get<bool>();
}

// Integers are accepted as well as fractions, so 3 reads as 3.0.
double asDouble(const Json& value, const char* key) {
    if (!value.is_number())
        throw Malformed(quoted(key) + " must be a number");
    return value.get<double>();
}

// Exact unsigned integers only: the library would wrap -5 and truncate 48000.7.
std::uint64_t asUnsigned(const Json& value, const char* key, std::uint64_t max) {
    const auto fail = [&] {
        throw Malformed(quoted(key) + " must be an integer in 0..." + std::to_string(max));
    };
    std::uint64_t result = 0;
    // The parser stores a literal without a minus sign as unsigned and a negative one as signed,
    // so -5 reaches the default case and fails.
    switch (value.type()) {
    case Json::value_t::number_unsigned:
        result = value.get<std::uint64_t>();
        break;
    // Whole numbers in float notation are welcome: 4.8e4 gives 48000, while 48000.7 fails the
    // trunc test.
    case Json::value_t::number_float: {
        const double x = value.get<double>();
        // The upper bound is 2^64 and is excluded, because the largest 64-bit value has no exact
        // double and would round up to it. Casting a double outside the range is undefined, so the
        // test has to come first. The negated form also refuses NaN.
        if (!(x >= 0 && x < 18446744073709551616.0) || std::trunc(x) != x)
            fail();
        result = static_cast<std::uint64_t>(x);
        break;
    }
    default:
        fail();
    }
    // Checked before a caller narrows the result: a bandwidth_hz of 4294967296 is refused here
    // instead of becoming 0 in 32 bits.
    if (result > max)
        fail();
    return result;
}

// Takes the three number kinds of the parser in turn; a positive literal arrives as unsigned, so
// it needs its own range check before the cast.
std::int64_t asSigned(const Json& value, const char* key) {
    const auto fail = [&] { throw Malformed(quoted(key) + " must be a signed 64-bit integer"); };
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto x = value.get<std::uint64_t>();
        if (x > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail();
        return static_cast<std::int64_t>(x);
    }
    case Json::value_t::number_float: {
        const double x = value.get<double>();
        // -2^63 is exact as a double and allowed, while 2^63 is one more than the largest value
        // and excluded.
        if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0) || std::trunc(x) != x)
            fail();
        return static_cast<std::int64_t>(x);
    }
    default:
        fail();
    }
    // Not reached, since fail() always throws; it only gives the function a final return.
    return 0;
}

// Absence gives an empty optional, but a member that is present with the wrong type still throws
// through read. T is named by the caller, and read receives the member and its key for the
// message.
template <typename T, typename Read>
std::optional<T> optional(const Json& object, const char* key, Read read) {
    const Json* member = optionalMember(object, key);
    if (member == nullptr)
        return std::nullopt;
    return read(*member, key);
}

std::optional<double> optionalDouble(const Json& object, const char* key) {
    return optional<double>(object, key, asDouble);
}

// Only mode and offset_hz are required. An empty "audio" or "meter" object is kept as a present
// value with empty fields, and encode() writes it back as an empty object.
IQSidecar::Expectation decodeExpectation(const Json& value) {
    requireObject(value, "an \"expect\" element");
    IQSidecar::Expectation expectation;
    expectation.mode = asString(requiredMember(value, "mode"), "mode");
    expectation.offsetHz = asSigned(requiredMember(value, "offset_hz"), "offset_hz");
    expectation.bandwidthHz =
        optional<std::uint32_t>(value, "bandwidth_hz", [](const Json& v, const char* k) {
            // The limit passed to asUnsigned guarantees that the cast loses no bits.
            return static_cast<std::uint32_t>(asUnsigned(v, k, std::numeric_limits<std::uint32_t>::max()));
        });
    if (const Json* audio = optionalMember(value, "audio")) {
        requireObject(*audio, quoted("audio"));
        expectation.audio = IQSidecar::Expectation::Audio{optionalDouble(*audio, "tone_hz"),
                                                          optionalDouble(*audio, "min_snr_db")};
    }
    if (const Json* meter = optionalMember(value, "meter")) {
        requireObject(*meter, quoted("meter"));
        expectation.meter = IQSidecar::Expectation::Meter{optionalDouble(*meter, "power_dbfs_min"),
                                                          optional<bool>(*meter, "squelch_open", asBool)};
    }
    return expectation;
}

// Requires format, sample_rate and center_hz; everything else may be absent. Members it does not
// know are ignored, so decoding and encoding again drops them. Neither the format text nor the
// range of the sample rate is judged here.
IQSidecar decodeDocument(const Json& document) {
    if (!document.is_object())
        throw Malformed("the document is not an object");
    constexpr auto anyUnsigned = std::numeric_limits<std::uint64_t>::max();
    IQSidecar sidecar;
    sidecar.format = asString(requiredMember(document, "format"), "format");
    sidecar.sampleRate = asUnsigned(requiredMember(document, "sample_rate"), "sample_rate", anyUnsigned);
    sidecar.centerHz = asUnsigned(requiredMember(document, "center_hz"), "center_hz", anyUnsigned);
    // The lambda supplies the limit, because optional() calls its reader with two arguments only.
    sidecar.samples = optional<std::uint64_t>(document, "samples", [](const Json& v, const char* k) {
        return asUnsigned(v, k, std::numeric_limits<std::uint64_t>::max());
    });
    sidecar.createdAtNs = optional<std::int64_t>(document, "created_at_ns", asSigned);
    if (const Json* anchor = optionalMember(document, "anchor")) {
        requireObject(*anchor, quoted("anchor"));
        // An anchor is all or nothing: once the object is present, both of its members are
        // required.
        sidecar.anchor = IQSidecar::Anchor{asSigned(requiredMember(*anchor, "host_time_ns"), "host_time_ns"),
                                           asDouble(requiredMember(*anchor, "drift_ppm"), "drift_ppm")};
    }
    sidecar.description = optional<std::string>(document, "description", asString);
    sidecar.label = optional<std::string>(document, "label", asString);
    if (const Json* generator = optionalMember(document, "generator")) {
        // The generator has no required shape at this point and is handed to JSONValue whole.
        sidecar.generator = JSONValue::fromJSON(*generator, 1);
    }
    if (const Json* expect = optionalMember(document, "expect")) {
        if (!expect->is_array())
            throw Malformed(quoted("expect") + " must be an array");
        // An empty array becomes a present, empty list, which stays distinct from an absent
        // "expect" both in encode() and in the hash.
        std::vector<IQSidecar::Expectation> expectations;
        for (const auto& element : *expect)
            expectations.push_back(decodeExpectation(element));
        sidecar.expect = std::move(expectations);
    }
    if (const Json* metadata = optionalMember(document, "metadata")) {
        requireObject(*metadata, quoted("metadata"));
        std::map<std::string, std::string> values;
        for (const auto& [key, value] : metadata->items()) {
            // Numbers and booleans are refused and not converted to text, and one bad value
            // rejects the whole sidecar.
            if (!value.is_string())
                throw Malformed("metadata value " + quoted(key) + " must be a string");
            values.emplace(key, value.get<std::string>());
        }
        sidecar.metadata = std::move(values);
    }
    return sidecar;
}

// JSON has no NaN or infinity, and the library would write null for them. Reading that back would
// lose an optional value silently, or make a required drift_ppm count as missing, so encoding
// stops with an exception.
Json finite(double x, const char* key) {
    if (!std::isfinite(x))
        throw std::domain_error(quoted(key) + " is not a finite number");
    return x;
}

// An empty optional leaves no member at all, not a null.
template <typename T> void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

void putFinite(Json& object, const char* key, const std::optional<double>& value) {
    if (value)
        object[key] = finite(*value, key);
}

// Writes into a temporary file beside `path`, syncs it, renames it over `path` and syncs the
// directory.
void writeAtomically(const std::string& path, const std::string& bytes) {
    common::AtomicWriteOptions options;
    options.mode = 0644;
    // The temporary file shares the target's directory because a rename works only within one file
    // system.
    options.temporaryPattern = path + ".XXXXXX";
    // The returned failure becomes an exception, so save() reports it the same way as a failed
    // encoding.
    if (const auto failure = common::writeFileAtomically(path, bytes, options))
        throw std::runtime_error(failure->reason());
}

} // namespace

// Compares without regard to case, so "CF32" and "cf32" are the same format. decode() accepts any
// string as the format; an unknown one shows up here as an empty result.
std::optional<SampleFormat> IQSidecar::sampleFormat() const {
    std::string lower = format;
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char may hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "cf32")
        return SampleFormat::cf32;
    if (lower == "cu8")
        return SampleFormat::cu8;
    return std::nullopt;
}

// Both limits are allowed values. load() calls this after decoding, but decode() does not, so a
// sidecar decoded directly from text may hold any rate, even 0.
void IQSidecar::validate(const std::string& target) const {
    if (sampleRate < minSampleRate || sampleRate > maxSampleRate) {
        throw EngineError::invalidArgument("sample_rate " + std::to_string(sampleRate) + " is outside " +
                                               std::to_string(minSampleRate) + "..." +
                                               std::to_string(maxSampleRate),
                                           target);
    }
}

IQSidecar IQSidecar::decode(std::string_view text, const std::string& target) {
    // Deep nesting is refused while parsing: the conversion, equality, hashing
    // and writing recurse.
    const Json::parser_callback_t depthGuard = [](int depth, Json::parse_event_t event, Json&) {
        // The library passes the depth of the parent, 0 for the outermost value, so exactly
        // maxDepth nested levels are accepted and the next one is refused before it is built.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= JSONValue::maxDepth) {
            throw Malformed("nesting deeper than " + std::to_string(JSONValue::maxDepth) + " levels");
        }
        // Returning false would silently discard the value from the document.
        return true;
    };
    // Three clauses are needed because Malformed is a runtime_error, the library's exceptions
    // derive directly from std::exception, and logic errors are a branch of their own. Other
    // exceptions, such as a failed allocation, pass through unchanged.
    try {
        return decodeDocument(Json::parse(text, depthGuard));
    } catch (const Malformed& error) {
        throw EngineError::invalidArgument(std::string("malformed sidecar: ") + error.what(), target);
    } catch (const Json::exception& error) {
        throw EngineError::invalidArgument(std::string("malformed sidecar: ") + error.what(), target);
    } catch (const std::logic_error& error) {
        throw EngineError::invalidArgument(std::string("malformed sidecar: ") + error.what(), target);
    }
}

// Returns the text indented by two spaces and ended with a newline. Throws std::domain_error for a
// number that is not finite or for text the library cannot write; save() is where that becomes an
// EngineError.
std::string IQSidecar::encode() const {
    Json document = Json::object();
    document["format"] = format;
    document["sample_rate"] = sampleRate;
    document["center_hz"] = centerHz;
    put(document, "samples", samples);
    put(document, "created_at_ns", createdAtNs);
    if (anchor) {
        // A braced list of pairs that each start with a string becomes a JSON object, not an
        // array.
        document["anchor"] =
            Json{{"host_time_ns", anchor->hostTimeNs}, {"drift_ppm", finite(anchor->driftPpm, "drift_ppm")}};
    }
    put(document, "description", description);
    put(document, "label", label);
    if (generator)
        document["generator"] = generator->toJSON(1);
    if (expect) {
        Json list = Json::array();
        for (const auto& expectation : *expect) {
            Json element = Json::object();
            element["mode"] = expectation.mode;
            element["offset_hz"] = expectation.offsetHz;
            put(element, "bandwidth_hz", expectation.bandwidthHz);
            if (expectation.audio) {
                Json audio = Json::object();
                putFinite(audio, "tone_hz", expectation.audio->toneHz);
                putFinite(audio, "min_snr_db", expectation.audio->minSnrDb);
                element["audio"] = std::move(audio);
            }
            if (expectation.meter) {
                Json meter = Json::object();
                putFinite(meter, "power_dbfs_min", expectation.meter->powerDbfsMin);
                put(meter, "squelch_open", expectation.meter->squelchOpen);
                element["meter"] = std::move(meter);
            }
            list.push_back(std::move(element));
        }
        document["expect"] = std::move(list);
    }
    if (metadata)
        document["metadata"] = *metadata;
    // nlohmann's objects are sorted maps, so every level comes out in ascending
    // key order.
    try {
        // dump() throws on strings that are not valid UTF-8, for example in a label or a metadata
        // value.
        return document.dump(2) + "\n";
    } catch (const Json::exception& error) {
        throw std::domain_error(error.what());
    }
}

// Accepts any path of the pair or its stem. The size is measured first, so a file already over the
// limit is refused without being opened.
IQSidecar IQSidecar::load(const std::string& path) {
    const std::string sidecarPath = IQFilePaths::sidecarPath(path);
    const std::uint64_t size = IQFilePaths::requireRegularFile(sidecarPath, "sidecar");
    const auto tooLarge = [&](std::uint64_t bytes) {
        return EngineError::invalidArgument("sidecar is " + std::to_string(bytes) + " bytes; limit is " +
                                                std::to_string(maxSidecarBytes),
                                            sidecarPath);
    };
    if (size > maxSidecarBytes)
        throw tooLarge(size);

    // A sidecar that will not open is one that cannot be read.
    const int fd = IQFilePaths::openRegularFileForReading(sidecarPath, "sidecar", "cannot read sidecar");
    // One byte more than the limit: a file that grew fills the buffer and is then seen as too
    // large, while the amount read stays bounded.
    std::string text(static_cast<std::size_t>(maxSidecarBytes) + 1, '\0');
    std::size_t received = 0;
    while (received < text.size()) {
        const ssize_t n = ::read(fd, text.data() + received, text.size() - received);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved before the close, which may change errno.
            const int error = errno;
            ::close(fd);
            throw EngineError::deviceIO(std::string("cannot read sidecar: ") + std::strerror(error),
                                        sidecarPath);
        }
        if (n == 0)
            break;
        received += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The file may have grown since it was measured.
    if (received > maxSidecarBytes)
        throw tooLarge(received);
    // Drops the unused zero bytes, which the parser would otherwise meet after the document.
    text.resize(received);

    IQSidecar sidecar = decode(text, sidecarPath);
    sidecar.validate(sidecarPath);
    return sidecar;
}

// The text is complete before any file is touched, so a sidecar that cannot be encoded leaves the
// existing one as it was. All standard exceptions, including an encoding fault, come out as
// deviceIO errors with the path.
void IQSidecar::save(const std::string& path) const {
    std::string bytes;
    try {
        bytes = encode();
        writeAtomically(path, bytes);
    } catch (const std::exception& error) {
        throw EngineError::deviceIO(std::string("cannot write sidecar: ") + error.what(), path);
    }
}

} // namespace corvane::engine

namespace {

using corvane::engine::hashCombine;

// 0.0 and -0.0 compare equal, so both are hashed as 0.0.
std::size_t sidecarNumberHash(double x) noexcept {
    return std::hash<double>{}(x == 0.0 ? 0.0 : x);
}

// A presence mark first, so an absent field never hashes as some present value.
template <typename T, typename Hash>
void combineSidecarOptional(std::size_t& seed, const std::optional<T>& value, Hash hash) noexcept {
    hashCombine(seed, value ? 1 : 0);
    if (value)
        hashCombine(seed, hash(*value));
}

// Wraps std::hash as a function that can be passed on as the Hash argument. For Anchor, Audio,
// Meter and Expectation it reaches the specialisations below.
template <typename T> std::size_t sidecarPlainHash(const T& value) noexcept {
    return std::hash<T>{}(value);
}

} // namespace

std::size_t std::hash<corvane::engine::IQSidecar::Anchor>::operator()(
    const corvane::engine::IQSidecar::Anchor& anchor) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, sidecarPlainHash(anchor.hostTimeNs));
    hashCombine(seed, sidecarNumberHash(anchor.driftPpm));
    return seed;
}

// An absent tone_hz and one of 0 differ here, as only the latter mixes in a second value after the
// mark.
std::size_t std::hash<corvane::engine::IQSidecar::Expectation::Audio>::operator()(
    const corvane::engine::IQSidecar::Expectation::Audio& audio) const noexcept {
    std::size_t seed = 0;
    combineSidecarOptional(seed, audio.toneHz, sidecarNumberHash);
    combineSidecarOptional(seed, audio.minSnrDb, sidecarNumberHash);
    return seed;
}

std::size_t std::hash<corvane::engine::IQSidecar::Expectation::Meter>::operator()(
    const corvane::engine::IQSidecar::Expectation::Meter& meter) const noexcept {
    std::size_t seed = 0;
    combineSidecarOptional(seed, meter.powerDbfsMin, sidecarNumberHash);
    combineSidecarOptional(seed, meter.squelchOpen, sidecarPlainHash<bool>);
    return seed;
}

// Works from the inside out: audio and meter are hashed by their own specialisations, and each
// result is mixed in as a single value.
std::size_t std::hash<corvane::engine::IQSidecar::Expectation>::operator()(
    const corvane::engine::IQSidecar::Expectation& expectation) const noexcept {
    using Expectation = corvane::engine::IQSidecar::Expectation;
    std::size_t seed = 0;
    hashCombine(seed, sidecarPlainHash(expectation.mode));
    hashCombine(seed, sidecarPlainHash(expectation.offsetHz));
    combineSidecarOptional(seed, expectation.bandwidthHz, sidecarPlainHash<std::uint32_t>);
    combineSidecarOptional(seed, expectation.audio, sidecarPlainHash<Expectation::Audio>);
    combineSidecarOptional(seed, expectation.meter, sidecarPlainHash<Expectation::Meter>);
    return seed;
}

std::size_t
std::hash<corvane::engine::IQSidecar>::operator()(const corvane::engine::IQSidecar& sidecar) const noexcept {
    using corvane::engine::IQSidecar;
    // Mixes the same eleven members that encode() writes. Equal sidecars must hash alike, so a
    // member may be added here only if equality compares it too.
    std::size_t seed = 0;
    hashCombine(seed, sidecarPlainHash(sidecar.format));
    hashCombine(seed, sidecarPlainHash(sidecar.sampleRate));
    hashCombine(seed, sidecarPlainHash(sidecar.centerHz));
    combineSidecarOptional(seed, sidecar.samples, sidecarPlainHash<std::uint64_t>);
    combineSidecarOptional(seed, sidecar.createdAtNs, sidecarPlainHash<std::int64_t>);
    combineSidecarOptional(seed, sidecar.anchor, sidecarPlainHash<IQSidecar::Anchor>);
    combineSidecarOptional(seed, sidecar.description, sidecarPlainHash<std::string>);
    combineSidecarOptional(seed, sidecar.label, sidecarPlainHash<std::string>);
    combineSidecarOptional(seed, sidecar.generator, sidecarPlainHash<corvane::engine::JSONValue>);
    combineSidecarOptional(seed, sidecar.expect,
                           [](const std::vector<IQSidecar::Expectation>& list) noexcept {
                               // Starting from the length brings the number of elements into the
                               // hash; the elements then follow in list order.
                               std::size_t listSeed = list.size();
                               for (const auto& expectation : list)
                                   hashCombine(listSeed, sidecarPlainHash(expectation));
                               return listSeed;
                           });
    combineSidecarOptional(seed, sidecar.metadata,
                           [](const std::map<std::string, std::string>& entries) noexcept {
                               std::size_t mapSeed = entries.size();
                               // std::map iterates in key order, so equal maps mix the same
                               // sequence however they were filled.
                               for (const auto& [key, value] : entries) {
                                   hashCombine(mapSeed, sidecarPlainHash(key));
                                   hashCombine(mapSeed, sidecarPlainHash(value));
                               }
                               return mapSeed;
                           });
    return seed;
}
