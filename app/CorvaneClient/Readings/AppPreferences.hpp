#pragma once

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The store of the user's choices across launches. Reads never fail: a missing value, or one that
// is not of the asked kind, is none.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    // Strictly "true" or "false".
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual std::optional<int64_t> integer(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual void setInteger(const std::string& key, int64_t value) = 0;
};

// The app's keys, their defaults and the choices made from them.
struct AppPreferences {
    static constexpr const char* inspectorShown = "inspectorShown";
    static constexpr const char* assistantShown = "assistantShown";
    static constexpr const char* bookmarkSort = "bookmarkSort";
    static constexpr const char* place = "place";
    static constexpr const char* lastBand = "lastBand";
    static constexpr const char* sampleRate = "sampleRate";
    static constexpr const char* singleGain = "gain";
    static constexpr uint64_t defaultSampleRate = 2'400'000;
    static constexpr double singleGainDefaultDB = 28.0;

    static bool readInspectorShown(const Preferences& p) { return p.boolean(inspectorShown).value_or(true); }
    static bool readAssistantShown(const Preferences& p) { return p.boolean(assistantShown).value_or(false); }
    // Only the exact texts select the second case.
    static bool sortsByName(const Preferences& p) { return p.text(bookmarkSort) == "name"; }
    static bool showsLibrary(const Preferences& p) { return p.text(place) == "library"; }

    // The listed rate nearest the stored one (0, absent or negative: 2,400,000); the first of two
    // equally near.
    static uint64_t preferredSampleRate(const Preferences& p, const corvane::v1::DeviceDescriptor& device);
    // The remembered gains of a device, in its element order; a lone element falls back to the older
    // "gain" key and then to 28 dB.
    static std::vector<corvane::v1::GainWrite> preferredGains(const Preferences& p,
                                                              const corvane::v1::DeviceDescriptor& device);
};

} // namespace corvane::app
