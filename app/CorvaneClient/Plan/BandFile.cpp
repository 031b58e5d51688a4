/*
 * Turns the JSON text of a band plan into Band values and keeps one such plan for the life of the
 * process. decode walks the list, bandOf and channelOf fill the structs, and the key readers under
 * them throw BandFileError at the first fault, so no half-read plan gets out. load wraps that in a
 * form that reports a failure as text. builtInPlan runs load once, and builtIn and loadProblem
 * hand out references into its result.
 */
#include "CorvaneClient/Plan/Bands.hpp"

#include "CorvaneClient/Link/Resources.hpp"
#include "common/DataFile.hpp"
#include "common/JsonText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <system_error>

namespace corvane::app {

namespace {

using nlohmann::json;

// With where as "band 3 channel 2" and key as hz, the message reads: band 3 channel 2: "hz" is
// missing.
[[noreturn]] void refuse(const std::string& where, const char* key, const char* fault) {
    throw BandFileError(where + ": \"" + key + "\" " + fault);
}

// The member, or null when it is absent or null; a required one must be there.
const json* member(const json& object, const std::string& where, const char* key, bool required) {
    // The pointer returned leads into object, so it is good only while the parsed document lives
    // unchanged.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required) {
            refuse(where, key, "is missing");
        }
        return nullptr;
    }
    return &*it;
}

// An optional key that is absent reads as an empty string, so callers cannot tell it from one
// written as "".
std::string text(const json& object, const std::string& where, const char* key, bool required) {
    const json* v = member(object, where, key, required);
    if (v == nullptr) {
        return {};
    }
    if (!v->is_string()) {
        refuse(where, key, "is not a text");
    }
    return v->get<std::string>();
}

// A whole number within 0..max; 12500.0 is whole too.
uint64_t whole(const json& object, const std::string& where, const char* key, bool required, uint64_t max) {
    // An absent optional number becomes 0, which the Band methods take as "not given": bandwidthOf
    // falls back to the band's width and snapped leaves the frequency alone.
    const json* v = member(object, where, key, required);
    if (v == nullptr) {
        return 0;
    }
    if (v->is_number_unsigned() && v->get<uint64_t>() <= max) {
        return v->get<uint64_t>();
    }
    // Integers the parser holds as signed land here. An unsigned value above max also reaches this
    // test and fails it: 5000000000 against kMax32 passes neither branch and is refused below.
    if (v->is_number_integer() && v->get<int64_t>() >= 0 && static_cast<uint64_t>(v->get<int64_t>()) <= max) {
        return static_cast<uint64_t>(v->get<int64_t>());
    }
    if (v->is_number_float()) {
        // The range tests must come before the cast, because converting a double that does not fit
        // into uint64_t is undefined. 12500.5 fails the floor test.
        const double d = v->get<double>();
        // 2^64 itself is out of range; the largest double below it is whole.
        if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 18446744073709551616.0 &&
            static_cast<uint64_t>(d) <= max) {
            return static_cast<uint64_t>(d);
        }
    }
    // refuse never returns, which is why no value is returned after it.
    refuse(where, key, "is not a whole number of the right range");
}

std::vector<std::string> texts(const json& object, const std::string& where, const char* key) {
    const json* v = member(object, where, key, false);
    std::vector<std::string> out;
    if (v == nullptr) {
        return out;
    }
    if (!v->is_array()) {
        refuse(where, key, "is not a list of texts");
    }
    // One item of another type refuses the whole list; nothing is skipped.
    for (const auto& item : *v) {
        if (!item.is_string()) {
            refuse(where, key, "is not a list of texts");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

// These are the limits given to whole. Passing kMax32 is what keeps the casts to uint32_t in
// channelOf and bandOf from losing bits.
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

PlanChannel channelOf(const json& object, const std::string& where) {
    if (!object.is_object()) {
        throw BandFileError(where + " is not an object");
    }
    PlanChannel c;
    c.name = text(object, where, "name", true);
    c.aliases = texts(object, where, "aliases");
    c.hz = whole(object, where, "hz", true, kMax64);
    c.mode = text(object, where, "mode", false);
    c.bandwidthHz = static_cast<uint32_t>(whole(object, where, "bandwidth_hz", false, kMax32));
    c.note = text(object, where, "note", false);
    c.decoder = text(object, where, "decoder", false);
    return c;
}

Band bandOf(const json& object, const std::string& where) {
    if (!object.is_object()) {
        throw BandFileError(where + " is not an object");
    }
    Band b;
    b.name = text(object, where, "name", true);
    b.aliases = texts(object, where, "aliases");
    b.minHz = whole(object, where, "min_hz", true, kMax64);
    b.maxHz = whole(object, where, "max_hz", true, kMax64);
    b.mode = text(object, where, "mode", true);
    b.bandwidthHz = static_cast<uint32_t>(whole(object, where, "bandwidth_hz", false, kMax32));
    b.stepHz = static_cast<uint32_t>(whole(object, where, "step_hz", false, kMax32));
    b.note = text(object, where, "note", false);
    b.parts = texts(object, where, "parts");
    if (const json* chans = member(object, where, "channels", false)) {
        if (!chans->is_array()) {
            refuse(where, "channels", "is not a list of channels");
        }
        for (size_t i = 0; i < chans->size(); ++i) {
            // Places count from 1, so the second channel of the third band is reported as "band 3
            // channel 2".
            b.channels.push_back(channelOf((*chans)[i], where + " channel " + std::to_string(i + 1)));
        }
    }
    return b;
}

// The bands and the reason they are missing come from the same read, so the two accessors cannot
// disagree.
struct BuiltIn {
    std::vector<Band> bands;
    std::optional<std::string> problem;
};

const BuiltIn& builtInPlan() {
    // A function-local static: the first caller reads the file, concurrent callers wait for it.
    static const BuiltIn plan = [] {
        BuiltIn p;
        p.bands = Bands::load(Resources::url("bands", "json"), p.problem);
        return p;
    }();
    return plan;
}

} // namespace

std::vector<Band> Bands::decode(std::string_view text) {
    json doc;
    try {
        // The parser's own exception type stops here; callers of decode see malformed JSON as a
        // BandFileError too.
        doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw BandFileError(common::jsonErrorText(e.what()));
    }
    if (!doc.is_array()) {
        throw BandFileError("the band file holds no list of bands");
    }
    std::vector<Band> bands;
    bands.reserve(doc.size());
    for (size_t i = 0; i < doc.size(); ++i) {
        bands.push_back(bandOf(doc[i], "band " + std::to_string(i + 1)));
    }
    return bands;
}

std::vector<Band> Bands::load(const std::optional<std::string>& path, std::optional<std::string>& problem) {
    // Cleared first, so that a problem left from an earlier call does not outlive a read that
    // succeeds.
    problem.reset();
    if (!path) {
        problem = "bands.json is not installed beside " + currentExecutablePath();
        return {};
    }
    // Catching std::exception covers both the file read and decode. A file holding [] gives an
    // empty list with no problem, so an empty result alone does not mean failure.
    try {
        const auto data = common::readFileIfExists(*path);
        if (!data) {
            problem = *path + ": no such file";
            return {};
        }
        return decode(*data);
    } catch (const std::exception& e) {
        problem = *path + ": " + e.what();
        return {};
    }
}

const std::vector<Band>& Bands::builtIn() {
    return builtInPlan().bands;
}

const std::optional<std::string>& Bands::loadProblem() {
    return builtInPlan().problem;
}

} // namespace corvane::app
