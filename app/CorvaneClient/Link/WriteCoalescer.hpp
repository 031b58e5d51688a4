#pragma once

#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/PendingWrites.hpp"
#include "common/ThreadStart.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane::app {

class DaemonConnection;

// Every parameter change goes through here: the newest value per target and parameter is sent once
// per tick over one long-lived WriteParams call. set() never waits.
class WriteCoalescer {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one write on the open call; false when the call broke.
    using Send = std::function<bool(const corvane::v1::ParamWrite&)>;
    // Gives the producer a send, closes the request stream when it returns, and answers the
    // call's summary or throws its CorvaneError. A stop request cancels the call.
    using Stream = std::function<corvane::v1::WriteSummary(const std::function<void(const Send&)>& producer,
                                                           std::stop_token stop)>;
    // The tick's sleep: false when stopped before the time.
    using Wait = std::function<bool(Clock::time_point until, std::stop_token stop)>;

    // The WriteParams call of the connection's control stub.
    static Stream connectionStream(std::shared_ptr<DaemonConnection> connection);

    static std::shared_ptr<WriteCoalescer> make(Clock::duration tick, Stream stream, Wait wait = {});
    WriteCoalescer(Clock::duration tick, Stream stream, Wait wait);
    // Ends the open call after a last batch, waiting a bounded time.
    ~WriteCoalescer();
    WriteCoalescer(const WriteCoalescer&) = delete;
    WriteCoalescer& operator=(const WriteCoalescer&) = delete;

    // Queues the param (its tag and target are set here) and returns its tag.
    std::uint64_t set(const corvane::v1::ParamWrite& param, const std::string& target);
    std::uint64_t centerHz(std::uint64_t hz, const std::string& capture);
    std::uint64_t offsetHz(std::int64_t hz, const std::string& channel);
    std::uint64_t bandwidthHz(std::uint32_t hz, const std::string& channel);
    std::uint64_t mode(corvane::v1::DemodMode mode, const std::string& channel);
    std::uint64_t squelchDb(double db, const std::string& channel);
    std::uint64_t squelchAutoDb(double db, const std::string& channel);
    std::uint64_t volume(double volume, const std::string& sink);
    std::uint64_t gain(const corvane::v1::GainWrite& gain, const std::string& capture);

    // Sends what is pending as a last batch, closes the call and waits for the writer at most the
    // limit; true when it finished in time.
    bool stop(Clock::duration limit = std::chrono::seconds(2));

    std::optional<corvane::v1::WriteSummary> lastSummary() const;
    std::optional<CorvaneError> lastError() const;
    std::size_t pendingCount() const;

    // Writers start through this from now on (tests refuse them).
    void startThreadsWith(ThreadStart start);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace corvane::app
