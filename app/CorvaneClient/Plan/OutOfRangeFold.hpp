#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <corvane/v1/common.pb.h>
#include <google/protobuf/repeated_field.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The sidebar rows the radio cannot tune at all, folded into one line with its caption.
struct OutOfRangeFold {
    std::vector<Band> bands; // in sidebar order
    std::string words;       // "2 bands out of range"
    std::string side;        // "below what this radio tunes", "above …" or "outside …"

    // None without ranges or when every row is reached by one.
    static std::optional<OutOfRangeFold>
    make(const std::vector<Band>& rows, const google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>& ranges);

    friend bool operator==(const OutOfRangeFold&, const OutOfRangeFold&) = default;
};

} // namespace corvane::app
