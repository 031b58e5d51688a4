// Parameter writes in the session: the refusals of every parameter with their messages and targets,
// the fit boundaries of channel writes, the gain rules (names, restore, snapping), the events and
// teardowns an applied write causes, and what a refused sample rate still does.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/tests/ScriptedRadio.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using corvane::v1::ParamWrite;
using engine::EngineError;
using namespace testing;

// Serves two roles below: a manual squelch accepts NaN as "off", while gain, volume and auto
// squelch must refuse it.
const double nan = std::numeric_limits<double>::quiet_NaN();
// Half of this is 1,024,000 Hz, the number behind the offset limits tested below. It is also one
// of the gain radio's listed rates, so file and tuner captures share the same width limit.
constexpr std::uint64_t wideRate = 2'048'000;

// A tuner-like radio over the scripted one: tunes 24 MHz … 1.7 GHz at four rates, has three gain
// elements, and reports the gains last set (or the ones it started with). setGain can be made to
// throw something that is not an EngineError.
class GainRadio final : public engine::VirtualDevice {
public:
    // An empty list means the radio reports no gain at all until the first setGain, which forces
    // the session to find a starting value by itself.
    explicit GainRadio(std::vector<engine::GainState> reported) : reported_(std::move(reported)) {
        auto& d = script.descriptor_;
        d.driver = "fake";
        d.serial = "gain-radio";
        // The range includes its lower end as the session checks it: the centre test uses
        // 23,999,999 Hz, one below, to get the refusal.
        d.tuningRanges = {engine::FrequencyRange{24'000'000, 1'700'000'000}};
        // A rate outside this list, such as 3,000,000, is refused before the radio is asked. A
        // listed one, such as 240,000, reaches setSampleRate, where the script can refuse it.
        d.sampleRates = {240'000, 1'024'000, wideRate, 2'400'000};
        // Valid values deliberately unsorted: the restore takes the middle of the sorted list.
        d.gainElements = {
            engine::GainElement{"LNA", 0, 30, 10, true, {10, 30, 0, 20}},
            engine::GainElement{"VGA", 0, 62, 2, true, {}},
            engine::GainElement{"MIX", 0, 15, 1, false, {}},
        };
    }

    // Stays on for the rest of the radio's life, so call it after the steps that need a working
    // setGain.
    void throwForeignOnGain() {
        std::lock_guard lock(mutex_);
        foreign_ = true;
    }

    // The scripted radio supplies the fixed description. The id and state come from this object,
    // because assignID and setState store them here and do not pass them to the script.
    engine::DeviceDescriptor descriptor() const override {
        engine::DeviceDescriptor d = script.descriptor();
        std::lock_guard lock(mutex_);
        d.id = id_;
        d.state = state_;
        return d;
    }
    std::vector<engine::GainState> gains() const override {
        std::lock_guard lock(mutex_);
        return reported_;
    }
    void open() override { script.open(); }
    void close() noexcept override { script.close(); }
    void tune(std::uint64_t centerHz) override { script.tune(centerHz); }
    void setSampleRate(std::uint64_t rate) override { script.setSampleRate(rate); }
    // The foreign failure is checked first, so it wins over a failure scripted with failOn. The
    // script is called without the lock held, and if it throws, reported_ keeps the old gain, as
    // with hardware that rejected the value.
    void setGain(const std::string& element, const engine::GainValue& value) override {
        {
            std::lock_guard lock(mutex_);
            if (foreign_)
                throw std::runtime_error("driver fell over");
        }
        script.setGain(element, value);
        std::lock_guard lock(mutex_);
        for (auto& state : reported_)
            if (state.element == element) {
                state.value = value;
                return;
            }
        // An element missing from the initial report is added on its first successful write, so
        // gains() lists it from then on.
        reported_.push_back(engine::GainState{element, value});
    }
    void startStreaming(const engine::CaptureID& captureID, engine::SampleDelivery delivery) override {
        script.startStreaming(captureID, std::move(delivery));
    }
    void stopStreaming() noexcept override { script.stopStreaming(); }
    void assignID(const engine::DeviceID& id) override {
        std::lock_guard lock(mutex_);
        id_ = id;
    }
    void setState(engine::DeviceState state) override {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    // The callback is dropped: a state set through setState shows up in descriptor() only and
    // notifies nobody.
    void setOnStateChange(engine::DeviceStateCallback) override {}

    engine::testing::ScriptedRadio script; // delivers no blocks unless asked

private:
    // Guards the four fields below it. It is mutable because the const getters descriptor() and
    // gains() lock it too.
    mutable std::mutex mutex_;
    engine::DeviceID id_;
    engine::DeviceState state_ = engine::DeviceState::available;
    std::vector<engine::GainState> reported_;
    bool foreign_ = false;
};

// ---- Writes ----

ParamWrite write(const std::string& target, const std::function<void(ParamWrite&)>& set) {
    ParamWrite w;
    w.set_tag(7);
    w.set_target_id(target);
    if (set)
        set(w);
    return w;
}
ParamWrite offset(const std::string& target, std::int64_t hz) {
    return write(target, [&](ParamWrite& w) { w.set_offset_hz(hz); });
}
ParamWrite bandwidth(const std::string& target, std::uint32_t hz) {
    return write(target, [&](ParamWrite& w) { w.set_bandwidth_hz(hz); });
}
ParamWrite center(const std::string& target, std::uint64_t hz) {
    return write(target, [&](ParamWrite& w) { w.set_center_hz(hz); });
}
ParamWrite sampleRate(const std::string& target, std::uint64_t rate) {
    return write(target, [&](ParamWrite& w) { w.set_capture_sample_rate(rate); });
}
// The element name goes out exactly as given, including lower case or empty, since resolving it is
// the session's job and is under test.
ParamWrite gainDB(const std::string& target, const std::string& element, double dB) {
    return write(target, [&](ParamWrite& w) {
        w.mutable_gain()->set_element(element);
        w.mutable_gain()->set_db(dB);
    });
}
// With `on` false this asks for manual gain without giving a number, so the session has to choose
// the value. The restore cases in GainValues depend on that.
ParamWrite gainAuto(const std::string& target, const std::string& element, bool on) {
    return write(target, [&](ParamWrite& w) {
        w.mutable_gain()->set_element(element);
        w.mutable_gain()->set_auto_(on);
    });
}

// A refusal as the table states it; the target defaults to the write's target_id.
struct Refusal {
    std::string code;
    std::string message;
    // Set only where the error comes from the radio and carries its own target, such as "dev_x".
    // Comparing it tells a refusal by the radio from one by the session.
    std::optional<std::string> target = std::nullopt;
};

// The ASSERT leaves this helper only, not the calling test. It keeps the lines after it from
// reading an empty optional when the write was applied, and the caller then goes on with its own
// checks.
void expectRefusal(const std::optional<EngineError>& error, const Refusal& expected, const ParamWrite& w) {
    ASSERT_TRUE(error.has_value()) << "applied";
    EXPECT_EQ(error->code(), expected.code);
    EXPECT_EQ(error->message(), expected.message);
    EXPECT_EQ(error->target(), expected.target.value_or(w.target_id()));
}

// Adds to the session fixture a recorder for teardown scopes and for the events of one write. A
// test first makes a capture, then channels on it, then calls apply() and reads `emitted` and
// teardownsSeen(), which describe the latest write until the next apply().
struct WriteFixture : SessionFixture {
    // The hook captures `this`, so it has to be removed before the members it writes to are
    // destroyed. The mutex allows the hook to run on another thread than the test.
    WriteFixture() {
        store->setTeardownHook([this](const TeardownScope& scope) {
            std::lock_guard lock(teardownMutex);
            teardowns.push_back(scope);
        });
    }
    // The session's shutdown, in the base's destructor, outlives the recorded list.
    ~WriteFixture() { store->setTeardownHook(nullptr); }

    // A file radio at `rate` and its capture.
    engine::CaptureID fileCapture(const std::string& name, std::uint64_t sampleRate) {
        // The file is written at the centre the capture later asks for, because a file radio
        // refuses a centre that differs from its own even by 1 Hz.
        const auto path = writeIQFile(dir / name, sampleRate, center);
        const auto descriptor = registry->attachFileDevice(path, true);
        store->startDeviceMirror();
        // No rate is chosen here (0), and the capture runs at the rate of the file. The tests rely
        // on this when they expect 2,048,000 Hz as the widest channel for a file written at
        // wideRate.
        return store->createCapture(descriptor.id, center, 0, writer).id;
    }
    // The gain radio and its capture at `sampleRate`.
    engine::CaptureID gainCapture(std::vector<engine::GainState> reported = {},
                                  std::uint64_t sampleRate = wideRate) {
        // The fixture shares ownership of the radio with the registry, so a test can script
        // failures on it after the capture is already running.
        radio = std::make_shared<GainRadio>(std::move(reported));
        const auto attachment = registry->attachVirtualDevice(radio);
        store->startDeviceMirror();
        // The rate is passed explicitly here, as the radio offers four of them.
        return store->createCapture(attachment.descriptor.id, center, sampleRate, writer).id;
    }
    engine::ChannelID channel(const engine::CaptureID& capture, std::int64_t offsetHz,
                              engine::DemodMode mode = engine::DemodMode::nfm) {
        // Starts from the NFM defaults and changes only offset, mode and sub-audible detection. A
        // WFM channel made here therefore begins with the NFM settings in all other fields.
        engine::ChannelConfig config = nfmChannel(offsetHz);
        config.mode = mode;
        // Detection is on for NFM only. The mode change test starts from this value and expects it
        // to be off after the switch to AM.
        config.subAudibleDetect = mode == engine::DemodMode::nfm;
        return *engine::ChannelID::fromString(store->createChannel(capture, config, writer).channel_id());
    }

    // Applies the write and answers its refusal; `emitted` then holds the events it caused, anchors
    // left out.
    std::optional<EngineError> apply(const ParamWrite& w) {
        {
            // Cleared before the write, so teardowns from creating or destroying channels, or from
            // an earlier write, are not counted for this one.
            std::lock_guard lock(teardownMutex);
            teardowns.clear();
        }
        // Taken just before the write: only events with a higher sequence number are kept.
        // Anything the setup published stays out of `emitted`.
        const std::uint64_t before = store->seq();
        std::optional<EngineError> error = store->applyWrite(w, writer);
        // Replaced on refusals as well, so an empty list after a refused write means that nothing
        // but anchors was published.
        emitted.clear();
        for (const EventPtr& event : store->history())
            if (event->seq() > before && event->body_case() != corvane::v1::Event::kAnchor)
                emitted.push_back(event);
        return error;
    }
    // Each entry is a body kind with its state, such as "capture:CAPTURE_ACTIVE", in the order
    // published. Comparing the whole list checks order and count together.
    std::vector<std::string> emittedKinds() const { return describeAll(emitted); }
    // The last event of the write with that body.
    std::optional<corvane::v1::Event> lastEmitted(corvane::v1::Event::BodyCase body) const {
        // Searches from the end, so if a write publishes the same object twice the final state is
        // returned. The result is a copy and stays valid after the next apply().
        for (auto it = emitted.rbegin(); it != emitted.rend(); ++it)
            if ((*it)->body_case() == body)
                return **it;
        return std::nullopt;
    }
    // Returns a copy made under the lock, so the caller can compare it while the hook stays
    // installed.
    std::vector<TeardownScope> teardownsSeen() {
        std::lock_guard lock(teardownMutex);
        return teardowns;
    }
    // The gain the capture's last emitted event reports for the element.
    std::optional<corvane::v1::GainState> emittedGain(const std::string& element) const {
        // The answer is empty both when the write published no capture and when the capture does
        // not list the element. The name must match exactly, which lets GainValues check that
        // "lna" is reported as "LNA".
        auto event = lastEmitted(corvane::v1::Event::kCapture);
        if (!event)
            return std::nullopt;
        for (const auto& gain : event->capture().gains())
            if (gain.element() == element)
                return gain;
        return std::nullopt;
    }

    // One client makes every capture, channel and write, so events can be checked against its id
    // in caused_by.
    ClientContext writer = client();
    // Null until gainCapture() runs; tests on file captures must not use it.
    std::shared_ptr<GainRadio> radio;
    std::vector<EventPtr> emitted;
    std::mutex teardownMutex;
    std::vector<TeardownScope> teardowns;
};

// ---- Channel parameters ----

TEST(SessionWrites, ChannelWritesOnAWideCapture) {
    WriteFixture f;
    const engine::CaptureID capture = f.fileCapture("wide", wideRate);
    using Check = std::function<void(const corvane::v1::Channel&)>;
    // `make` takes the channel id as text because the channel exists only once the row runs.
    struct Case {
        std::string name;
        engine::DemodMode mode;
        std::int64_t startOffsetHz;
        std::function<ParamWrite(const std::string&)> make;
        std::optional<Refusal> refusal; // none: applied, then `check` holds for the channel event
        Check check = nullptr;
    };
    const auto nfm = engine::DemodMode::nfm;
    const auto wfm = engine::DemodMode::wfm;
    // A channel fits when |offset| + bandwidth / 2 is at most half the rate. For the 12,500 Hz NFM
    // channel that gives 1,024,000 - 6,250 = 1,017,750, so 1,017,751 is refused. At full width,
    // 1,024,000 + 0 fits and 1,024,000 + 1 does not. The most negative offset has no positive
    // counterpart in 64 bits, so it also checks that the fit test survives taking its magnitude.
    const std::vector<Case> cases = {
        {"offset at the edge", nfm, 0, [](auto& t) { return offset(t, 1'017'750); }, std::nullopt,
         [](auto& c) { EXPECT_EQ(c.offset_hz(), 1'017'750); }},
        {"negative offset at the edge", nfm, 0, [](auto& t) { return offset(t, -1'017'750); }, std::nullopt,
         [](auto& c) { EXPECT_EQ(c.offset_hz(), -1'017'750); }},
        {"offset one past the edge", nfm, 0, [](auto& t) { return offset(t, 1'017'751); },
         Refusal{"OFFSET_OUT_OF_CAPTURE", "offset 1017751 Hz falls outside the capture bandwidth"}},
        {"negative offset one past", nfm, 0, [](auto& t) { return offset(t, -1'017'751); },
         Refusal{"OFFSET_OUT_OF_CAPTURE", "offset -1017751 Hz falls outside the capture bandwidth"}},
        {"most negative offset", nfm, 0,
         [](auto& t) { return offset(t, std::numeric_limits<std::int64_t>::min()); },
         Refusal{"OFFSET_OUT_OF_CAPTURE",
                 "offset -9223372036854775808 Hz falls outside the capture bandwidth"}},
        {"whole capture at offset 0", wfm, 0, [](auto& t) { return bandwidth(t, 2'048'000); }, std::nullopt,
         [](auto& c) { EXPECT_EQ(c.bandwidth_hz(), 2'048'000u); }},
        {"whole capture off centre", wfm, 1, [](auto& t) { return bandwidth(t, 2'048'000); },
         Refusal{"OFFSET_OUT_OF_CAPTURE", "bandwidth 2048000 Hz does not fit the capture"}},
        {"wider than the capture", wfm, 0, [](auto& t) { return bandwidth(t, 2'048'001); },
         Refusal{"INVALID_ARGUMENT", "bandwidth 2048001 Hz must be in 1...2048000"}},
        {"zero bandwidth", nfm, 0, [](auto& t) { return bandwidth(t, 0); },
         Refusal{"INVALID_ARGUMENT", "bandwidth 0 Hz must be in 1...2048000"}},
        {"unspecified mode", nfm, 0,
         [](auto& t) {
             // Setting the field to its zero value still counts as giving a parameter, so the
             // answer is about the mode and not "param is required".
             return write(t, [](ParamWrite& w) { w.set_mode(corvane::v1::DEMOD_MODE_UNSPECIFIED); });
         },
         Refusal{"MODE_UNSUPPORTED", "demodulator unspecified is not available"}},
        {"unknown mode number", nfm, 0,
         [](auto& t) {
             // Proto3 enums are open: a number without a name is kept and reaches the session,
             // which must refuse it by itself and print the number.
             return write(t, [](ParamWrite& w) { w.set_mode(static_cast<corvane::v1::DemodMode>(9)); });
         },
         Refusal{"MODE_UNSUPPORTED", "demodulator UNRECOGNIZED(9) is not available"}},
        {"squelch at the floor", nfm, 0,
         [](auto& t) { return write(t, [](auto& w) { w.set_squelch_db(-200); }); }, std::nullopt,
         [](auto& c) {
             // The floor is inclusive: -200 is stored as given, while -200.5 in the next row is
             // refused.
             EXPECT_EQ(c.squelch_db(), -200);
             EXPECT_EQ(c.squelch_source(), corvane::v1::SQUELCH_MANUAL);
         }},
        {"squelch below the floor", nfm, 0,
         [](auto& t) { return write(t, [](auto& w) { w.set_squelch_db(-200.5); }); },
         Refusal{"INVALID_ARGUMENT", "squelch must be a dBFS value <= 0 or NaN"}},
        {"squelch above 0", nfm, 0, [](auto& t) { return write(t, [](auto& w) { w.set_squelch_db(0.5); }); },
         Refusal{"INVALID_ARGUMENT", "squelch must be a dBFS value <= 0 or NaN"}},
        {"squelch off", nfm, 0, [](auto& t) { return write(t, [](auto& w) { w.set_squelch_db(nan); }); },
         std::nullopt, [](auto& c) { EXPECT_TRUE(std::isnan(c.squelch_db())); }},
        {"auto squelch at 0", nfm, 0,
         [](auto& t) { return write(t, [](auto& w) { w.set_squelch_auto_db(0); }); }, std::nullopt,
         [](auto& c) {
             // Manual and automatic squelch share the squelch_db field and differ by the source.
             // The upper limit 0 is inclusive. NaN is refused here although the manual write takes
             // it, so a squelch can be switched off only by hand.
             EXPECT_EQ(c.squelch_db(), 0);
             EXPECT_EQ(c.squelch_source(), corvane::v1::SQUELCH_AUTO);
         }},
        {"auto squelch NaN", nfm, 0,
         [](auto& t) { return write(t, [](auto& w) { w.set_squelch_auto_db(nan); }); },
         Refusal{"INVALID_ARGUMENT", "an auto squelch must be a dBFS value <= 0"}},
        {"auto squelch below the floor", nfm, 0,
         [](auto& t) { return write(t, [](auto& w) { w.set_squelch_auto_db(-200.5); }); },
         Refusal{"INVALID_ARGUMENT", "an auto squelch must be a dBFS value <= 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::ChannelID id = f.channel(capture, c.startOffsetHz, c.mode);
        // A copy taken before the write, so the comparison after a refusal shows that no field was
        // changed halfway.
        const engine::ChannelConfig before = f.store->channelEngine(id)->config();
        const ParamWrite w = c.make(id.string());
        const auto error = f.apply(w);
        if (c.refusal) {
            expectRefusal(error, *c.refusal, w);
            EXPECT_TRUE(f.emitted.empty()) << "a refusal publishes nothing";
            EXPECT_EQ(f.store->channelEngine(id)->config(), before);
        } else {
            ASSERT_FALSE(error.has_value()) << error->description();
            // An applied channel write publishes the capture first and then the channel, even
            // though only the channel's settings changed.
            EXPECT_EQ(f.emittedKinds(),
                      (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "channel:CHANNEL_ACTIVE"}));
            const auto event = f.lastEmitted(corvane::v1::Event::kChannel);
            ASSERT_TRUE(event.has_value());
            EXPECT_EQ(event->caused_by().client_id(), f.writer.id);
            c.check(event->channel());
        }
        // Removes the channel so that the next row starts with none on the capture. The events
        // this causes are not seen, since apply() counts from its own start.
        f.store->destroyChannel(id, f.writer, false);
    }
}

// Streams of a channel are torn down on a mode change even when the audio rate stays equal, and
// the width survives the change. The rate is read beforehand to prove it really is equal,
// otherwise the teardown could be explained by a new rate.
TEST(SessionWrites, ModeChangeKeepsBandwidthAndTearsDownAudioStreams) {
    WriteFixture f;
    const engine::CaptureID capture = f.fileCapture("mode", SessionFixture::rate);
    const engine::ChannelID id = f.channel(capture, 10'000);
    const std::uint32_t audioRate = f.store->channelEngine(id)->audioRate();

    const auto error = f.apply(write(id.string(), [](ParamWrite& w) { w.set_mode(corvane::v1::AM); }));
    ASSERT_FALSE(error.has_value()) << error->description();
    const auto event = f.lastEmitted(corvane::v1::Event::kChannel);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->channel().mode(), corvane::v1::AM);
    // This is the width the NFM channel had; AM does not bring in a default of its own.
    EXPECT_EQ(event->channel().bandwidth_hz(), 12'500u);
    // The channel began with detection on, so this shows the write switched it off along with the
    // mode.
    EXPECT_FALSE(event->channel().subaudible_detect());
    ASSERT_EQ(f.store->channelEngine(id)->audioRate(), audioRate) << "AM and NFM share the audio rate here";
    EXPECT_EQ(f.teardownsSeen(), std::vector<TeardownScope>{TeardownScope::channelAudioRate(id)});

    // Same mode, same width: nothing for the streams to follow.
    ASSERT_FALSE(f.apply(offset(id.string(), 20'000)).has_value());
    // apply() emptied the list first, so this speaks of the offset write alone and not of the mode
    // change above.
    EXPECT_TRUE(f.teardownsSeen().empty());
}

// Checks that a target is looked up by the kind the parameter needs: centre, rate and gain want a
// capture, offset and squelch a channel, volume a sink. An id of another kind is answered like an
// unknown one.
TEST(SessionWrites, TargetsOfTheWrongKindOrUnknown) {
    WriteFixture f;
    const engine::CaptureID capture = f.fileCapture("kinds", SessionFixture::rate);
    const engine::ChannelID channel = f.channel(capture, 10'000);
    // Well-formed ids that belong to nothing in the store, as opposed to "radio one" below, which
    // is no id at all. Both get the same answer.
    const std::string unknownCapture = engine::CaptureID().string();
    const std::string unknownChannel = engine::ChannelID().string();
    struct Case {
        std::string name;
        ParamWrite write;
        Refusal refusal;
    };
    // In the rows about wrong targets the value itself is acceptable, for example the file's own
    // centre, so the target is the only possible reason for the refusal. The last three rows turn
    // this round: the capture exists and the file radio cannot do what is asked.
    const std::vector<Case> cases = {
        {"no parameter", write(capture.string(), nullptr), {"INVALID_ARGUMENT", "param is required"}},
        {"centre on a channel",
         center(channel.string(), SessionFixture::center),
         {"CAPTURE_NOT_FOUND", "no such capture"}},
        {"rate on an unknown capture",
         sampleRate(unknownCapture, SessionFixture::rate),
         {"CAPTURE_NOT_FOUND", "no such capture"}},
        {"gain on text", gainDB("radio one", "LNA", 10), {"CAPTURE_NOT_FOUND", "no such capture"}},
        {"offset on a capture", offset(capture.string(), 0), {"CHANNEL_NOT_FOUND", "no such channel"}},
        {"squelch on an unknown channel",
         write(unknownChannel, [](auto& w) { w.set_squelch_db(-50); }),
         {"CHANNEL_NOT_FOUND", "no such channel"}},
        {"volume on a channel",
         write(channel.string(), [](auto& w) { w.set_sink_volume(0.5); }),
         {"SINK_NOT_FOUND", "no such system-audio sink"}},
        {"volume on an unknown sink",
         write(engine::SinkID().string(), [](auto& w) { w.set_sink_volume(0.5); }),
         {"SINK_NOT_FOUND", "no such system-audio sink"}},
        {"gain on a radio without elements",
         gainDB(capture.string(), "LNA", 10),
         {"GAIN_ELEMENT_UNKNOWN", "this radio reports no gain elements"}},
        {"centre off the file's frequency",
         center(capture.string(), SessionFixture::center + 1),
         {"FREQ_OUT_OF_RANGE", "100000001 Hz is outside the device tuning range"}},
        {"rate the file does not have",
         sampleRate(capture.string(), 2'400'000),
         {"RATE_UNSUPPORTED", "2400000 sps is not a supported sample rate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusal(f.apply(c.write), c.refusal, c.write);
        EXPECT_TRUE(f.emitted.empty());
        // A refused rate can still tear streams down once the radio was asked, as a later test
        // shows. Here the refusal comes earlier, so nothing may be torn down.
        EXPECT_TRUE(f.teardownsSeen().empty());
    }
}

// ---- Sink volume ----

TEST(SessionWrites, SinkVolume) {
    WriteFixture f;
    const engine::CaptureID capture = f.fileCapture("sink", SessionFixture::rate);
    const engine::ChannelID channel = f.channel(capture, 10'000);
    corvane::v1::Sink request;
    request.mutable_system_audio()->set_audio_device_uid("hw:7");
    const std::string sink = f.store->attachSink(channel, request, f.writer).sink_id();

    struct Case {
        double volume;
        bool applied;
    };
    // Both ends are allowed. NaN needs its own row because it is neither below 0 nor above 1, so a
    // check for those two alone would let it through.
    for (const Case& c :
         {Case{1.0, true}, Case{0.0, true}, Case{1.01, false}, Case{-0.01, false}, Case{nan, false}}) {
        SCOPED_TRACE(c.volume);
        const ParamWrite w = write(sink, [&](ParamWrite& p) { p.set_sink_volume(c.volume); });
        const auto error = f.apply(w);
        if (!c.applied) {
            expectRefusal(error, {"INVALID_ARGUMENT", "volume must be within 0..1"}, w);
            EXPECT_TRUE(f.emitted.empty());
            continue;
        }
        ASSERT_FALSE(error.has_value()) << error->description();
        EXPECT_EQ(f.emittedKinds(), std::vector<std::string>{"sink:SINK_ACTIVE"});
        const auto event = f.lastEmitted(corvane::v1::Event::kSink);
        // Exact comparison works because 0 and 1 have exact floating-point forms.
        EXPECT_EQ(event->sink().system_audio().volume(), c.volume);
        // The volume is changed inside the existing message, so the other fields of the sink must
        // survive.
        EXPECT_EQ(event->sink().system_audio().audio_device_uid(), "hw:7");
        // The stored message changed too: a snapshot hands it out.
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        ASSERT_EQ(state.sinks_size(), 1);
        EXPECT_EQ(state.sinks(0).system_audio().volume(), c.volume);
    }
    // Scoped to the sink's capture: a watcher of that capture sees it, one of another capture does not.
    const auto own = f.store->events(EventScopeFilter::capture(capture), std::nullopt);
    const auto other = f.store->events(EventScopeFilter::capture(engine::CaptureID()), std::nullopt);
    ASSERT_FALSE(f.apply(write(sink, [](ParamWrite& p) { p.set_sink_volume(0.25); })).has_value());
    const auto seen = [](const EventSubscription& events) {
        int sinks = 0;
        // Waits up to 50 ms for events, so the count for the other capture is a real absence and
        // not a look taken too early.
        for (const auto& event : drain(events, std::chrono::milliseconds(50)))
            sinks += event->body_case() == corvane::v1::Event::kSink;
        return sinks;
    };
    EXPECT_EQ(seen(own), 1);
    EXPECT_EQ(seen(other), 0);
}

// ---- Capture parameters on a tuner ----

TEST(SessionWrites, CentreMovesTheCaptureAndParksChannelsThatLeave) {
    WriteFixture f;
    const engine::CaptureID capture = f.gainCapture();
    // The capture is centred at 100 MHz, so this channel listens at 101 MHz. After the move to 110
    // MHz it would need an offset of -9 MHz, far beyond half the rate, 1.024 MHz.
    const engine::ChannelID channel = f.channel(capture, 1'000'000, engine::DemodMode::wfm);

    expectRefusal(f.apply(center(capture.string(), 23'999'999)),
                  {"FREQ_OUT_OF_RANGE", "23999999 Hz is outside the device tuning range"},
                  center(capture.string(), 23'999'999));

    ASSERT_FALSE(f.apply(center(capture.string(), 110'000'000)).has_value());
    // The channel keeps existing and is published as out of capture; the write itself still
    // succeeds.
    EXPECT_EQ(f.emittedKinds(),
              (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "channel:OUT_OF_CAPTURE"}));
    EXPECT_EQ(f.lastEmitted(corvane::v1::Event::kCapture)->capture().center_hz(), 110'000'000u);
    // A successful write also marks the capture as recently used by a client.
    EXPECT_GT(f.store->captureProto(capture)->activity().last_interactive_write_ns(), 0);

    // Out of capture: the width is checked against the rate only, not the fit.
    ASSERT_FALSE(f.apply(bandwidth(channel.string(), 2'048'000)).has_value());
    EXPECT_EQ(f.lastEmitted(corvane::v1::Event::kChannel)->channel().bandwidth_hz(), 2'048'000u);
    expectRefusal(f.apply(bandwidth(channel.string(), 2'048'001)),
                  {"INVALID_ARGUMENT", "bandwidth 2048001 Hz must be in 1...2048000"},
                  bandwidth(channel.string(), 2'048'001));

    // The radio's own refusal is the answer, and nothing is published.
    f.radio->script.failOn("tune", EngineError::deviceIO("tuner did not lock", "dev_x"));
    expectRefusal(f.apply(center(capture.string(), 120'000'000)),
                  {"DEVICE_IO", "tuner did not lock", "dev_x"}, center(capture.string(), 120'000'000));
    EXPECT_TRUE(f.emitted.empty());
}

// Three rate writes with different outcomes: refused before the radio, applied, and refused by the
// radio. Only the first leaves events and streams untouched, because from the moment the radio is
// asked the streams are torn down and the state is published whatever the answer.
TEST(SessionWrites, SampleRateAppliedOrRefusedStillPublishesAndTearsDown) {
    WriteFixture f;
    const engine::CaptureID capture = f.gainCapture();
    const engine::ChannelID channel = f.channel(capture, 10'000);
    const auto rateTeardown = std::vector<TeardownScope>{TeardownScope::captureRate(capture)};

    const ParamWrite unlisted = sampleRate(capture.string(), 3'000'000);
    expectRefusal(f.apply(unlisted), {"RATE_UNSUPPORTED", "3000000 sps is not a supported sample rate"},
                  unlisted);
    EXPECT_TRUE(f.emitted.empty());
    EXPECT_TRUE(f.teardownsSeen().empty());

    ASSERT_FALSE(f.apply(sampleRate(capture.string(), 1'024'000)).has_value());
    EXPECT_EQ(f.lastEmitted(corvane::v1::Event::kCapture)->capture().sample_rate(), 1'024'000u);
    EXPECT_TRUE(f.lastEmitted(corvane::v1::Event::kChannel).has_value()) << "channels are published again";
    EXPECT_EQ(f.teardownsSeen(), rateTeardown);

    f.radio->script.failOn("setSampleRate", EngineError::rateUnsupported(240'000, "dev_x"));
    const ParamWrite refused = sampleRate(capture.string(), 240'000);
    // The text is the same as for the unlisted rate. The target tells them apart: the capture's id
    // when the session refuses, "dev_x" when the radio does.
    expectRefusal(f.apply(refused),
                  {"RATE_UNSUPPORTED", "240000 sps is not a supported sample rate", "dev_x"}, refused);
    const auto event = f.lastEmitted(corvane::v1::Event::kCapture);
    ASSERT_TRUE(event.has_value()) << "a refused rate still publishes the capture";
    // The published capture still carries the rate applied before, so clients are not left
    // believing in 240,000.
    EXPECT_EQ(event->capture().sample_rate(), 1'024'000u);
    const auto channelEvent = f.lastEmitted(corvane::v1::Event::kChannel);
    ASSERT_TRUE(channelEvent.has_value()) << "and its channels";
    EXPECT_EQ(channelEvent->channel().channel_id(), channel.string());
    // apply() cleared the list, so this is a second teardown caused by the refused write and not
    // the one from 1,024,000.
    EXPECT_EQ(f.teardownsSeen(), rateTeardown);
}

// ---- Gains ----

TEST(SessionWrites, GainRefusals) {
    WriteFixture f;
    const engine::CaptureID capture = f.gainCapture();
    const std::string target = capture.string();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        ParamWrite write;
        Refusal refusal;
    };
    // Names are matched without regard to case and the message uses the radio's spelling, so "mix"
    // is answered as MIX. That element exists but has no automatic mode. An unknown name is
    // answered with the list of those that do exist.
    const std::vector<Case> cases = {
        {"infinite dB", gainDB(target, "LNA", inf), {"INVALID_ARGUMENT", "gain db must be finite"}},
        {"NaN dB", gainDB(target, "LNA", nan), {"INVALID_ARGUMENT", "gain db must be finite"}},
        {"unknown element",
         gainDB(target, "IF", 10),
         {"GAIN_ELEMENT_UNKNOWN", "no gain element named IF; this radio's are LNA, VGA and MIX"}},
        {"automatic where there is none",
         gainAuto(target, "mix", true),
         {"GAIN_ELEMENT_UNKNOWN", "no gain element named MIX"}},
        {"no value",
         write(target, [](ParamWrite& w) { w.mutable_gain()->set_element("VGA"); }),
         {"INVALID_ARGUMENT", "gain value is required"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusal(f.apply(c.write), c.refusal, c.write);
        EXPECT_TRUE(f.emitted.empty());
    }
    // A prefix search at position 0: it yields 0 only for entries that begin with "setGain". Other
    // calls, such as those from starting the capture, are allowed.
    for (const std::string& call : f.radio->script.calls())
        EXPECT_NE(call.rfind("setGain", 0), 0u) << "a refusal before the radio reached it";

    f.radio->script.failOn("setGain", EngineError::deviceIO("gain write failed", "dev_x"));
    expectRefusal(f.apply(gainDB(target, "LNA", 10)), {"DEVICE_IO", "gain write failed", "dev_x"},
                  gainDB(target, "LNA", 10));
    EXPECT_TRUE(f.emitted.empty());
    // The scripted failure is still set up, but the radio checks this flag first, so the foreign
    // exception is the one thrown.
    f.radio->throwForeignOnGain();
    // An exception that is not an EngineError must not escape from applyWrite. It becomes INTERNAL
    // with the exception's text, and the target is the write's own since the exception carries
    // none.
    expectRefusal(f.apply(gainDB(target, "LNA", 10)), {"INTERNAL", "driver fell over"},
                  gainDB(target, "LNA", 10));
    EXPECT_TRUE(f.emitted.empty());
}

// Each case gives the radio's starting report and a series of writes, and checks the gain
// published after each. Together they show where manual gain gets its number: the last value set
// by hand, else a fixed value the radio reports, else a middle value.
TEST(SessionWrites, GainValues) {
    using engine::GainState;
    using engine::GainValue;
    struct Step {
        // A plain function pointer is enough, as the lambdas capture nothing. The target is passed
        // in later because the capture is made inside the loop.
        ParamWrite (*make)(const std::string&);
        std::string element;      // as the capture reports it afterwards
        std::optional<double> dB; // none: automatic
    };
    struct Case {
        std::string name;
        std::vector<GainState> reported; // what the radio reports before any write
        std::vector<Step> steps;
    };
    // Worked values: LNA accepts 0, 10, 20 and 30, so 17.3 goes to 20 (2.7 away) and not 10 (7.3
    // away). The middle of that even-sized list is the upper one, 20. VGA has no list, so 17.3
    // stays as it is and the middle is (0 + 62) / 2 = 31. After an automatic period the radio no
    // longer reports 20, so the session itself must have remembered it.
    const std::vector<Case> cases = {
        {"lna is the radio's LNA, and its value is kept under that name",
         {},
         {{[](auto& t) { return gainDB(t, "lna", 10); }, "LNA", 10},
          {[](auto& t) { return gainAuto(t, "LNA", true); }, "LNA", std::nullopt},
          {[](auto& t) { return gainAuto(t, "LNA", false); }, "LNA", 10}}},
        {"an empty name is the first element", {}, {{[](auto& t) { return gainDB(t, "", 30); }, "LNA", 30}}},
        {"17.3 dB snaps to the valid 20", {}, {{[](auto& t) { return gainDB(t, "LNA", 17.3); }, "LNA", 20}}},
        {"17.3 dB passes unchanged without valid values",
         {},
         {{[](auto& t) { return gainDB(t, "VGA", 17.3); }, "VGA", 17.3}}},
        {"manual off after 20 dB and an automatic period restores 20",
         {},
         {{[](auto& t) { return gainDB(t, "VGA", 20); }, "VGA", 20},
          {[](auto& t) { return gainAuto(t, "VGA", true); }, "VGA", std::nullopt},
          {[](auto& t) { return gainAuto(t, "VGA", false); }, "VGA", 20}}},
        {"manual off on a fresh automatic element takes the middle valid value",
         {GainState{"LNA", GainValue::automatic()}},
         {{[](auto& t) { return gainAuto(t, "LNA", false); }, "LNA", 20}}},
        {"manual off keeps the fixed value the radio reports",
         {GainState{"VGA", GainValue::db(14)}},
         {{[](auto& t) { return gainAuto(t, "VGA", false); }, "VGA", 14}}},
        {"manual off without valid values or report takes the middle of the range",
         {},
         {{[](auto& t) { return gainAuto(t, "VGA", false); }, "VGA", 31}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session and radio for each case, as a remembered manual value would otherwise
        // change the next case's restore. The steps within a case share it on purpose.
        WriteFixture f;
        const engine::CaptureID capture = f.gainCapture(c.reported);
        for (const Step& step : c.steps) {
            const ParamWrite w = step.make(capture.string());
            const auto error = f.apply(w);
            ASSERT_FALSE(error.has_value()) << error->description();
            // There are no channels here, and a gain write publishes the capture once.
            EXPECT_EQ(f.emittedKinds(), std::vector<std::string>{"capture:CAPTURE_ACTIVE"});
            const auto gain = f.emittedGain(step.element);
            ASSERT_TRUE(gain.has_value());
            EXPECT_EQ(gain->auto_(), !step.dB.has_value());
            if (step.dB) {
                EXPECT_DOUBLE_EQ(gain->db(), *step.dB);
            }
        }
    }
}

} // namespace
} // namespace corvane::server
