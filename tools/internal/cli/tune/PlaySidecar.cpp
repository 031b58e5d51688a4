/*
 * Reads the JSON sidecar beside a recording and derives from it the mode to tune. readSidecar
 * tries the possible names and hands the first readable text to decodeSidecar, whose helpers throw
 * on a wrong shape; those exceptions are caught there and become an Error naming the file. A
 * missing sidecar is no error and gives default values, while one that is present but malformed
 * stops the command.
 */
#include "internal/cli/tune/PlaySidecar.hpp"

#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Modes.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace corvane::tools::cli {

namespace {

using json = nlohmann::json;

// The key's value when it has the wanted shape; absent and null keys leave the field alone.
void field(const json& obj, const char* key, std::string& out) {
    if (auto it = obj.find(key); it != obj.end() && !it->is_null()) {
        if (!it->is_string()) {
            throw std::runtime_error(std::string("key \"") + key + "\" should hold a text");
        }
        out = it->get<std::string>();
    }
}

// The value must be a whole number that T can hold, so nothing is cut off by the casts: 2147483648
// is refused for a 32-bit signed field, -5 for an unsigned one, and 2.0 for both. The parser
// stores non-negative integers as unsigned, so the signed branch is there for negative ones.
template <class T> void number(const json& obj, const char* key, T& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return;
    }
    const bool fits = it->is_number_unsigned()
                          ? it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                          : it->is_number_integer() && std::numeric_limits<T>::is_signed &&
                                it->get<int64_t>() >= static_cast<int64_t>(std::numeric_limits<T>::min());
    if (!fits) {
        throw std::runtime_error(std::string("key \"") + key + "\" should hold a whole number in range");
    }
    out = it->is_number_unsigned() ? static_cast<T>(it->get<uint64_t>()) : static_cast<T>(it->get<int64_t>());
}

FileSidecar decodeSidecar(const std::string& text) {
    // With exceptions turned off, bad input comes back as a discarded value, which lets the
    // message below replace the parser's own.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        throw std::runtime_error("not valid JSON");
    }
    if (!doc.is_object()) {
        throw std::runtime_error("not a JSON object");
    }
    FileSidecar s;
    number(doc, "center_hz", s.centerHz);
    if (auto it = doc.find("expect"); it != doc.end() && !it->is_null()) {
        if (!it->is_array()) {
            throw std::runtime_error("key \"expect\" should hold a list");
        }
        // File order is kept because callers look only at the first entry. Later entries are still
        // checked, so a bad one makes the whole sidecar fail.
        for (const json& e : *it) {
            if (!e.is_object()) {
                throw std::runtime_error("every entry of \"expect\" should be an object");
            }
            SidecarSignal sig;
            field(e, "mode", sig.mode);
            number(e, "offset_hz", sig.offsetHz);
            number(e, "bandwidth_hz", sig.bandwidthHz);
            s.expect.push_back(std::move(sig));
        }
    }
    if (auto it = doc.find("metadata"); it != doc.end() && !it->is_null()) {
        if (!it->is_object()) {
            throw std::runtime_error("key \"metadata\" should hold an object");
        }
        for (const auto& [k, v] : it->items()) {
            if (!v.is_string()) {
                throw std::runtime_error("metadata key \"" + k + "\" should hold a text");
            }
            s.metadata[k] = v.get<std::string>();
        }
    }
    return s;
}

bool readable(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    // The output is assigned only after a complete read. An empty file counts as readable and is
    // then refused as invalid JSON.
    text = buf.str();
    return true;
}

} // namespace

Result<FileSidecar> readSidecar(const std::string& path) {
    std::vector<std::string> candidates;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // The dot must come after the last slash to belong to the file name. `/a/b.cf32` tries
    // `/a/b.json`, then `/a/b.cf32.json`; `/rec.d/tape` tries only `/rec.d/tape.json`, where
    // cutting at the dot would have given `/rec.json`.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        candidates.push_back(path.substr(0, dot) + ".json");
    }
    candidates.push_back(path + ".json");
    for (const std::string& name : candidates) {
        std::string text;
        if (!readable(name, text)) {
            continue;
        }
        try {
            return decodeSidecar(text);
        } catch (const std::exception& e) {
            // A sidecar that is found but broken ends the search, so the second name is not tried
            // in its place.
            return Error::text("cannot read the sidecar " + name + ": " + e.what());
        }
    }
    return FileSidecar{};
}

SidecarMode sidecarMode(const FileSidecar& sidecar) {
    std::string word;
    std::string prefix;
    // The first entry's mode beats the metadata, which is used only when that mode is absent or
    // empty.
    if (!sidecar.expect.empty() && !sidecar.expect.front().mode.empty()) {
        word = sidecar.expect.front().mode;
        prefix = "the recording's sidecar says ";
    } else if (auto it = sidecar.metadata.find("mode"); it != sidecar.metadata.end()) {
        word = it->second;
        prefix = "the recording was made in ";
    } else {
        return {};
    }
    auto mode = ParseMode(word);
    // An unknown mode word is not an error: the result is empty, and the metadata is not tried as
    // a substitute.
    if (!mode.ok() || *mode == corvane::v1::DEMOD_MODE_UNSPECIFIED) {
        return {};
    }
    return {*mode, prefix + upperModeName(*mode)};
}

} // namespace corvane::tools::cli
