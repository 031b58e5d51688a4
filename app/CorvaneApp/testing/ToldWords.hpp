#pragma once

#include "AccessibilityAudit.hpp"

#include <string>
#include <vector>

namespace corvane::app::testing {

// The words of each notification as it showed, read at that moment as a screen reader reads them:
// what `announce` told while it lives.
class ToldWords {
public:
    bool listening() const { return heard_.listening(); }
    // What was told since the last take, and forgets it.
    std::vector<std::string> take() {
        std::vector<std::string> all = heard_.told();
        std::vector<std::string> since(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
        taken_ = all.size();
        return since;
    }

private:
    HeardEvents heard_;
    std::size_t taken_ = 0;
};

} // namespace corvane::app::testing
