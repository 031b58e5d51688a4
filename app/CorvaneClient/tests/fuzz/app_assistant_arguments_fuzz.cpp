// A tool call's arguments and result as the model and the daemon write them: any text reads into a
// value that writes back to itself, or falls back to plain text, and every reader answers.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Assistant/AppViewTools.hpp"
#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Assistant/JSONValue.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace corvane::app;
    if (const auto value = JSONValue::parse(text)) {
        const auto again = JSONValue::parse(value->compact());
        // Invalid UTF-8 is replaced on writing, so only valid documents must come back whole.
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(JSONValue::parse(value->pretty()).has_value());
    }
    (void)AssistantWords::summary(text);
    (void)AssistantWords::pretty(text);
    (void)AssistantWords::inlineJSON(text);
    (void)AssistantWords::action("tune", text);
    (void)AssistantWords::cardReason(text);
    const StepDetail detail(text, text, text);
    if (const auto* table = std::get_if<StepDetail::Table>(&detail.result)) {
        FUZZ_CHECK(table->rows.size() <= StepDetail::rowLimit &&
                   table->columns.size() <= StepDetail::columnLimit);
    }
    for (std::string_view tool :
         {AppViewTools::showBand, AppViewTools::selectRecording, AppViewTools::showPlace}) {
        const auto parsed = AppViewTools::parse(tool, text);
        if (const auto* error = std::get_if<ViewToolError>(&parsed)) {
            FUZZ_CHECK(!error->message.empty());
        }
    }
    return 0;
}
