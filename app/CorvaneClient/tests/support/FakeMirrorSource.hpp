#pragma once

#include "CorvaneClient/Link/MirrorSource.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace corvane::app::testing {

// The mirror's source in process: each state() takes the next scripted answer (none left: the
// daemon is unreachable), each events() the next scripted stream.
class FakeMirrorSource : public MirrorSource {
public:
    enum class End { open, normal, error };
    struct Stream {
        std::vector<corvane::v1::Event> events;
        End end = End::open;
    };

    void answerState(corvane::v1::GetStateResponse response);
    void failState(CorvaneError error);
    void script(Stream stream);

    corvane::v1::GetStateResponse state(std::stop_token stop) override;
    std::unique_ptr<ClientStream<corvane::v1::Event>> events(std::uint64_t sinceSeq) override;

    int stateCalls() const;
    std::vector<std::uint64_t> sinceSeqs() const;
    // The buffer of the newest open stream, to feed it more or end it; null before any.
    std::shared_ptr<StreamBuffer<corvane::v1::Event>> lastStream() const;

    static CorvaneError unreachable();

private:
    mutable std::mutex mu_;
    std::deque<std::variant<corvane::v1::GetStateResponse, CorvaneError>> answers_;
    std::deque<Stream> streams_;
    int stateCalls_ = 0;
    std::vector<std::uint64_t> since_;
    std::shared_ptr<StreamBuffer<corvane::v1::Event>> last_;
};

} // namespace corvane::app::testing
