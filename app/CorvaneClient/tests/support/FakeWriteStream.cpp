/*
 * Supplies the two functions a WriteCoalescer is driven by, a write stream and a tick wait, both
 * under the test's control. FakeWriteStream runs the producer on the caller's thread and files
 * each accepted write under its call; TickGate blocks a tick until a permit arrives. Both returned
 * functions capture `this`, so the fake must outlive whoever holds them. Test threads synchronise
 * through awaitWrites() and awaitWaiting() instead of sleeping.
 */
#include "FakeWriteStream.hpp"

namespace corvane::app::testing {

WriteCoalescer::Stream FakeWriteStream::stream() {
    return [this](const std::function<void(const WriteCoalescer::Send&)>& producer, std::stop_token) {
        int index = 0;
        // No send index is ever -1, so a call without an entry in breaks_ is not broken.
        int breakAt = -1;
        {
            std::lock_guard lock(mu_);
            index = static_cast<int>(calls_.size());
            calls_.emplace_back();
            if (auto it = breaks_.find(index); it != breaks_.end()) {
                breakAt = it->second;
            }
        }
        int sends = 0;
        bool broken = false;
        producer([&](const corvane::v1::ParamWrite& w) {
            // After breakCall(0, 2), sends 0 and 1 of the first call are recorded and the third
            // returns false. The flag keeps later sends failing too, and the refused writes are
            // not recorded.
            if (broken || sends == breakAt) {
                broken = true;
                return false;
            }
            ++sends;
            {
                std::lock_guard lock(mu_);
                // Looked up by index each time, as another call may have grown calls_ and moved
                // its elements.
                calls_[static_cast<std::size_t>(index)].push_back(w);
            }
            cv_.notify_all();
            return true;
        });
        // Reached only if the producer tried the failing send; one that stops earlier gets a
        // normal summary.
        if (broken) {
            throw CorvaneError(CorvaneError::unavailable, "Socket closed", {}, grpc::StatusCode::UNAVAILABLE);
        }
        corvane::v1::WriteSummary summary;
        summary.set_writes_received(static_cast<std::uint64_t>(sends));
        summary.set_writes_applied(static_cast<std::uint64_t>(sends));
        return summary;
    };
}

void FakeWriteStream::breakCall(int call, int atSend) {
    std::lock_guard lock(mu_);
    breaks_[call] = atSend;
}

bool FakeWriteStream::awaitWrites(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
        std::size_t total = 0;
        for (const auto& c : calls_) {
            total += c.size();
        }
        return total >= n;
    });
}

std::vector<std::vector<corvane::v1::ParamWrite>> FakeWriteStream::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

std::vector<corvane::v1::ParamWrite> FakeWriteStream::writes() const {
    std::lock_guard lock(mu_);
    std::vector<corvane::v1::ParamWrite> out;
    for (const auto& c : calls_) {
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

WriteCoalescer::Wait TickGate::wait() {
    return [this](WriteCoalescer::Clock::time_point, std::stop_token stop) {
        std::unique_lock lock(mu_);
        ++waiting_;
        cv_.notify_all();
        // False means a stop was requested with no permit left. The deadline passed in is ignored,
        // so real time never ends a tick.
        const bool released = cv_.wait(lock, stop, [&] { return permits_ > 0; });
        --waiting_;
        if (!released) {
            return false;
        }
        --permits_;
        return true;
    };
}

void TickGate::release() {
    {
        std::lock_guard lock(mu_);
        // Permits add up: a release() made before the writer waits lets its next tick through at
        // once.
        ++permits_;
    }
    // Writers and awaitWaiting() share this condition variable, so waking just one thread could
    // pick the wrong one.
    cv_.notify_all();
}

bool TickGate::awaitWaiting(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return waiting_ > 0; });
}

} // namespace corvane::app::testing
