/*
 * Puts a capture's gain states into short words for display. stageGainWords looks up the element
 * behind a state by name and hands the pair to stageLevel, which chooses between auto, on/off and
 * a decibel figure. A state whose element is not found still gets words: it reads as decibels
 * unless it is on auto.
 */
#include "internal/cli/shell/tuning/GainWords.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

bool isSwitchStage(const v1::GainElement& element) {
    return element.valid_db_size() == 2 && element.step_db() == 0;
}

std::string shortDecibels(double db) {
    // The limit keeps db * 10 well inside the range of long long for the rounding below.
    if (!std::isfinite(db) || std::fabs(db) > 1e15) {
        return FormatG(db);
    }
    const long long tenths = std::llround(db * 10);
    const long long whole = tenths / 10;
    const long long frac = std::llabs(tenths % 10);
    // Integer division loses the sign of a small negative: -0.4 gives -4 tenths and whole 0, so
    // the minus is added here.
    std::string out = (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
    if (frac != 0) {
        out += "." + std::to_string(frac);
    }
    return out;
}

std::string stageLevel(const v1::GainState& state, const v1::GainElement* element) {
    if (state.auto_()) {
        return "auto";
    }
    if (element != nullptr && isSwitchStage(*element)) {
        // The two values may be listed in either order, so the lower one counts as off.
        const double off = std::min(element->valid_db(0), element->valid_db(1));
        return state.db() > off ? "on" : "off";
    }
    return shortDecibels(state.db()) + " dB";
}

const v1::GainElement* gainElement(const GainElements& elements, std::string_view name) {
    const std::string want = LowerASCII(name);
    for (const auto& e : elements) {
        if (LowerASCII(e.name()) == want) {
            return &e;
        }
    }
    return nullptr;
}

std::string stageGainWords(const GainStates& gains, const GainElements& elements) {
    if (gains.empty()) {
        return "no gain control";
    }
    if (gains.size() == 1) {
        return "gain " + stageLevel(gains[0], gainElement(elements, gains[0].element()));
    }
    std::string out = "gain ";
    for (int i = 0; i < gains.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += gains[i].element() + " " + stageLevel(gains[i], gainElement(elements, gains[i].element()));
    }
    return out;
}

} // namespace corvane::tools::cli
