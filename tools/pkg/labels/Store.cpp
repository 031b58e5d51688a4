/*
 * Keeps the names users give devices in a JSON file. Store::Open reads the file into a map keyed
 * by device id, Get answers from that map alone, and Set and Delete change the map first and then
 * rewrite the file through save(). Parse and type errors come back as Result errors instead of
 * nlohmann's exceptions. Each save builds the document from the map, so keys that Open does not
 * read are gone from the file afterwards.
 */
#include "pkg/labels/Store.hpp"

#include "pkg/corvane/base/Format.hpp"
#include "pkg/labels/JsonFile.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace corvane::tools::labels {

std::string ResolvePath(const LookupEnv& lookup) {
    if (auto v = lookup("CORVANE_LABELS"); v && !v->empty()) {
        return *v;
    }
    return DefaultPath(lookup);
}

std::string DefaultPath(const LookupEnv& lookup) {
    return dataFilePath(lookup, "labels.json");
}

namespace {

// The entry's change time. A number with a fraction keeps its whole part, as it always read; one past
// the int64 range is refused rather than converted, which is undefined.
int64_t updatedNs(const nlohmann::json& entry) {
    // An absent key gives 0, and an integer is taken as it is. A string makes value() throw a
    // type_error, which Open catches and reports with the label's id.
    const auto it = entry.find("updated_ns");
    if (it == entry.end() || !it->is_number_float()) {
        return entry.value("updated_ns", int64_t{0});
    }
    const double ns = it->get<double>();
    // The bounds are 2^63 as exact doubles. 2^63 itself does not fit an int64, so the upper one
    // must be strict: 1.5e3 passes and becomes 1500, -9.3e18 is refused.
    if (!(ns > -9223372036854775808.0 && ns < 9223372036854775808.0)) {
        throw nlohmann::json::type_error::create(302, "updated_ns " + it->dump() + " is out of range",
                                                 nullptr);
    }
    return static_cast<int64_t>(ns);
}

} // namespace

Result<Store> Store::Open(const std::string& path) {
    Store s;
    s.path_ = path;
    auto data = readFileIfExists(path);
    if (!data) {
        return data.error();
    }
    if (!data->has_value()) {
        return s;
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(**data);
    } catch (const nlohmann::json::exception& e) {
        return Error::text(jsonErrorText(e.what()));
    }
    if (!doc.is_object()) {
        return Error::text("the labels file holds no JSON object");
    }
    const auto it = doc.find("labels");
    // Both {} and {"labels": null} open as an empty store. Another type is an error, so no later
    // save can overwrite content that was not understood.
    if (it == doc.end() || it->is_null()) {
        return s;
    }
    if (!it->is_object()) {
        return Error::text("\"labels\" is not an object");
    }
    for (const auto& [id, entry] : it->items()) {
        Label l;
        // The object key is the id. A device_id inside the entry is not read, and save() writes
        // the key in its place.
        l.DeviceID = id;
        try {
            if (!entry.is_object()) {
                throw nlohmann::json::type_error::create(302, "the entry is not an object", nullptr);
            }
            l.Name = entry.value("name", std::string());
            l.Protocol = entry.value("protocol", std::string());
            l.UpdatedNs = updatedNs(entry);
        } catch (const nlohmann::json::exception& e) {
            // One bad entry fails the whole Open. Were it skipped, the next save would drop it
            // from the file.
            return Error::text("label " + Quote(id) + ": " + jsonErrorText(e.what()));
        }
        s.labels_[id] = std::move(l);
    }
    return s;
}

std::optional<Label> Store::Get(const std::string& deviceID) const {
    const auto it = labels_.find(deviceID);
    if (it == labels_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::pair<Label, MaybeError> Store::Set(const std::string& deviceID, const std::string& name,
                                        const std::string& protocol) {
    if (name.empty()) {
        Label bare;
        bare.DeviceID = deviceID;
        // Nothing erased means nothing to save, so clearing an unlabelled device does not create a
        // file.
        if (labels_.erase(deviceID) == 0) {
            return {bare, std::nullopt};
        }
        return {bare, save()};
    }
    Label l{deviceID, name, protocol, now()};
    // Replaces the whole label: a caller that wants to keep the old protocol must pass it in
    // again.
    labels_[deviceID] = l;
    return {l, save()};
}

std::pair<bool, MaybeError> Store::Delete(const std::string& deviceID) {
    if (labels_.erase(deviceID) == 0) {
        return {false, std::nullopt};
    }
    return {true, save()};
}

int64_t Store::now() const {
    if (Now) {
        return Now();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

MaybeError Store::save() const {
    // Starting from object() makes an empty store save as "labels": {}; a default-constructed json
    // would be null.
    nlohmann::json all = nlohmann::json::object();
    for (const auto& [id, l] : labels_) {
        // Sorted keys give the file's order: device_id, name, protocol, updated_ns.
        nlohmann::json entry = {{"device_id", id}, {"name", l.Name}, {"updated_ns", l.UpdatedNs}};
        if (!l.Protocol.empty()) {
            entry["protocol"] = l.Protocol;
        }
        all[id] = std::move(entry);
    }
    const nlohmann::json doc = {{"labels", all}};
    return writeFileAtomic(path_, ".labels-", encodeDocument(doc)).maybeError();
}

} // namespace corvane::tools::labels
