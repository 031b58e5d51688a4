/*
 * Runs one scripted capture: the timed options become a sorted event list, a radio feeds a
 * DefaultCaptureEngine, and results leave as JSON lines. run() checks the options, builds radio
 * and engine, adds channels, starts the reader threads and then the engine, plays the events and
 * tears everything down. With the fake radio each event time becomes a sample index; the radio is
 * brought to that index and the engine's ring drained before the event is applied, so changes land
 * at a known point of the stream. The file radio takes no events and simply plays to its end.
 * Counters filled on other threads are atomics that the main thread reads for its state lines and
 * summary.
 */
#include "CaptureRun.hpp"

#include "ContinuityTap.hpp"
#include "ProbeFeed.hpp"
#include "ProbeInput.hpp"
#include "ProbeRadio.hpp"
#include "RingPacedRadio.hpp"
#include "TelemetryJSON.hpp"

#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/Channels/DefaultChannelEngine.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Sinks/CallbackSink.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace corvane::engine::probe {

namespace {

// "2s", "2.5s", "500ms" or a plain number of seconds.
double parseSeconds(const std::string& text, const std::string& option) {
    std::string number = text;
    double scale = 1;
    // "ms" has to be tried first, because "500ms" also ends in "s": cutting only that would leave
    // "500m", which is refused below.
    if (number.size() > 2 && number.ends_with("ms")) {
        number.resize(number.size() - 2);
        scale = 1e-3;
    } else if (number.size() > 1 && number.ends_with("s")) {
        number.pop_back();
    }
    std::size_t used = 0;
    // NaN makes empty text fail: stod throws, used and the size are then both 0, and only the
    // isfinite test is left to refuse it.
    double value = std::numeric_limits<double>::quiet_NaN();
    try {
        value = std::stod(number, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod stops at the first character it can't use and also accepts "inf" and "nan". "2x" gives
    // used 1 against a size of 2 and is refused.
    if (used != number.size() || !std::isfinite(value) || value < 0)
        throw std::invalid_argument("bad time '" + text + "' in " + option +
                                    "; use seconds of the stream such as 2s or 500ms");
    return value * scale;
}

// Accepts a leading sign, so "+100000" gives 100000. "12k" is refused because stoll uses 2 of its
// 3 characters, and a number too large for 64 bits throws inside the try and ends in the same
// message.
std::int64_t parseInteger(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // value starts at a valid 0 here, so empty text needs its own test; used and the size would
    // both be 0.
    if (text.empty() || used != text.size())
        throw std::invalid_argument("bad " + what + " '" + text + "'; use a whole number");
    return value;
}

// "mode,offset[,bandwidth]", such as "nfm,+100000" or "am,-25000,10000".
ChannelConfig parseChannel(const std::string& text, bool subAudible) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        parts.push_back(text.substr(from, comma - from));
    // The piece after the last comma is added outside the loop. "am," therefore gives two parts,
    // and the empty second one is refused by parseInteger.
    parts.push_back(text.substr(from));
    if (parts.size() < 2 || parts.size() > 3)
        throw std::invalid_argument("bad --channel '" + text +
                                    "'; use mode,offset[,bandwidth] such as nfm,+100000");
    const std::optional<DemodMode> mode = demodModeFromText(parts[0]);
    if (!mode)
        throw std::invalid_argument("unknown mode " + parts[0] + "; use am, nfm, wfm, usb, lsb, cw or rawIQ");
    ChannelConfig config;
    config.mode = *mode;
    config.offsetHz = parseInteger(parts[1], "channel offset");
    // Applies to every mode when the third part is left out.
    config.bandwidthHz = 12'500;
    if (parts.size() == 3) {
        const std::int64_t bandwidth = parseInteger(parts[2], "channel bandwidth");
        // Checked while still 64 bits wide: 4294967296 would become 0 in the cast below.
        if (bandwidth < 1 || bandwidth > std::numeric_limits<std::uint32_t>::max())
            throw std::invalid_argument("bad channel bandwidth '" + parts[2] + "'; use 1 Hz or more");
        config.bandwidthHz = static_cast<std::uint32_t>(bandwidth);
    }
    config.subAudibleDetect = subAudible;
    return config;
}

// One timed change of the stream. Only retune and rate use value, and only retune can set
// relative; the other kinds leave both at their defaults.
struct Event {
    enum class Kind { retune, rate, lose, restore, stop };
    Kind kind = Kind::stop;
    double seconds = 0;
    std::int64_t value = 0; // Hz or S/s
    bool relative = false;  // a retune by a signed step from the current centre
    std::string text;       // as given, for messages
};

// These words appear in the state lines. restore is reported as "return", to match --return-at.
const char* eventText(Event::Kind kind) {
    switch (kind) {
    case Event::Kind::retune:
        return "retune";
    case Event::Kind::rate:
        return "rate";
    case Event::Kind::lose:
        return "lose";
    case Event::Kind::restore:
        return "return";
    case Event::Kind::stop:
        break;
    }
    return "end";
}

// "time:value" of --retune-at and --rate-at.
Event parseValueEvent(const std::string& text, Event::Kind kind, const std::string& option) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("bad " + option + " '" + text + "'; use time:value such as 2s:+1000000");
    Event event{.kind = kind, .seconds = parseSeconds(text.substr(0, colon), option), .text = text};
    const std::string value = text.substr(colon + 1);
    event.value = parseInteger(value, option + " value");
    // The sign in the text decides, not the number: "2s:+1000000" steps up by 1 MHz, while
    // "2s:1000000" tunes to 1 MHz. For a rate a plus sign changes nothing.
    event.relative = kind == Event::Kind::retune && (value.starts_with('+') || value.starts_with('-'));
    // A step may be zero or negative, since its target depends on the centre at that moment;
    // apply() checks the result.
    if (!event.relative && event.value <= 0)
        throw std::invalid_argument("bad " + option + " value '" + value + "'; it must be greater than 0");
    return event;
}

// Every event in stream order (the order given among equal times), the stop last; checks that
// losses and returns alternate.
std::vector<Event> schedule(const CaptureOptions& options) {
    // Events are gathered kind by kind, so at equal times retunes come before rates, then losses,
    // then returns. A loss and a return both at 2s thus form a valid pair.
    std::vector<Event> events;
    for (const std::string& text : options.retunes)
        events.push_back(parseValueEvent(text, Event::Kind::retune, "--retune-at"));
    for (const std::string& text : options.rateChanges)
        events.push_back(parseValueEvent(text, Event::Kind::rate, "--rate-at"));
    for (const std::string& text : options.losses)
        events.push_back(
            Event{.kind = Event::Kind::lose, .seconds = parseSeconds(text, "--lose-at"), .text = text});
    for (const std::string& text : options.returns)
        events.push_back(
            Event{.kind = Event::Kind::restore, .seconds = parseSeconds(text, "--return-at"), .text = text});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
    // Replays only the losses and returns, in sorted order. A final loss with no return is
    // allowed.
    bool lost = false;
    for (const Event& event : events) {
        if (event.kind == Event::Kind::lose && lost)
            throw std::invalid_argument("--lose-at " + event.text +
                                        ": the radio is already lost; give a --return-at before it");
        if (event.kind == Event::Kind::restore && !lost)
            throw std::invalid_argument("--return-at " + event.text + " has no --lose-at before it");
        if (event.kind == Event::Kind::lose || event.kind == Event::Kind::restore)
            lost = event.kind == Event::Kind::lose;
    }
    // Without --until no stop is added, and playEvents() runs on to the end of the input.
    if (!options.until.empty()) {
        const double until = parseSeconds(options.until, "--until");
        // The list is sorted, so the last entry is the latest. An event at the same time as
        // --until is accepted and still runs, because the stop is appended after it.
        if (!events.empty() && events.back().seconds > until)
            throw std::invalid_argument("an event comes after --until " + options.until);
        events.push_back(Event{.kind = Event::Kind::stop, .seconds = until, .text = options.until});
    }
    return events;
}

// Whole JSON lines on standard output from any thread, each flushed so that a reader sees it at once.
class LineWriter {
public:
    void write(const nlohmann::json& line) {
        // The text is built before the lock is taken and written with one call under it, so lines
        // from the reader threads and the main thread can't mix.
        const std::string text = line.dump() + "\n";
        std::lock_guard lock(mutex_);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

// A channel's audio as the probe receives it: counted, and for the first channel optionally
// written raw to a file (on the DSP thread: a probe may be slow there, a daemon may not).
struct AudioCounter {
    std::atomic<std::uint64_t> samples{0};
    // Borrowed from the runner's audioFile_, which closes over its lifetime; null for channels
    // whose audio is only counted.
    std::FILE* file = nullptr;
    // Once set it stays set. run() looks at it after the engine has stopped.
    std::atomic<bool> failed{false};
};

// The atomic member means this can't be moved, so channels_ holds it through unique_ptr and can
// still grow. The audio counter is shared with the sink's callback.
struct ProbeChannel {
    std::shared_ptr<ChannelEngine> engine;
    std::shared_ptr<AudioCounter> audio;
    std::atomic<std::uint64_t> telemetryItems{0};
};

// The position of each event in input samples: seconds count at the rate in force since the last
// rate change.
class StreamClock {
public:
    explicit StreamClock(std::uint64_t rate) : rate_(rate) {}
    // At 2,400,000 S/s, 2.5 s is index 6,000,000. After a change to 1,000,000 S/s at 2 s (index
    // 4,800,000), 3 s is index 5,800,000. seconds must not lie before the last rate change; the
    // sorted schedule sees to that.
    std::uint64_t indexAt(double seconds) const {
        return baseIndex_ + static_cast<std::uint64_t>(
                                std::llround((seconds - baseSeconds_) * static_cast<double>(rate_)));
    }
    // The inverse of indexAt(). An index below baseIndex_ would wrap in the unsigned subtraction.
    double secondsAt(std::uint64_t index) const {
        return baseSeconds_ + static_cast<double>(index - baseIndex_) / static_cast<double>(rate_);
    }
    // index must have been worked out at the old rate, since every later position is counted from
    // it.
    void rateChanged(double seconds, std::uint64_t index, std::uint64_t rate) {
        baseSeconds_ = seconds;
        baseIndex_ = index;
        rate_ = rate;
    }

private:
    std::uint64_t rate_;
    double baseSeconds_ = 0;
    std::uint64_t baseIndex_ = 0;
};

// Waits for an outside check (a line on standard input, or its end) while the threads exist.
void handshake(LineWriter& out, const char* at) {
    out.write({{"kind", "waiting"}, {"at", at}});
    std::string line;
    // The result is ignored on purpose: the end of input lets the run continue just as a line
    // does.
    std::getline(std::cin, line);
}

// Holds the state of one run. makeRadio() sets either fake_ or file_, and the other stays null;
// code that handles events relies on fake_, which run() ensures by refusing events for the file
// radio.
class CaptureRunner {
public:
    explicit CaptureRunner(const CaptureOptions& options) : options_(options) {}
    int run();

private:
    void makeRadio();
    void addChannels();
    void startReaders();
    void finish() noexcept;
    // Returns the stream time at which it ended.
    double playEvents(const std::vector<Event>& events);
    void apply(const Event& event);
    void waitForFileEnd();
    void waitForToneTasks();
    bool toneTaskLagging() const;
    void writeState(const char* event, double seconds);
    nlohmann::json summary();

    // A reference, so the caller's options must outlive the runner.
    const CaptureOptions& options_;
    LineWriter out_;
    std::shared_ptr<ProbeRadio> fake_;
    std::shared_ptr<FilePlaybackDevice> file_;
    std::shared_ptr<RingPacedRadio> paced_;
    std::shared_ptr<DefaultCaptureEngine> engine_;
    std::vector<std::unique_ptr<ProbeChannel>> channels_;
    // Runs parallel to channels_: the same index means the same channel in both.
    std::vector<ChannelTelemetrySubscription> subscriptions_;
    std::shared_ptr<ContinuityTap> tap_ = std::make_shared<ContinuityTap>();
    // The first channel's callback writes through this file's raw handle, so it must stay open
    // until finish() has stopped the engine.
    std::optional<OutputFile> audioFile_;
    std::thread telemetryThread_;
    std::thread anchorThread_;
    // The starting centre and rate only; events don't update them, so current values come from the
    // engine's snapshot.
    std::uint64_t centerHz_ = 0;
    std::uint64_t rate_ = 0;
    // Set when the radio returns and cleared once the first sample index after the return has been
    // reported. Used by the main thread alone.
    bool resumePending_ = false;

    std::mutex fileEndMutex_;
    std::condition_variable fileEnded_;
    bool fileEnd_ = false;
};

void CaptureRunner::makeRadio() {
    std::shared_ptr<RadioDevice> radio;
    if (!options_.file.empty()) {
        file_ = std::make_shared<FilePlaybackDevice>(options_.file, false, false);
        file_->assignID(DeviceID());
        file_->setOnStateChange([this](DeviceState state) {
            if (state != DeviceState::disconnected)
                return;
            std::lock_guard lock(fileEndMutex_);
            // Set under the mutex, so an end that comes before waitForFileEnd() is entered is
            // still seen there.
            fileEnd_ = true;
            fileEnded_.notify_all();
        });
        const DeviceDescriptor d = file_->descriptor();
        // The device decides here; the centre and rate in the options are not used with a file.
        centerHz_ = d.tuningRanges.front().minHz;
        rate_ = d.sampleRates.front();
        radio = file_;
    } else {
        const SampleFormat format = formatFromText(options_.format);
        fake_ = std::make_shared<ProbeRadio>(
            std::make_unique<ProbeInput>(options_.input, bytesPerSample(format), options_.loop), format,
            options_.blockSamples);
        centerHz_ = options_.centerHz;
        rate_ = options_.rate;
        radio = fake_;
    }
    // The engine is given the wrapper, not the radio itself, so that deliveries can be held back
    // by paceBy().
    paced_ = std::make_shared<RingPacedRadio>(radio);
    engine_ = std::make_shared<DefaultCaptureEngine>(paced_, centerHz_, rate_);
    // With "free" no condition is installed. The callback reads channels_, which addChannels()
    // fills before the engine starts.
    if (options_.pace == "wait")
        paced_->paceBy(engine_->core(), [this] { return toneTaskLagging(); });
}

void CaptureRunner::addChannels() {
    if (!options_.audioPath.empty())
        audioFile_.emplace(options_.audioPath);
    for (const std::string& text : options_.channels) {
        auto channel = std::make_unique<ProbeChannel>();
        channel->engine = engine_->addChannel(parseChannel(text, options_.subAudible));
        // Subscribed before engine_->start(), so the reader has its subscription in place when the
        // first items are made.
        subscriptions_.push_back(channel->engine->telemetrySubscription());
        channel->audio = std::make_shared<AudioCounter>();
        // True for the first channel only, because channels_ grows at the end of the loop body.
        if (audioFile_ && channels_.empty())
            channel->audio->file = audioFile_->get();
        // Runs inside the core's noexcept write: a failure is noted, not thrown.
        channel->engine->attach(std::make_shared<CallbackSink>(
            [audio = channel->audio](const SampleBuffer& buffer, const SampleTime&) {
                if (audio->file != nullptr) {
                    const auto bytes = static_cast<std::size_t>(buffer.byteCount());
                    if (std::fwrite(buffer.base, 1, bytes, audio->file) != bytes)
                        audio->failed.store(true, std::memory_order_relaxed);
                }
                // Counted even if the file write failed, so the count shows what was received, not
                // what reached the file.
                audio->samples.fetch_add(static_cast<std::uint64_t>(buffer.count), std::memory_order_acq_rel);
            }));
        channels_.push_back(std::move(channel));
    }
    engine_->addTap(tap_);
}

void CaptureRunner::startReaders() {
    // One thread serves all subscriptions in turn, and the short limit on each pop keeps a quiet
    // channel from starving the rest. It leaves after a round in which every subscription has
    // ended, or at once if there are no channels.
    telemetryThread_ = std::thread([this] {
        for (bool live = true; live;) {
            live = false;
            for (std::size_t i = 0; i < subscriptions_.size(); ++i) {
                if (subscriptions_[i].ended())
                    continue;
                live = true;
                if (const auto item = subscriptions_[i].pop(std::chrono::milliseconds(20))) {
                    nlohmann::json line = telemetryJSON(*item);
                    line["channel"] = i;
                    out_.write(line);
                    channels_[i]->telemetryItems.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });
    // The anchor stream is fetched on the calling thread, before the new thread runs and before
    // the engine starts.
    anchorThread_ = std::thread([this, anchors = engine_->anchorEvents()] {
        while (!anchors->ended()) {
            if (const auto anchor = anchors->next(100))
                out_.write({{"kind", "anchor"},
                            {"hostTimeNsAtSampleZero", anchor->hostTimeNsAtSampleZero},
                            {"sampleRate", anchor->sampleRate},
                            {"driftPPM", anchor->driftPPM}});
        }
    });
}

// Stopping comes first: both reader loops leave only when their streams end, so joining earlier
// would block. The null and joinable tests let this run after a start that failed halfway.
void CaptureRunner::finish() noexcept {
    if (engine_)
        engine_->stop(); // ends the subscriptions and the anchor stream
    if (telemetryThread_.joinable())
        telemetryThread_.join();
    if (anchorThread_.joinable())
        anchorThread_.join();
}

void CaptureRunner::writeState(const char* event, double seconds) {
    // Lets the engine work through what was already delivered, so the counts below belong to this
    // point of the stream.
    engine_->core()->drainPending(5'000);
    const CaptureSnapshot snapshot = engine_->snapshot();
    const CaptureStats stats = engine_->stats();
    nlohmann::json channels = nlohmann::json::array();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        ChannelEngine& channel = *channels_[i]->engine;
        const ChannelConfig config = channel.config();
        // The centre is made signed before the offset is added: 100,000,000 with an offset of
        // -25,000 gives 99,975,000, where unsigned arithmetic could wrap.
        channels.push_back({{"channel", i},
                            {"id", channel.id().string()},
                            {"mode", std::string(text(config.mode))},
                            {"offsetHz", config.offsetHz},
                            {"bandwidthHz", config.bandwidthHz},
                            {"absoluteHz", static_cast<std::int64_t>(snapshot.centerHz) + config.offsetHz},
                            {"state", channel.state() == ChannelState::active ? "active" : "outOfCapture"},
                            {"audioRate", channel.audioRate()},
                            {"audioSamples", channels_[i]->audio->samples.load()}});
    }
    out_.write({{"kind", "state"},
                {"event", event},
                {"atSeconds", seconds},
                {"centerHz", snapshot.centerHz},
                {"sampleRate", snapshot.sampleRate},
                {"detached", snapshot.detached},
                {"deliveredEnd", stats.deliveredEnd},
                {"blocksProcessed", stats.blocksProcessed},
                {"overruns", stats.overruns},
                {"channels", channels}});
}

void CaptureRunner::apply(const Event& event) {
    switch (event.kind) {
    case Event::Kind::retune: {
        // A step starts from the engine's present centre, so steps add up: from 100,000,000, two
        // of +1000000 end at 102,000,000.
        const std::int64_t target =
            event.relative ? static_cast<std::int64_t>(engine_->snapshot().centerHz) + event.value
                           : event.value;
        if (target < 0)
            throw std::invalid_argument("--retune-at " + event.text + " goes below 0 Hz");
        engine_->retune(static_cast<std::uint64_t>(target));
        break;
    }
    case Event::Kind::rate:
        engine_->setSampleRate(static_cast<std::uint64_t>(event.value));
        break;
    case Event::Kind::lose:
        // As the registry would: the radio vanishes, then the capture hears of it.
        fake_->lose();
        engine_->deviceLost();
        break;
    case Event::Kind::restore:
        fake_->restore();
        // Marked before the engine gets the radio back; a later mark could miss the first block
        // and report the second.
        tap_->mark();
        resumePending_ = true;
        engine_->deviceRebound(paced_); // the same radio object comes back
        break;
    case Event::Kind::stop:
        break;
    }
}

// Plays the events in order and returns the stream time reached. The schedule must be sorted,
// because neither the clock nor the radio's position is taken back.
double CaptureRunner::playEvents(const std::vector<Event>& events) {
    StreamClock clock(rate_);
    bool lost = false;
    // The index exists only once a block has arrived after the return. Until then the report stays
    // pending and is tried again at the next event and at the end.
    const auto noteResume = [&] {
        if (resumePending_ && tap_->firstAfterMark() != ContinuityTap::none) {
            out_.write({{"kind", "resumed"}, {"sampleIndex", tap_->firstAfterMark()}});
            resumePending_ = false;
        }
    };
    for (const Event& event : events) {
        const std::uint64_t target = clock.indexAt(event.seconds);
        // A lost radio delivers nothing that could be waited for, so its position is moved on to
        // the event instead.
        if (lost) {
            fake_->skipTo(target);
        } else {
            fake_->holdAt(target);
            fake_->waitForHold();
        }
        // The remaining events, the stop included, are dropped, and the time returned is that of
        // the last input sample.
        if (fake_->position() < target)
            break; // the input ended first
        // Blocks from before the event must be processed under the old settings before apply()
        // changes them.
        engine_->core()->drainPending(5'000);
        noteResume();
        apply(event);
        // target was computed at the old rate, which is what the clock needs as its new base.
        if (event.kind == Event::Kind::rate)
            clock.rateChanged(event.seconds, target, static_cast<std::uint64_t>(event.value));
        if (event.kind == Event::Kind::lose || event.kind == Event::Kind::restore)
            lost = event.kind == Event::Kind::lose;
        // The stop gets no line here; run() writes the "end" state once the tone tasks have caught
        // up.
        if (event.kind != Event::Kind::stop)
            writeState(eventText(event.kind), event.seconds);
    }
    // No stop was scheduled, so the hold is lifted and the rest of the input plays out.
    if (events.empty() || events.back().kind != Event::Kind::stop) {
        fake_->holdAt(ProbeRadio::noHold);
        fake_->waitForHold();
    }
    engine_->core()->drainPending(5'000);
    noteResume();
    return clock.secondsAt(fake_->position());
}

void CaptureRunner::waitForFileEnd() {
    std::unique_lock lock(fileEndMutex_);
    // The flag guards against spurious wakeups and returns at once if the file has already ended.
    fileEnded_.wait(lock, [&] { return fileEnd_; });
}

// The channel's current core, if it has a sub-audible tap.
std::shared_ptr<ChannelDSPCore> toneCore(const std::shared_ptr<ChannelEngine>& channel) {
    // Loaded afresh on each call, and the shared_ptr keeps that core alive while the caller reads
    // its tap. Gives null for another kind of engine, an empty slot or a core without a tap.
    const auto engine = std::dynamic_pointer_cast<DefaultChannelEngine>(channel);
    std::shared_ptr<ChannelDSPCore> core = engine ? engine->slot()->load() : nullptr;
    return core && core->subAudibleTap() ? core : nullptr;
}

bool CaptureRunner::toneTaskLagging() const {
    // Flat out, the DSP thread would fill a tone task's tap faster than the task (which naps 50 ms
    // when short of values) empties it: past the tap's 4 s the task would lose values and start
    // over. Counting what the ring's blocks will still add, five hops of backlog keep it close.
    constexpr double limit = 5 * SubAudibleTask::hopSize;
    // The ring counts blocks; this turns them into capture samples.
    const double ringSamples =
        static_cast<double>(engine_->core()->ring().available() * CaptureDSPCore::blockSize);
    // Ring samples are divided down to tap values before they are added: at 100 capture samples
    // per tap value, 50,000 waiting samples count as 500. One lagging channel holds back the radio
    // for all, and channels without a tap never do.
    return std::any_of(channels_.begin(), channels_.end(), [&](const auto& channel) {
        const std::shared_ptr<ChannelDSPCore> core = toneCore(channel->engine);
        return core && static_cast<double>(core->subAudibleTap()->available()) +
                               ringSamples / core->captureSamplesPerTapSample() >=
                           limit;
    });
}

void CaptureRunner::waitForToneTasks() {
    // The tone tasks read behind the DSP thread; give each the values still in its tap.
    for (const auto& channel : channels_) {
        const std::shared_ptr<ChannelDSPCore> core = toneCore(channel->engine);
        // Fewer values than one hop can't complete another step, so they are left. The wait is
        // limited to 1000 naps of 10 ms, about 10 s a channel, so a stuck task can't hang the run.
        for (int i = 0; core && core->subAudibleTap()->available() >= SubAudibleTask::hopSize && i < 1000;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

nlohmann::json CaptureRunner::summary() {
    const CaptureStats stats = engine_->stats();
    nlohmann::json channels = nlohmann::json::array();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        channels.push_back({{"audioSamples", channels_[i]->audio->samples.load()},
                            {"telemetryItems", channels_[i]->telemetryItems.load()},
                            {"telemetryDropped", channels_[i]->engine->telemetryDropped()},
                            {"subscriberDropped", subscriptions_[i].dropped()}});
    }
    // The fake radio knows its own input position; for the file radio the delivered end is used
    // for inputSamples instead.
    return {{"blocksReceived", stats.blocksReceived},
            {"blocksProcessed", stats.blocksProcessed},
            {"samplesProcessed", stats.samplesProcessed},
            {"overruns", stats.overruns},
            {"deliveredEnd", stats.deliveredEnd},
            {"inputSamples", fake_ ? fake_->position() : stats.deliveredEnd},
            {"tapBlocks", tap_->blocks()},
            {"tapJumps", tap_->jumps()},
            {"tapClosed", tap_->closed()},
            {"channels", channels}};
}

int CaptureRunner::run() {
    // Comes first, so a bad time or order is refused before any file or radio is opened.
    const std::vector<Event> events = schedule(options_);
    // --until is an event too, so one test covers all five options.
    if (!options_.file.empty() && !events.empty())
        throw std::invalid_argument(
            "--until, --retune-at, --rate-at, --lose-at and --return-at need the fake "
            "radio; the file radio plays its file to the end at its own centre and rate");
    if (options_.loop && options_.until.empty())
        throw std::invalid_argument("--loop needs --until: a looping input never ends");
    if (options_.step && options_.file.empty() && options_.input == "-")
        throw std::invalid_argument("--step reads standard input; give the raw IQ input as a file");
    if (options_.channels.empty() && !options_.audioPath.empty())
        throw std::invalid_argument("--audio needs a --channel");
    if (options_.audioPath == "-")
        throw std::invalid_argument("--audio - would mix audio into the JSON lines; give a file");

    makeRadio();
    // From here on threads may exist. Destroying a joinable std::thread ends the process, so each
    // way out of this block has to pass through finish().
    try {
        addChannels();
        startReaders();
        engine_->start();
        writeState("start", 0);
        if (options_.step)
            handshake(out_, "started");
        double endSeconds;
        if (fake_) {
            endSeconds = playEvents(events);
        } else {
            waitForFileEnd();
            // The rate can't have changed, since rate events are refused with a file, so the
            // starting rate gives the right time.
            endSeconds = static_cast<double>(engine_->stats().deliveredEnd) / static_cast<double>(rate_);
        }
        // The ring must be empty first: blocks still in it would go on filling the taps that
        // waitForToneTasks() watches.
        engine_->core()->drainPending(5'000);
        waitForToneTasks();
        writeState("end", endSeconds);
    } catch (...) {
        finish();
        throw;
    }
    // Joins the readers, so no telemetry or anchor line can follow "stopped".
    finish();
    out_.write({{"kind", "stopped"}});
    if (options_.step)
        handshake(out_, "stopped");
    const bool audioFailed = std::any_of(channels_.begin(), channels_.end(),
                                         [](const auto& channel) { return channel->audio->failed.load(); });
    // The engine has stopped, so no callback uses the handle any more.
    audioFile_.reset();
    if (audioFailed)
        throw std::runtime_error("cannot write the audio output");
    // Reached only on success; a failed run throws before it and prints no summary.
    std::cerr << summary().dump() << "\n";
    return 0;
}

} // namespace

// CLI11 keeps references to these fields and fills them while parsing, so options must outlive
// that. Times, channels and event values stay plain text here and are checked in runCapture().
void addCaptureOptions(CLI::App& command, CaptureOptions& options) {
    command.add_option("input", options.input,
                       "raw interleaved IQ for the fake radio; - or nothing for standard input");
    command.add_option(
        "--file", options.file,
        "play this IQ file pair with the file radio instead, flat out, at its own centre and rate");
    command.add_option("--format", options.format, "fake radio: cu8, cs8, cs16 or cf32")
        ->check(CLI::IsMember({"cu8", "cs8", "cs16", "cf32"}))
        ->capture_default_str();
    command.add_option("--block", options.blockSamples, "fake radio: samples per block")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 20))
        ->capture_default_str();
    command.add_option("--rate", options.rate, "fake radio: starting sample rate in S/s")
        ->check(CLI::Range(std::uint64_t{1000}, std::uint64_t{100'000'000}))
        ->capture_default_str();
    command.add_option("--center", options.centerHz, "fake radio: starting centre in Hz")
        ->capture_default_str();
    command.add_flag("--loop", options.loop, "fake radio: replay the input file from its start at its end");
    command.add_option("--until", options.until, "stop the capture at this stream time (such as 7s)");
    // The order matters: the first channel gets index 0 in the output and is the one --audio
    // records.
    command.add_option("--channel", options.channels,
                       "a channel: mode,offset[,bandwidth], such as nfm,+100000");
    command.add_flag("--subaudible", options.subAudible, "CTCSS and DCS detection on the narrow-FM channels");
    command.add_option("--retune-at", options.retunes,
                       "time:centre; a signed centre (+1000000) steps from the current one");
    command.add_option("--rate-at", options.rateChanges, "time:rate, a new capture sample rate");
    command.add_option("--lose-at", options.losses, "time at which the fake radio vanishes");
    command.add_option("--return-at", options.returns, "time at which the lost fake radio comes back");
    command.add_option("--audio", options.audioPath,
                       "write the first channel's raw audio to this file (f32, cf32 for rawIQ)");
    command
        .add_option("--radio-pace", options.pace,
                    "wait: each delivery waits for room in the capture's ring, so nothing is lost; "
                    "free: a full ring overruns, as with a real radio")
        ->check(CLI::IsMember({"free", "wait"}))
        ->capture_default_str();
    command.add_flag("--step", options.step,
                     "after the start and after the stop, wait for a line on standard input");
}

int runCapture(const CaptureOptions& options) {
    CaptureRunner runner(options);
    return runner.run();
}

} // namespace corvane::engine::probe
