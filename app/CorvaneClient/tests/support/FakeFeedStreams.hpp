#pragma once

#include "CorvaneClient/Link/FeedStreams.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

// Streams the test feeds by hand. Every open is recorded with what it asked for; its buffer stays
// reachable so the test pushes rows or messages and ends it. Opens may be held until released, or
// refused.
class FakeFeedStreams : public FeedStreams {
public:
    enum class Kind { captureFft, channelFft, telemetry };
    struct Open {
        Kind kind = Kind::captureFft;
        std::string source; // capture or channel id
        std::uint32_t bins = 0;
        double rowsPerSecond = 0;
        corvane::v1::FftBinFormat format = corvane::v1::FFT_BIN_FORMAT_UNSPECIFIED;
        corvane::v1::FftAccumulation accumulation = corvane::v1::FFT_ACCUMULATION_UNSPECIFIED;
        corvane::v1::AudioTap tap = corvane::v1::TAP_AUDIO;
        corvane::v1::DeliveryPolicy policy = corvane::v1::DELIVERY_POLICY_UNSPECIFIED;
        std::size_t buffer = 0;
        // What ends an FFT open still waiting for the daemon.
        std::stop_token stop;
        corvane::v1::TelemetrySubscription subscription;
        std::shared_ptr<StreamBuffer<FFTRow>> rows;
        std::shared_ptr<StreamBuffer<corvane::v1::TelemetryMsg>> messages;
    };

    // The descriptor's centre and span (the FFT parameters echo the request).
    std::uint64_t centerHz = 446'000'000;
    std::uint64_t spanHz = 2'400'000;

    DaemonConnection::FftFeed captureFft(DaemonConnection& connection, const std::string& captureId,
                                         std::uint32_t bins, double rowsPerSecond,
                                         corvane::v1::FftBinFormat format,
                                         corvane::v1::FftAccumulation accumulation,
                                         corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                         std::stop_token stop) override;
    DaemonConnection::FftFeed channelFft(DaemonConnection& connection, const std::string& channelId,
                                         corvane::v1::AudioTap tap, std::uint32_t bins, double rowsPerSecond,
                                         corvane::v1::FftBinFormat format, corvane::v1::DeliveryPolicy policy,
                                         std::size_t buffer, std::stop_token stop) override;
    std::unique_ptr<ClientStream<corvane::v1::TelemetryMsg>>
    telemetry(DaemonConnection& connection, const corvane::v1::TelemetrySubscription& subscription,
              std::size_t buffer) override;

    // Opens from now on wait for release() (or answer at once after it).
    void hold();
    void release();
    // The next open throws this.
    void refuseNext(CorvaneError error);

    std::vector<Open> opens() const;
    std::size_t count(Kind kind) const;
    // The newest open of a kind; aborts the test's expectations when there is none.
    Open last(Kind kind) const;

private:
    void record(Open open);
    void waitAndMaybeRefuse();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool held_ = false;
    std::optional<CorvaneError> refusal_;
    std::vector<Open> opens_;
};

// A connection for follow() to be given; it never reaches a daemon.
std::shared_ptr<DaemonConnection> unreachedConnection();

} // namespace corvane::app::testing
