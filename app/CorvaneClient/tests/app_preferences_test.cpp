/*
 * Checks how stored preferences become a sample rate and gain settings for a device. Each case
 * fills an in-memory store with raw text, builds a device descriptor that lists what the radio
 * offers, and compares what AppPreferences picks from the two. The store parses integers from
 * text, so missing and malformed entries take the same path as they would when read by key.
 */
#include "CorvaneClient/Readings/AppPreferences.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

// Booleans are dropped on write and read as absent, so a test that needs a stored boolean can't
// use this store. Integers share the text map: setInteger writes decimal text that integer()
// parses back.
struct MapPreferences : Preferences {
    std::map<std::string, std::string> values;
    std::optional<std::string> text(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<bool> boolean(const std::string&) const override { return std::nullopt; }
    std::optional<int64_t> integer(const std::string& key) const override {
        const auto t = text(key);
        int64_t n = 0;
        // from_chars needs digits at the start: "not a number" yields nullopt, as a missing key
        // does, while "-5" parses and reaches the caller as a negative number.
        if (!t || std::from_chars(t->data(), t->data() + t->size(), n).ec != std::errc()) {
            return std::nullopt;
        }
        return n;
    }
    void setText(const std::string& key, const std::string& value) override { values[key] = value; }
    void setBoolean(const std::string&, bool) override {}
    void setInteger(const std::string& key, int64_t value) override { values[key] = std::to_string(value); }
};

// The id is fixed because the stored keys below, such as "gain.rtl_0.tuner", contain it; changing
// it here would make those entries go unread.
v1::DeviceDescriptor device(std::vector<uint64_t> rates, std::vector<std::string> elements = {}) {
    v1::DeviceDescriptor d;
    d.set_device_id("rtl_0");
    for (uint64_t r : rates) {
        d.add_sample_rates(r);
    }
    for (const std::string& e : elements) {
        auto* g = d.add_gain_elements();
        g->set_name(e);
        g->set_min_db(0);
        g->set_max_db(49.6);
        g->set_step_db(0.1);
        g->set_supports_auto(true);
    }
    return d;
}

TEST(AppPreferencesTest, SampleRateNearestTheStoredOne) {
    const std::vector<uint64_t> offered = {1'024'000, 2'048'000, 3'200'000};
    struct Case {
        std::optional<std::string> stored;
        std::vector<uint64_t> rates;
        uint64_t expected;
    } cases[] = {
        {"2000000", offered, 2'048'000},
        {std::nullopt, offered, 2'048'000}, // 2,400,000 when nothing is stored
        {"0", offered, 2'048'000},
        {"-5", offered, 2'048'000},
        {"3000000", offered, 3'200'000},
        {"1536000", offered, 1'024'000}, // equally near: the first listed
        {"2048000", {}, 2'048'000},      // no list: what was asked
        {std::nullopt, {}, 2'400'000},
        {"250000", {2'048'000}, 2'048'000}, // one rate: that one
        {"not a number", offered, 2'048'000},
    };
    for (const Case& c : cases) {
        MapPreferences p;
        if (c.stored) {
            p.values["sampleRate"] = *c.stored;
        }
        // For 2,000,000 the distances are 976,000, 48,000 and 1,200,000, so 2,048,000 wins. Zero
        // and negative values count as nothing stored: the rate nearest to them would be
        // 1,024,000, yet 2,048,000 is expected, the one nearest to the default.
        EXPECT_EQ(AppPreferences::preferredSampleRate(p, device(c.rates)), c.expected)
            << c.stored.value_or("none");
    }
}

// to_chars writes the shortest text that reads back to the same double and ignores the locale, so
// 28.0 becomes "28". An automatic write shows no level, so its db value goes unchecked.
std::vector<std::string> words(const std::vector<v1::GainWrite>& writes) {
    std::vector<std::string> out;
    for (const auto& w : writes) {
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, w.db()).ptr;
        out.push_back(w.element() + "=" + (w.auto_() ? std::string("auto") : std::string(buf, end)));
    }
    return out;
}

TEST(AppPreferencesTest, RememberedGainsPerElement) {
    struct Case {
        std::vector<std::string> elements;
        std::map<std::string, std::string> stored;
        std::vector<std::string> expected;
    } cases[] = {
        {{"tuner"}, {}, {"tuner=28"}},
        {{"tuner"}, {{"gain", "12.5"}}, {"tuner=12.5"}},
        {{"tuner"}, {{"gain", "12.5"}, {"gain.rtl_0.tuner", "auto"}}, {"tuner=auto"}},
        {{"lna", "vga"}, {}, {}},
        // The older key serves a lone element only.
        {{"lna", "vga"}, {{"gain", "12.5"}, {"gain.rtl_0.vga", "20"}}, {"vga=20"}},
        {{"tuner"}, {{"gain.rtl_0.tuner", "loud"}}, {"tuner=28"}},
    };
    for (const Case& c : cases) {
        MapPreferences p;
        p.values = c.stored;
        // An element's own key wins over "gain". A lone element with no usable entry gets 28, also
        // when its text is unreadable; with several elements, those without their own key get no
        // write at all.
        EXPECT_EQ(words(AppPreferences::preferredGains(p, device({}, c.elements))), c.expected);
    }
    EXPECT_EQ(GainPreferences::storageKey("rtl_0", "tuner"), "gain.rtl_0.tuner");
}

} // namespace
} // namespace corvane::app
