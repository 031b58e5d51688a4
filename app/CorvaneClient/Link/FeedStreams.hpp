/*
 * Puts an interface between the live feeds and the daemon connection, with one implementation that
 * forwards each call to it. The connection is an argument of each call and the implementation
 * keeps no state, so one object can serve several connections. What comes back is whatever the
 * connection returns, with nothing buffered or altered here.
 */
#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"

#include <corvane/v1/bulk.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace corvane::app {

// The streams the live feeds open, so a test can hand them rows of its own. Each call blocks until
// the daemon answers or the stop is asked, and throws CorvaneError when it refuses.
class FeedStreams {
public:
    virtual ~FeedStreams() = default;

    // The stop token goes along with the request, so a caller can give up while the call is still
    // waiting for the daemon.
    virtual DaemonConnection::FftFeed captureFft(DaemonConnection& connection, const std::string& captureId,
                                                 std::uint32_t bins, double rowsPerSecond,
                                                 corvane::v1::FftBinFormat format,
                                                 corvane::v1::FftAccumulation accumulation,
                                                 corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                                 std::stop_token stop) = 0;
    // Takes a tap where captureFft() takes an accumulation; both return the same feed type, so a
    // reader can treat the rows alike.
    virtual DaemonConnection::FftFeed channelFft(DaemonConnection& connection, const std::string& channelId,
                                                 corvane::v1::AudioTap tap, std::uint32_t bins,
                                                 double rowsPerSecond, corvane::v1::FftBinFormat format,
                                                 corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                                 std::stop_token stop) = 0;
    // The caller owns the returned stream. Unlike the two FFT calls, this one takes no stop token.
    virtual std::unique_ptr<ClientStream<corvane::v1::TelemetryMsg>>
    telemetry(DaemonConnection& connection, const corvane::v1::TelemetrySubscription& subscription,
              std::size_t buffer) = 0;
};

// The daemon's own streams.
class DaemonFeedStreams final : public FeedStreams {
public:
    DaemonConnection::FftFeed captureFft(DaemonConnection& connection, const std::string& captureId,
                                         std::uint32_t bins, double rowsPerSecond,
                                         corvane::v1::FftBinFormat format,
                                         corvane::v1::FftAccumulation accumulation,
                                         corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                         std::stop_token stop) override {
        // Both FFT calls pass a string and eight arguments to an overload named fft; the types and
        // order of the arguments pick the right one. Here the bin count comes straight after the
        // identifier.
        return connection.fft(captureId, bins, rowsPerSecond, format, accumulation, policy, buffer,
                              std::move(stop));
    }
    DaemonConnection::FftFeed channelFft(DaemonConnection& connection, const std::string& channelId,
                                         corvane::v1::AudioTap tap, std::uint32_t bins, double rowsPerSecond,
                                         corvane::v1::FftBinFormat format, corvane::v1::DeliveryPolicy policy,
                                         std::size_t buffer, std::stop_token stop) override {
        // The tap in second place selects the channel overload, so it has to stay ahead of the bin
        // count.
        return connection.fft(channelId, tap, bins, rowsPerSecond, format, policy, buffer, std::move(stop));
    }
    std::unique_ptr<ClientStream<corvane::v1::TelemetryMsg>>
    telemetry(DaemonConnection& connection, const corvane::v1::TelemetrySubscription& subscription,
              std::size_t buffer) override {
        return connection.telemetry(subscription, buffer);
    }
};

} // namespace corvane::app
