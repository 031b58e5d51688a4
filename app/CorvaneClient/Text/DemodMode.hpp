#pragma once

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

namespace v1 = corvane::v1;

// The app's one set of mode names and bandwidth tables. A mode is the wire enum, which may hold a
// number the schema does not name.
struct DemodMode {
    // The text upper-cased (Unicode) compared exactly with AM, NFM, WFM, USB, LSB, CW and RAW_IQ.
    static std::optional<v1::DemodMode> named(std::string_view text);
    // For people: "AM", …, "raw IQ"; "unspecified" for 0 and unnamed numbers.
    static std::string word(int mode);
    // As the bookmark file stores it: the schema's name, "DEMOD_MODE_UNSPECIFIED" for 0 and unnamed
    // numbers.
    static std::string wireName(int mode);
    static uint32_t defaultBandwidthHz(int mode);
    // What the bandwidth menus offer, first the default.
    static std::vector<uint32_t> offeredBandwidthsHz(int mode);
};

} // namespace corvane::app
