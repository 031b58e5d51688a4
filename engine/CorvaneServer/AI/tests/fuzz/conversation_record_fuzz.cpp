// A stored conversation record: any text is a conversation named by its directory or none, and what
// loads closes any interrupted turn and still encodes.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/util/json_util.h>

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/Turns.hpp"

using corvane::server::ConversationStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(corvane::fuzz::asText(data, size));
    auto conversation = ConversationStore::parseRecord(text, "conv_fuzz");
    if (!conversation)
        return 0;
    FUZZ_CHECK(conversation->conversation_id() == "conv_fuzz");
    corvane::server::closeAfterRestart(*conversation, 1);
    FUZZ_CHECK(conversation->state() == corvane::v1::CONVERSATION_IDLE);
    FUZZ_CHECK(conversation->turns_size() > 0 && conversation->turns().rbegin()->done());
    std::string encoded;
    FUZZ_CHECK(google::protobuf::util::MessageToJsonString(*conversation, &encoded).ok());
    return 0;
}
