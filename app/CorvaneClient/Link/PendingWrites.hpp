#pragma once

#include <corvane/v1/control.pb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace corvane::app {

// The coalescing class of a write: squelch_db and squelch_auto_db are one parameter.
enum class ParamKind {
    centerHz,
    captureSampleRate,
    offsetHz,
    bandwidthHz,
    mode,
    squelchDb,
    gain,
    sinkVolume
};

ParamKind paramKind(const corvane::v1::ParamWrite& write);

// The writes not sent yet: the newest per key, keys in first-arrival order.
class PendingWrites {
public:
    struct Key {
        std::string target;
        ParamKind kind;
        // The gain element's name for a gain write, else empty.
        std::string element;

        friend bool operator==(const Key&, const Key&) = default;
        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.target, a.kind, a.element) < std::tie(b.target, b.kind, b.element);
        }
    };

    static Key keyOf(const corvane::v1::ParamWrite& write);

    // Queues the write's param for the target with the next tag; a waiting write of the same key
    // is dropped and the key keeps its place.
    std::uint64_t set(const corvane::v1::ParamWrite& param, const std::string& target);
    // The batch in key order, each key's newest write; leaves the set empty.
    std::vector<corvane::v1::ParamWrite> drain();
    // Writes of a batch that never went out, back in front with their tags, except where a newer
    // write of the same key is already waiting.
    void restore(const std::vector<corvane::v1::ParamWrite>& unsent);

    bool isEmpty() const { return pending_.empty(); }
    std::size_t count() const { return pending_.size(); }
    std::uint64_t nextTag() const { return nextTag_; }

private:
    std::map<Key, corvane::v1::ParamWrite> pending_;
    std::vector<Key> order_;
    std::uint64_t nextTag_ = 1;
};

} // namespace corvane::app
