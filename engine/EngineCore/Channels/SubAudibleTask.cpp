/*
 * Runs one worker thread that turns a ring of tap values into timed tone claims. The loop waits
 * for enough values, slides a window over them, gives them to both detectors and sends the merged
 * result to the hub. Once the constructor has started the thread, the window, the detectors and
 * the current claim are touched by that thread alone, so they need no lock. Other threads steer it
 * through the stop request, which cuts a sleep short, holds back further items and lets join()
 * return.
 */
#include "EngineCore/Channels/SubAudibleTask.hpp"

#include "EngineCore/Channels/ChannelDSPCore.hpp"
#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace corvane::engine {

namespace {
// Nothing notifies the sleeper when values arrive, so a ready hop can wait about this long before
// the loop looks again.
constexpr auto idleSleep = std::chrono::milliseconds(50);
constexpr int utilityNice = 10;
} // namespace

SubAudibleTask::SubAudibleTask(Source source, const CaptureID& captureID, std::shared_ptr<TelemetryHub> hub,
                               std::string threadName, const JThreadStart& start)
    : source_(std::move(source)), captureID_(captureID), hub_(std::move(hub)), name_(std::move(threadName)),
      detector_(source_.rate, windowSize, hopSize), decoder_(source_.rate),
      window_(static_cast<std::size_t>(windowSize), 0.0f), hop_(static_cast<std::size_t>(hopSize), 0.0f),
      closeCount_(source_.squelchCloseCount()), droppedSeen_(source_.tap->dropped()) {
    // closeCount_ and droppedSeen_ already hold the current counts here, so closes and losses from
    // before the task cause no reset.
    if (const auto noThread = threadStartFailure(
            [&] { thread_ = startJThread(start, [this](std::stop_token stop) { run(std::move(stop)); }); }))
        throw EngineError::internalError(name_ + " thread could not start: " + *noThread);
}

SubAudibleTask::~SubAudibleTask() {
    // The stop request must come first: run() leaves its loop only on a stop, and join() alone
    // would wait forever.
    cancel();
    join();
}

std::unique_ptr<SubAudibleTask> SubAudibleTask::forCore(const std::shared_ptr<ChannelDSPCore>& core,
                                                        const CaptureID& captureID,
                                                        const ChannelID& channelID,
                                                        std::shared_ptr<TelemetryHub> hub,
                                                        const JThreadStart& start) {
    // Written as !(rate > 0) so that a NaN rate is refused along with zero and negative ones.
    if (!core || !core->subAudibleTap() || !(core->subAudibleRate() > 0))
        return nullptr;
    Source source{core->subAudibleTap(),
                  core->subAudibleRate(),
                  core->subAudibleFullScale(),
                  core->captureSamplesPerTapSample(),
                  [core] { return core->sampleIndexEnd(); },
                  [core] { return core->squelchCloseCount(); }};
    return std::make_unique<SubAudibleTask>(std::move(source), captureID, std::move(hub),
                                            threadName(channelID), start);
}

void SubAudibleTask::cancel() noexcept {
    thread_.request_stop();
}

void SubAudibleTask::join() {
    // A thread cannot join itself (the library throws), so a call from the task's own thread
    // returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

std::string SubAudibleTask::threadName(const ChannelID& channelID) {
    const std::string ulid = channelID.ulid().string();
    // A ULID has 26 characters; its last 10 and the 5 of the prefix make 15, the most a Linux
    // thread name holds.
    return "tone." + ulid.substr(ulid.size() - 10);
}

// Leaves current_, firstSeen_ and analyses_ alone, so a claim that is found again keeps its
// first-seen time and its place in the repeat count.
void SubAudibleTask::restart() {
    source_.tap->clear();
    droppedSeen_ = source_.tap->dropped();
    detector_.reset();
    decoder_.reset();
    filled_ = 0;
}

void SubAudibleTask::run(std::stop_token stop) {
    setCurrentThreadName(name_);
    // Given a thread id, Linux changes the nice value of that thread only, not of the whole
    // process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), utilityNice);
    FloatRing& tap = *source_.tap;
    while (!stop.stop_requested()) {
        // The detectors need windows exactly one hop apart: values lost to a full ring mean
        // starting again from an empty window.
        if (tap.dropped() != droppedSeen_) {
            restart();
            continue;
        }
        // An empty window needs 512 values, one holding 200 needs 312 more, and a full one needs
        // the next 128.
        const std::int64_t need = filled_ < windowSize ? windowSize - filled_ : hopSize;
        if (tap.available() < need) {
            std::unique_lock lock(sleepLock_);
            sleeper_.wait_for(lock, stop, idleSleep, [] { return false; });
            continue;
        }
        if (filled_ < windowSize) {
            filled_ += tap.pop(std::span<float>(window_).subspan(static_cast<std::size_t>(filled_)));
            if (filled_ < windowSize)
                continue;
            // The DCS decoder gets the whole first window and later just each new hop, so no value
            // reaches it twice; the CTCSS detector takes the full overlapping window every time.
            analyse(window_, stop);
            continue;
        }
        if (tap.pop(hop_) < hopSize)
            continue; // flushed meanwhile: this hop starts again
        // The 384 values kept overlap their new place, which memcpy does not allow.
        std::memmove(window_.data(), window_.data() + hopSize, (windowSize - hopSize) * sizeof(float));
        std::copy(hop_.begin(), hop_.end(), window_.end() - hopSize);
        analyse(hop_, stop);
    }
}

void SubAudibleTask::analyse(std::span<const float> dcsInput, const std::stop_token& stop) {
    // Values still waiting in the tap are newer than the window, so the time is set back by them:
    // with 64 waiting, 100 capture samples per value and an end of 1000000, it is 993600. The
    // min() stops the unsigned subtraction from wrapping below zero.
    const auto backlog = static_cast<double>(source_.tap->available());
    const std::uint64_t end = source_.sampleIndexEnd();
    const auto behind = static_cast<std::uint64_t>(backlog * source_.captureSamplesPerTapSample);
    const SampleTime time{captureID_, end - std::min(end, behind)};

    const std::uint64_t closes = source_.squelchCloseCount();
    // A squelch close ends what the detectors have gathered, so history does not carry over into
    // the next transmission. Several closes since the last analysis cause one reset.
    if (closes != closeCount_) {
        detector_.reset();
        decoder_.reset();
        closeCount_ = closes;
    }
    const SubAudibleResult ctcss = detector_.analyse(window_, source_.fullScaleHz);
    const DCSResult dcs = decoder_.analyse(dcsInput, source_.fullScaleHz);
    const SubAudibleResult result = SubAudibleResult::merged(ctcss, dcs);
    ++analyses_;
    // After an item goes out, the same claim is held back for seven analyses and sent on the
    // eighth, 1024 tap values later. A different claim, or the very first, goes out at once.
    if (current_ && current_->sameClaim(result)) {
        if (analyses_ < repeatEvery)
            return;
    } else {
        firstSeen_ = result.kind() == SubAudibleKind::none ? std::nullopt : std::optional<SampleTime>(time);
    }
    publish(result, time, stop);
}

void SubAudibleTask::publish(const SubAudibleResult& result, const SampleTime& time,
                             const std::stop_token& stop) {
    if (stop.stop_requested())
        return; // a cancelled task publishes nothing more
    SubAudibleResult published = result;
    published.firstSeen = firstSeen_;
    hub_->publish(ChannelSubAudibleTelemetry{time, published});
    current_ = std::move(published);
    analyses_ = 0;
}

} // namespace corvane::engine
