/*
 * Turns gain text into protobuf writes in the order the parser returns the settings. A write names
 * its element and carries either auto or a dB value, and a parse error is dropped, not reported.
 */
#include "internal/cli/shell/tuning/GainWrites.hpp"

#include "pkg/units/Levels.hpp"

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

std::vector<v1::GainWrite> gainWrites(const std::string& gain) {
    std::vector<v1::GainWrite> out;
    if (gain.empty()) {
        return out;
    }
    auto settings = units::ParseGains(gain);
    if (!settings.ok()) {
        return out;
    }
    for (const auto& s : *settings) {
        v1::GainWrite w;
        w.set_element(s.Element);
        if (s.Auto) {
            w.set_auto_(true);
        } else {
            w.set_db(s.DB);
        }
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace corvane::tools::cli
