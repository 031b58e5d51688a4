// The filter texts people type for records, watch and track (a place, a distance, a field test, a
// county, a notifier) and the compaction of a recording's manifest: any text is read or refused
// in words, and compaction of valid JSON stays the same JSON.

#include "FuzzCheck.hpp"

#include "internal/cli/shell/Places.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/work/WatchFilter.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvane::tools::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto p = parseLatLon(text); p.ok()) {
        FUZZ_CHECK(std::fabs(p->latitude()) <= 90 && std::fabs(p->longitude()) <= 180);
    }
    if (auto d = parseDistance(text); d.ok()) {
        FUZZ_CHECK(*d > 0 && std::isfinite(*d));
    }
    if (auto w = parseWhere(text); w.ok()) {
        FUZZ_CHECK(!w->clause.field().field().empty() && w->clause.field().values_size() == 1);
    } else {
        FUZZ_CHECK(w.error().message().rfind("--where ", 0) == 0);
    }
    if (auto c = countyFIPS(text); c.ok()) {
        FUZZ_CHECK(c->size() == 5);
    }
    if (auto n = parseNotify(text); n.ok() && !n->webhook().empty()) {
        // The URL as typed; its scheme counts in any case, as the daemon's URL parser reads it.
        FUZZ_CHECK(text.rfind("webhook:", 0) == 0 && n->webhook() == text.substr(8));
        const std::string lead = corvane::tools::LowerASCII(std::string_view(n->webhook()).substr(0, 8));
        FUZZ_CHECK(lead.rfind("http://", 0) == 0 || lead.rfind("https://", 0) == 0);
    }
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) {
        const auto again = nlohmann::json::parse(compactJSON(text), nullptr, false);
        FUZZ_CHECK(!again.is_discarded() && again == parsed);
    }
    return 0;
}
