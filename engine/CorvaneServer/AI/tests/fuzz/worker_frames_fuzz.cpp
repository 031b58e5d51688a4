// A worker's standard output: any bytes give whole messages or an end, never a crash or a hang, and
// every turn folds into a conversation whose pending action names a waiting call.

#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "CorvaneServer/AI/AssistantWorker.hpp"
#include "CorvaneServer/AI/Turns.hpp"
#include "wire/DelimitedReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    google::protobuf::io::ArrayInputStream input(data, static_cast<int>(size), 7);
    corvane::wire::DelimitedReader reader(input, corvane::server::AssistantWorker::kMaxFrameBytes);
    corvane::v1::Conversation conversation;
    std::size_t count = 0;
    corvane::server::readWorkerMessages(reader, [&](corvane::v1::WorkerMessage message) {
        ++count;
        FUZZ_CHECK(count <= size);
        if (!message.has_turn())
            return;
        corvane::server::fold(conversation, corvane::server::redacted(message.turn(), "sk-key"), 1);
        if (conversation.state() == corvane::v1::CONVERSATION_WAITING)
            FUZZ_CHECK(conversation.has_pending());
    });
    return 0;
}
