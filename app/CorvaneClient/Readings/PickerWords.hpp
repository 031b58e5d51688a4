#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <string>
#include <vector>

namespace corvane::app {

// The band-plan picker's texts and row identifiers.
struct PickerWords {
    static std::string placeholder(const Band& band);
    static std::string noMatch(const std::string& query);
    // 146.5200: the tens and units of hertz are not shown.
    static std::string frequency(const PlanChannel& channel);
    static std::string tooltip(const PlanChannel& channel);
    // "planpicker.row." and the slug of each row's id, numbered where two would meet.
    static std::vector<std::string> rowIDs(const std::vector<PlanChannel>& rows);
};

} // namespace corvane::app
