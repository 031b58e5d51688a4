#pragma once

#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace corvane::app {

// One feed's stream task. The blocking open runs on the call pool; its answer, every drain of the
// rows and the end come back on the main queue, each checked against the generation it was started
// in, so whatever a stop or a newer start left behind is dropped without a word. A stream that is
// let go is cancelled and destroyed on the pool: destroying it joins its producer thread.
template <class T, class Head = std::monostate> class FeedStream {
public:
    struct Opened {
        Head head;
        std::unique_ptr<ClientStream<T>> stream;
    };
    using Open = std::function<Opened(std::stop_token)>;

    struct Handlers {
        std::function<void(const Head&)> opened;
        std::function<void(T&)> item;
        // After every drain that took at least one item.
        std::function<void()> drained;
        // None: the rows ended; else the open or the rows failed.
        std::function<void(const std::optional<CorvaneError>&)> ended;
    };

    FeedStream(std::shared_ptr<MainQueue> queue, std::shared_ptr<CallPool> pool)
        : core_(std::make_shared<Core>()), queue_(std::move(queue)), pool_(std::move(pool)) {}
    FeedStream(const FeedStream&) = delete;
    FeedStream& operator=(const FeedStream&) = delete;
    ~FeedStream() { stop(); }

    // A task is held, running or finished, from start() until stop().
    bool held() const { return core_->held; }
    bool finished() const { return core_->finished; }
    std::uint64_t generation() const { return core_->generation; }

    void start(Open open, Handlers handlers) {
        stop();
        Core& core = *core_;
        core.held = true;
        core.finished = false;
        core.handlers = std::move(handlers);
        core.stopSource = std::stop_source();
        const std::uint64_t generation = core.generation;
        const std::weak_ptr<Core> weak = core_;
        // Weak, so a task left in the queue never keeps the queue or the pool alive.
        const std::weak_ptr<MainQueue> queue = queue_;
        const std::weak_ptr<CallPool> pool = pool_;
        const bool taken = pool_->submit([open = std::move(open), token = core.stopSource.get_token(), weak,
                                          generation, queue, pool]() mutable {
            auto answer = std::make_shared<std::optional<Opened>>();
            auto failure = std::make_shared<std::optional<CorvaneError>>();
            try {
                answer->emplace(open(token));
            } catch (...) {
                failure->emplace(CorvaneError::fromCurrentException());
            }
            const auto q = queue.lock();
            if (!q) {
                return;
            }
            q->post([weak, generation, answer, failure, queue, pool] {
                answered(weak, generation, std::move(*answer), std::move(*failure), queue, pool);
            });
        });
        if (!taken) {
            core.finished = true;
            if (core.handlers.ended) {
                core.handlers.ended(CorvaneError::from(CallRefused()));
            }
        }
    }

    void stop() {
        Core& core = *core_;
        ++core.generation;
        core.stopSource.request_stop();
        core.held = false;
        core.finished = false;
        core.handlers = Handlers();
        letGo(std::move(core.stream), pool_);
    }

private:
    struct Core {
        std::uint64_t generation = 0;
        bool held = false;
        bool finished = false;
        std::stop_source stopSource;
        Handlers handlers;
        std::unique_ptr<ClientStream<T>> stream;
    };

    static void letGo(std::unique_ptr<ClientStream<T>> stream, const std::shared_ptr<CallPool>& pool) {
        if (!stream) {
            return;
        }
        std::shared_ptr<ClientStream<T>> shared(std::move(stream));
        if (!pool || !pool->submit([shared] { shared->cancel(); })) {
            shared->cancel();
        }
    }

    static void answered(const std::weak_ptr<Core>& weak, std::uint64_t generation, std::optional<Opened> answer,
                         std::optional<CorvaneError> failure, const std::weak_ptr<MainQueue>& queue,
                         const std::weak_ptr<CallPool>& pool) {
        const auto core = weak.lock();
        if (!core || core->generation != generation) {
            if (answer) {
                letGo(std::move(answer->stream), pool.lock());
            }
            return;
        }
        if (failure || !answer || !answer->stream) {
            core->finished = true;
            const auto ended = core->handlers.ended;
            if (ended) {
                ended(failure ? *failure : CorvaneError(CorvaneError::unknown, "the stream did not open"));
            }
            return;
        }
        core->stream = std::move(answer->stream);
        if (core->handlers.opened) {
            const auto opened = core->handlers.opened;
            opened(answer->head);
            if (core->generation != generation) {
                return;
            }
        }
        core->stream->buffer().onReady([weak, generation, queue] {
            if (const auto q = queue.lock()) {
                q->post([weak, generation] { drain(weak, generation); });
            }
        });
    }

    static void drain(const std::weak_ptr<Core>& weak, std::uint64_t generation) {
        const auto core = weak.lock();
        if (!core || core->generation != generation || !core->stream) {
            return;
        }
        // Handlers may stop or restart this stream; each step looks again.
        const Handlers handlers = core->handlers;
        StreamBuffer<T>& buffer = core->stream->buffer();
        buffer.rearm();
        bool took = false;
        while (auto item = buffer.tryPop()) {
            took = true;
            if (handlers.item) {
                handlers.item(*item);
            }
            if (core->generation != generation) {
                return;
            }
        }
        if (took && handlers.drained) {
            handlers.drained();
            if (core->generation != generation) {
                return;
            }
        }
        if (!core->finished && buffer.finished()) {
            core->finished = true;
            if (handlers.ended) {
                handlers.ended(buffer.error());
            }
        }
    }

    std::shared_ptr<Core> core_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<CallPool> pool_;
};

} // namespace corvane::app
