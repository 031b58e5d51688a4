#include "Feeds/LiveFeeds.hpp"

namespace corvane::app {

void SpectrumFeed::follow(const std::optional<corvane::v1::Capture>& capture,
                          const std::shared_ptr<DaemonConnection>& connection) {
    Target t{capture ? std::optional(capture->capture_id()) : std::nullopt, connection != nullptr};
    subscribedCapture = connection ? t.captureID : std::nullopt;
    follows.push_back(std::move(t));
}

void ChannelTelemetryFeed::follow(const Target& target) {
    follows.push_back(target);
}

void CaptureLevelFeed::follow(const std::optional<std::string>& captureID,
                              const std::shared_ptr<DaemonConnection>& connection) {
    capture = connection ? captureID : std::nullopt;
    follows.push_back(captureID);
}

void AudioLevelsFeed::follow(const std::optional<corvane::v1::Channel>& channel, uint64_t captureRate,
                             bool shown, const std::shared_ptr<DaemonConnection>& connection) {
    follows.push_back({channel ? std::optional(channel->channel_id()) : std::nullopt, captureRate, shown,
                       connection != nullptr});
}

} // namespace corvane::app
