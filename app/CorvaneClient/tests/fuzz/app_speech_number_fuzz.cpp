// A speech record's field as a number: the transcriber, or anything in its place, writes confidences
// as text. Read as the C locale would, whatever the user's locale, or not at all.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Recordings/SpeechRecords.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = corvane::app::SpeechRecords::number(text);
    if (value) {
        // Something was read, and nothing before it: no blank, no control character, not empty.
        FUZZ_CHECK(!text.empty());
        const auto first = static_cast<unsigned char>(text.front());
        FUZZ_CHECK(first > ' ' && first != 0x7f);
        // A sign read alone flips the value exactly.
        if (text.front() == '-' && !std::isnan(*value)) {
            const auto positive = corvane::app::SpeechRecords::number(text.substr(1));
            FUZZ_CHECK(positive && *positive == -*value);
        }
    }
    corvane::v1::FieldValue field;
    field.set_text(std::string(text));
    const auto viaField = corvane::app::SpeechRecords::number(&field);
    FUZZ_CHECK(viaField.has_value() == value.has_value());
    return 0;
}
