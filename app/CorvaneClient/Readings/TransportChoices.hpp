#pragma once

#include <corvane/v1/control.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

namespace v1 = corvane::v1;

// What the mode and width pop-ups offer and show for the held channel (NFM 12.5 kHz without one).
struct TransportChoices {
    // AM, NFM, WFM, USB, LSB, CW: raw IQ is never offered.
    static const std::vector<v1::DemodMode>& modes();
    static int mode(const std::optional<v1::Channel>& channel);
    static uint32_t width(const std::optional<v1::Channel>& channel);
    // The mode's widths with the current one in its sorted place, ascending.
    static std::vector<uint32_t> widths(int mode, uint32_t current);
};

// A pop-up's last pick, shown until the session's value or the held channel changes, or for at most
// pickHold: a pick the channel refused is not shown for ever.
template <class T> class PendingPick {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds pickHold{3};

    void pick(T value, Clock::time_point now) {
        value_ = std::move(value);
        at_ = now;
    }
    // The session's value as it reads now; a change since the last look drops the pick.
    void observe(const T& current, const std::string& channelID) {
        if (seen_ && (!(seen_->first == current) || seen_->second != channelID)) {
            value_.reset();
        }
        seen_ = std::make_pair(current, channelID);
    }
    const T& shown(const T& current, Clock::time_point now) const {
        return value_ && now - at_ < pickHold ? *value_ : current;
    }
    bool pending(Clock::time_point now) const { return value_ && now - at_ < pickHold; }

private:
    std::optional<T> value_;
    Clock::time_point at_{};
    std::optional<std::pair<T, std::string>> seen_;
};

} // namespace corvane::app
