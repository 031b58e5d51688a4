#pragma once

#include "Library/SavePanel.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

// Saves where the test says, or cancels; every ask is kept.
class FakeSavePanel : public SavePanel {
public:
    std::optional<std::string> answer; // none: the user cancels
    std::vector<Ask> asks;
    void ask(QWidget*, const Ask& a, std::function<void(std::string)> chosen) override {
        asks.push_back(a);
        if (answer) {
            chosen(*answer);
        }
    }
};

} // namespace corvane::app::testing
