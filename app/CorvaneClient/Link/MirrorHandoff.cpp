#include "CorvaneClient/Link/MirrorHandoff.hpp"

#include <algorithm>

namespace corvane::app {

MirrorHandoff::MirrorHandoff(std::size_t eventLimit) : eventLimit_(eventLimit) {}

bool MirrorHandoff::push(MirrorItem item) {
    bool dropped = false;
    {
        std::lock_guard lock(mu_);
        const bool isEvent = std::holds_alternative<corvane::v1::Event>(item);
        if (isEvent && events_ >= eventLimit_) {
            auto oldest = std::find_if(items_.begin(), items_.end(), [](const MirrorItem& i) {
                return std::holds_alternative<corvane::v1::Event>(i);
            });
            if (oldest != items_.end()) {
                items_.erase(oldest);
                --events_;
                dropped = true;
            }
        }
        items_.push_back(std::move(item));
        if (isEvent) {
            ++events_;
        }
    }
    if (!pending_.exchange(true) && announce_) {
        announce_();
    }
    return dropped;
}

std::optional<MirrorItem> MirrorHandoff::pop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) {
        return std::nullopt;
    }
    MirrorItem out = std::move(items_.front());
    items_.pop_front();
    if (std::holds_alternative<corvane::v1::Event>(out)) {
        --events_;
    }
    return out;
}

} // namespace corvane::app
