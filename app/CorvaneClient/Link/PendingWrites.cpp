/*
 * Collects parameter writes between sends, keeping the latest for each key. set fills a map of
 * writes and a list of keys, drain empties both into a batch, and restore puts back what was not
 * sent. Each key in the map stands in the list exactly once, because both are extended together
 * and only on a real insert.
 */
#include "CorvaneClient/Link/PendingWrites.hpp"

#include "wire/ParamKey.hpp"

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;

ParamKind paramKind(const v1::ParamWrite& w) {
    // The daemon's rule of which writes replace each other, named in the app's words.
    switch (wire::paramKey(w)) {
    case v1::ParamWrite::kCenterHz:
        return ParamKind::centerHz;
    case v1::ParamWrite::kCaptureSampleRate:
        return ParamKind::captureSampleRate;
    case v1::ParamWrite::kOffsetHz:
        return ParamKind::offsetHz;
    case v1::ParamWrite::kBandwidthHz:
        return ParamKind::bandwidthHz;
    case v1::ParamWrite::kMode:
        return ParamKind::mode;
    case v1::ParamWrite::kGain:
        return ParamKind::gain;
    case v1::ParamWrite::kSinkVolume:
        return ParamKind::sinkVolume;
    // Any key not named above lands here too, so a new parameter needs its own case or it would
    // displace a waiting squelch write.
    case v1::ParamWrite::kSquelchDb:
    default:
        return ParamKind::squelchDb;
    }
}

PendingWrites::Key PendingWrites::keyOf(const v1::ParamWrite& w) {
    const wire::ParamKeyView key = wire::paramKeyOf(w);
    return Key{std::string(key.target), paramKind(w), std::string(key.element)};
}

std::uint64_t PendingWrites::set(const v1::ParamWrite& param, const std::string& target) {
    v1::ParamWrite w = param;
    const std::uint64_t tag = nextTag_++;
    w.set_tag(tag);
    // The target must be in place before keyOf reads the write.
    w.set_target_id(target);
    Key key = keyOf(w);
    // Volume with tag 1, gain with tag 2, then volume with tag 3 drains as 3, 2.
    auto [it, fresh] = pending_.insert_or_assign(key, std::move(w));
    if (fresh) {
        order_.push_back(std::move(key));
    }
    return tag;
}

std::vector<v1::ParamWrite> PendingWrites::drain() {
    std::vector<v1::ParamWrite> batch;
    batch.reserve(pending_.size());
    for (const auto& key : order_) {
        auto it = pending_.find(key);
        if (it != pending_.end()) {
            batch.push_back(std::move(it->second));
        }
    }
    pending_.clear();
    order_.clear();
    return batch;
}

void PendingWrites::restore(const std::vector<v1::ParamWrite>& unsent) {
    std::vector<Key> front;
    for (const auto& w : unsent) {
        Key key = keyOf(w);
        if (pending_.emplace(key, w).second) {
            front.push_back(std::move(key));
        }
    }
    // Inserting the keys as one range keeps the batch's order; one by one at the front would
    // reverse it.
    order_.insert(order_.begin(), front.begin(), front.end());
}

} // namespace corvane::app
