#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace corvane::tools::labels {

// A name the user gave a transmitter, by the id the decoded records carry.
struct Label {
    std::string DeviceID;
    std::string Name;
    std::string Protocol; // left out of the file when empty
    int64_t UpdatedNs = 0;

    bool operator==(const Label&) const = default;
};

using LookupEnv = std::function<std::optional<std::string>(const std::string&)>;

// CORVANE_LABELS when set and not empty, else DefaultPath.
std::string ResolvePath(const LookupEnv& lookup);
// $XDG_DATA_HOME/Corvane/labels.json, else <home>/.local/share/Corvane/labels.json.
std::string DefaultPath(const LookupEnv& lookup);

// labels.json for one command: Open, then at most one Set or Delete, each of which saves.
class Store {
public:
    // A missing file is an empty store.
    static Result<Store> Open(const std::string& path);

    std::optional<Label> Get(const std::string& deviceID) const;
    // A non-empty name stores the label; an empty one removes it. Returns the label (the bare id
    // after a removal) and the save's error.
    std::pair<Label, MaybeError> Set(const std::string& deviceID, const std::string& name,
                                     const std::string& protocol);
    // Whether there was a label, and the save's error.
    std::pair<bool, MaybeError> Delete(const std::string& deviceID);

    const std::string& path() const { return path_; }
    const std::map<std::string, Label>& labels() const { return labels_; }

    std::function<int64_t()> Now; // nanoseconds since the Unix epoch; absent: the system clock

private:
    MaybeError save() const;
    int64_t now() const;

    std::string path_;
    std::map<std::string, Label> labels_;
};

} // namespace corvane::tools::labels
