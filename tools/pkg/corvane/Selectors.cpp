/*
 * Turns what a user typed into one device, capture, channel or job. Each resolver lists its
 * objects' ids and passes them to resolveIndex, which tries an exact id, an id prefix, a row
 * number and, where a coverage test is given, a frequency. The answer is a copy of the object or a
 * SelectorError listing candidates. The helpers at the end compute channel frequencies and
 * coverage from the captures in the same state.
 */
#include "pkg/corvane/Selectors.hpp"

#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string>

namespace corvane::tools {

namespace {

// from_chars takes no leading plus, so it is removed here, and "+-3" is refused because the rest
// would otherwise parse as -3. Trailing text such as "12abc" gives none. Zero and negative numbers
// are returned and left to the caller's range check.
std::optional<long long> rowNumber(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') {
            return std::nullopt;
        }
    }
    long long n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return n;
}

// The index of the one object the selector names, or the SelectorError that says why there is none.
Result<size_t> resolveIndex(const std::string& kind, std::string_view selector,
                            const std::vector<std::string>& ids,
                            const std::function<bool(size_t, uint64_t)>& covers) {
    const std::string_view s = TrimSpace(selector);
    // The not-found error offers all ids as candidates, while the ambiguous one below lists only
    // those that matched.
    SelectorError failure{kind, std::string(selector), false, ids, {}};
    if (s.empty()) {
        return Error::selector(failure);
    }
    // Exact ids go before prefixes, or "ch1" could never be chosen while "ch10" exists.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == s) {
            return i;
        }
    }
    std::vector<size_t> matches;
    for (size_t i = 0; i < ids.size(); ++i) {
        // For an id shorter than the selector, substr returns the whole id, which then compares
        // unequal.
        if (std::string_view(ids[i]).substr(0, s.size()) == s) {
            matches.push_back(i);
        }
    }
    auto ambiguous = [&](const std::vector<size_t>& which) {
        SelectorError e{kind, std::string(selector), true, {}, {}};
        for (size_t i : which) {
            e.candidates.push_back(ids[i]);
        }
        return Error::selector(std::move(e));
    };
    if (matches.size() == 1) {
        return matches.front();
    }
    if (matches.size() > 1) {
        return ambiguous(matches);
    }
    // Comes after the prefixes, so with an id starting with "2" the selector "2" means that id and
    // not the second row. Rows count from 1: row 3 is index 2.
    if (const auto n = rowNumber(s); n && *n >= 1 && static_cast<unsigned long long>(*n) <= ids.size()) {
        return static_cast<size_t>(*n - 1);
    }
    // Jobs pass no coverage test, so for them a frequency is never tried. A number beyond the last
    // row can still reach this step.
    if (covers) {
        if (const auto hz = units::ParseFrequency(s); hz.ok()) {
            matches.clear();
            for (size_t i = 0; i < ids.size(); ++i) {
                if (covers(i, *hz)) {
                    matches.push_back(i);
                }
            }
            if (matches.size() == 1) {
                return matches.front();
            }
            if (matches.size() > 1) {
                return ambiguous(matches);
            }
        }
    }
    return Error::selector(failure);
}

template <class Items, class Id> std::vector<std::string> idsOf(const Items& items, Id id) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(id(item));
    }
    return out;
}

std::string channelRow(const v1::GetStateResponse& state, size_t row, const v1::Channel& channel) {
    const auto hz = ChannelFrequency(state, channel);
    std::string mode = ModeName(channel.mode());
    // Goes through unsigned char because toupper is undefined for negative char values.
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::to_string(row) + "  " + channel.channel_id() + "  " +
           (hz ? units::FormatFrequency(*hz) : std::string("frequency unknown")) + " " + mode;
}

} // namespace

Result<v1::DeviceDescriptor> ResolveDevice(const v1::GetStateResponse& state, std::string_view selector) {
    const auto& devices = state.devices();
    auto r = resolveIndex("device", selector, idsOf(devices, [](const auto& d) { return d.device_id(); }),
                          [&](size_t i, uint64_t hz) {
                              return units::InRanges(hz, devices[static_cast<int>(i)].tuning_ranges());
                          });
    if (!r.ok()) {
        return r.error();
    }
    return devices[static_cast<int>(*r)];
}

Result<v1::Capture> ResolveCapture(const v1::GetStateResponse& state, std::string_view selector) {
    const auto& captures = state.captures();
    auto r =
        resolveIndex("capture", selector, idsOf(captures, [](const auto& c) { return c.capture_id(); }),
                     [&](size_t i, uint64_t hz) { return CaptureCovers(captures[static_cast<int>(i)], hz); });
    if (!r.ok()) {
        return r.error();
    }
    return captures[static_cast<int>(*r)];
}

Result<v1::Channel> ResolveChannel(const v1::GetStateResponse& state, std::string_view selector) {
    const auto& channels = state.channels();
    auto r = resolveIndex(
        "channel", selector, idsOf(channels, [](const auto& c) { return c.channel_id(); }),
        [&](size_t i, uint64_t hz) { return ChannelCovers(state, channels[static_cast<int>(i)], hz); });
    if (r.ok()) {
        return channels[static_cast<int>(*r)];
    }
    const SelectorError* failure = r.error().find<SelectorError>();
    if (failure == nullptr) {
        return r.error();
    }
    // The error found is const, so a copy gets the rows. They follow the order of the candidates
    // and carry the same numbers that the selector accepts.
    SelectorError withRows = *failure;
    for (const auto& id : withRows.candidates) {
        for (int i = 0; i < channels.size(); ++i) {
            if (channels[i].channel_id() == id) {
                withRows.rows.push_back(channelRow(state, static_cast<size_t>(i) + 1, channels[i]));
            }
        }
    }
    return Error::selector(std::move(withRows));
}

Result<v1::Job> ResolveJob(const std::vector<v1::Job>& jobs, std::string_view selector) {
    auto r = resolveIndex("job", selector, idsOf(jobs, [](const auto& j) { return j.job_id(); }), nullptr);
    if (!r.ok()) {
        return r.error();
    }
    return jobs[*r];
}

std::optional<uint64_t> ChannelFrequency(const v1::GetStateResponse& state, const v1::Channel& channel) {
    for (const auto& c : state.captures()) {
        if (c.capture_id() == channel.capture_id()) {
            // An unsigned centre plus a signed offset may not fit in 64 bits, so the sum is formed
            // in 128 and checked. A centre of 100000000 with offset -12500 gives 99987500; a sum
            // below 0 gives none.
            const __int128 sum = static_cast<__int128>(c.center_hz()) + channel.offset_hz();
            if (sum < 0 || sum > static_cast<__int128>(UINT64_MAX)) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(sum);
        }
    }
    return std::nullopt;
}

bool ChannelCovers(const v1::GetStateResponse& state, const v1::Channel& channel, uint64_t hz) {
    const auto f = ChannelFrequency(state, channel);
    if (!f) {
        return false;
    }
    const uint64_t half = channel.bandwidth_hz() / 2;
    const uint64_t low = *f > half ? *f - half : 0;
    // Compares distances from the lower edge, because f + half could wrap near the top of the
    // range. At 100000000 with a bandwidth of 12500, 99993750 to 100006250 is covered, both edges
    // included. If the lower edge is held at 0, the upper one stays at f + half.
    return low <= hz && hz - low <= (*f - low) + half;
}

// Same test as ChannelCovers, with the sample rate as the width: a rate of 2400000 around
// 100000000 covers 98800000 to 101200000.
bool CaptureCovers(const v1::Capture& capture, uint64_t hz) {
    const uint64_t half = capture.sample_rate() / 2;
    const uint64_t centre = capture.center_hz();
    const uint64_t low = centre > half ? centre - half : 0;
    return low <= hz && hz - low <= (centre - low) + half;
}

// An empty device id matches the first capture of any device. The pointer refers into the state
// and must not outlive it.
const v1::Capture* FindCapture(const v1::GetStateResponse* state, std::string_view deviceID) {
    if (state == nullptr) {
        return nullptr;
    }
    for (const auto& c : state->captures()) {
        if (deviceID.empty() || c.device_id() == deviceID) {
            return &c;
        }
    }
    return nullptr;
}

// Gives 0 when the state does not hold the channel's capture, so callers must test before
// dividing.
uint64_t ChannelCaptureRate(const v1::GetStateResponse& state, const v1::Channel& channel) {
    for (const auto& c : state.captures()) {
        if (c.capture_id() == channel.capture_id()) {
            return c.sample_rate();
        }
    }
    return 0;
}

} // namespace corvane::tools
