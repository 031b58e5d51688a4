// The squelch gate of recordings and the held audio in front of the part file.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/HeldAudio.hpp"
#include "CorvaneServer/Recording/RecordGateMachine.hpp"

namespace corvane::server {
namespace {

using Kind = RecordGateMachine::Action::Kind;
using Actions = RecordGateMachine::Actions;

// Keeps the order of the list, since a step's answer is compared as a whole: the same actions in
// another order fail.
Actions acts(std::initializer_list<std::pair<Kind, std::uint64_t>> list) {
    Actions out;
    for (const auto& [kind, sample] : list)
        out.push_back({kind, sample});
    return out;
}

// One step against the machine and the actions it must answer.
struct GateStep {
    // Takes the machine by reference, so what one step changes is still there for the next.
    std::function<Actions(RecordGateMachine&)> call;
    Actions expected;
};

struct GateCase {
    const char* name;
    // In capture samples, in the order the machine's constructor takes them. A quiet of 0 turns
    // the quiet end off: the cases with it advance well past the close and expect no quiet action.
    std::uint64_t preRoll, hang, quiet;
    std::vector<GateStep> steps;
};

TEST(RecordGateMachine, AnswersEachCallWithItsActionsInOrder) {
    // The sample is captured by value, because the step runs long after the helper that made it
    // has returned.
    auto open = [](std::uint64_t t) {
        return [t](RecordGateMachine& g) { return g.squelchChanged(true, t); };
    };
    auto close = [](std::uint64_t t) {
        return [t](RecordGateMachine& g) { return g.squelchChanged(false, t); };
    };
    auto advance = [](std::uint64_t t) { return [t](RecordGateMachine& g) { return g.advance(t); }; };
    auto lost = [](std::uint64_t t) { return [t](RecordGateMachine& g) { return g.coverageLost(t); }; };
    auto finish = [](std::uint64_t t) { return [t](RecordGateMachine& g) { return g.finish(t); }; };
    auto begin = [](std::uint64_t t) { return [t](RecordGateMachine& g) { return g.begin(t); }; };
    auto seed = [](std::uint64_t t) { return [t](RecordGateMachine& g) { return g.openWithoutFade(t); }; };

    // Openings move only the part's start: with a pre-roll of 500, an opening at 2000 opens the
    // part at 1500 but fades and reports at 2000. A pre-roll of 24000 before sample 1000 stops at
    // 0 and does not wrap. Hang and quiet both count from the close, so a close at 500 with a hang
    // of 100 and a quiet of 1000 ends the part at 600 and the recording at 1500. A change may also
    // carry a sample behind the last advance, as the opening at 900 after 1199 does.
    const std::vector<GateCase> cases = {
        {"pre-roll before sample 0 opens at 0",
         24000,
         100,
         0,
         {{open(1000), acts({{Kind::openPart, 0}, {Kind::fadeIn, 1000}, {Kind::squelchOpened, 1000}})}}},
        {"pre-roll reaches back",
         500,
         100,
         0,
         {{open(2000), acts({{Kind::openPart, 1500}, {Kind::fadeIn, 2000}, {Kind::squelchOpened, 2000}})}}},
        {"a reopen within the hang keeps the part",
         0,
         1000,
         0,
         {{open(100), acts({{Kind::openPart, 100}, {Kind::fadeIn, 100}, {Kind::squelchOpened, 100}})},
          {close(200), acts({{Kind::silenceTail, 200}, {Kind::squelchClosed, 200}})},
          {advance(1199), {}},
          {open(900), acts({{Kind::fadeIn, 900}, {Kind::squelchOpened, 900}})},
          {advance(5000), {}}}},
        {"the hang ends exactly at close plus hang",
         0,
         1000,
         0,
         {{open(0), acts({{Kind::openPart, 0}, {Kind::fadeIn, 0}, {Kind::squelchOpened, 0}})},
          {close(500), acts({{Kind::silenceTail, 500}, {Kind::squelchClosed, 500}})},
          {advance(1499), {}},
          {advance(1500), acts({{Kind::closePart, 1500}})},
          {advance(1600), {}}}},
        {"hang and quiet end in one call, quiet counted from the close",
         0,
         1000,
         400,
         {{open(0), acts({{Kind::openPart, 0}, {Kind::fadeIn, 0}, {Kind::squelchOpened, 0}})},
          {close(500), acts({{Kind::silenceTail, 500}, {Kind::squelchClosed, 500}})},
          {advance(1500), acts({{Kind::closePart, 1500}, {Kind::quiet, 0}})},
          {open(2000), {}}}},
        {"quiet longer than the hang ends later",
         0,
         100,
         1000,
         {{open(0), acts({{Kind::openPart, 0}, {Kind::fadeIn, 0}, {Kind::squelchOpened, 0}})},
          {close(500), acts({{Kind::silenceTail, 500}, {Kind::squelchClosed, 500}})},
          {advance(600), acts({{Kind::closePart, 600}})},
          {advance(1499), {}},
          {advance(1500), acts({{Kind::quiet, 0}})}}},
        {"a squelch that never opens ends by quiet from the start",
         0,
         100,
         1000,
         {{begin(5000), {}}, {advance(5999), {}}, {advance(6000), acts({{Kind::quiet, 0}})}}},
        {"coverage lost while closed restarts the quiet count",
         0,
         100,
         1000,
         {{begin(0), {}}, {lost(800), {}}, {advance(1000), {}}, {advance(1800), acts({{Kind::quiet, 0}})}}},
        {"coverage lost while open closes at the loss",
         0,
         100,
         0,
         {{open(10), acts({{Kind::openPart, 10}, {Kind::fadeIn, 10}, {Kind::squelchOpened, 10}})},
          {lost(50), acts({{Kind::squelchClosed, 50}, {Kind::closePart, 50}})},
          {advance(500), {}}}},
        {"coverage lost while hanging ends the part at the loss",
         0,
         1000,
         0,
         {{open(10), acts({{Kind::openPart, 10}, {Kind::fadeIn, 10}, {Kind::squelchOpened, 10}})},
          {close(20), acts({{Kind::silenceTail, 20}, {Kind::squelchClosed, 20}})},
          {lost(30), acts({{Kind::closePart, 30}})}}},
        {"finish while open, and nothing after it",
         0,
         1000,
         0,
         {{open(10), acts({{Kind::openPart, 10}, {Kind::fadeIn, 10}, {Kind::squelchOpened, 10}})},
          {finish(90), acts({{Kind::squelchClosed, 90}, {Kind::closePart, 90}})},
          {open(100), {}},
          {lost(110), {}},
          {finish(120), {}}}},
        {"finish while hanging",
         0,
         1000,
         0,
         {{open(10), acts({{Kind::openPart, 10}, {Kind::fadeIn, 10}, {Kind::squelchOpened, 10}})},
          {close(20), acts({{Kind::silenceTail, 20}, {Kind::squelchClosed, 20}})},
          {finish(30), acts({{Kind::closePart, 30}})}}},
        {"open without fade only from closed",
         500,
         1000,
         0,
         {{seed(70), acts({{Kind::openPart, 70}, {Kind::squelchOpened, 70}})},
          {seed(80), {}},
          {close(90), acts({{Kind::silenceTail, 90}, {Kind::squelchClosed, 90}})},
          {seed(95), {}}}},
        {"repeated transitions change nothing",
         0,
         10,
         0,
         {{close(5), {}},
          {open(6), acts({{Kind::openPart, 6}, {Kind::fadeIn, 6}, {Kind::squelchOpened, 6}})},
          {open(7), {}},
          {close(8), acts({{Kind::silenceTail, 8}, {Kind::squelchClosed, 8}})},
          {close(9), {}}}},
    };
    for (const GateCase& c : cases) {
        // Each case starts from a fresh machine, while its steps share it and so must run in
        // order.
        RecordGateMachine gate(c.preRoll, c.hang, c.quiet);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(c.steps[i].call(gate), c.steps[i].expected) << c.name << ", step " << i;
    }
}

// A hang of the largest value added to a close at 20 would wrap to 19, and any later advance would
// then end the part and report quiet at once. The sums have to stop at the top instead, so even
// top - 1 is still within the hang.
TEST(RecordGateMachine, SumsNearTheTopDoNotWrap) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    RecordGateMachine gate(0, top, top);
    gate.squelchChanged(true, 10);
    gate.squelchChanged(false, 20);
    EXPECT_TRUE(gate.advance(top - 1).empty());
}

// ---- Held audio ----

std::vector<float> ones(std::size_t n) {
    // Every sample is 1, so a shaped sample's value is the gain applied to it and can be compared
    // with the window's formula directly.
    return std::vector<float>(n, 1.0f);
}

TEST(HeldAudio, RecorderValuesFollowTheRates) {
    const HeldAudio held = HeldAudio::forRecording(2'400'000, 48'000, 32768);
    EXPECT_EQ(held.perAudio(), 50.0);
    // 5 ms at 2,400,000 capture samples a second.
    EXPECT_EQ(held.fadeSamples(), 12000u);
    // Room for the silenced tail and the fade ahead of it: (32768 + 12000) / 50 = 895.36, taken up
    // to a whole audio sample.
    EXPECT_EQ(held.capacity(), 896);
    // An audio rate below 2 counts as 1.
    EXPECT_EQ(HeldAudio::forRecording(1000, 0, 0).perAudio(), 1000.0);
}

// The constructor takes the capacity in audio samples, the capture samples per audio sample and
// the fade's length in capture samples. A push gives its audio and the capture sample at which
// that audio ends.
TEST(HeldAudio, PushReleasesTheOldestBeyondCapacity) {
    HeldAudio held(896, 1, 0);
    // An empty push changes nothing, not even the end: it stays at 0 although 500 was given.
    EXPECT_TRUE(held.push({}, 500).empty());
    EXPECT_EQ(held.endSample(), 0u);
    std::vector<float> in(1000);
    // Each value equals its position, so the checks can tell which samples left and which stayed.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);
    // 1000 pushed into room for 896 releases 1000 - 896 = 104, the values 0 to 103. The start is
    // derived from the end in the same way, end less held samples times capture samples per audio
    // sample.
    const auto out = held.push(in, 1000);
    ASSERT_EQ(out.size(), 104u);
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(out.back(), 103.0f);
    EXPECT_EQ(held.held(), 896u);
    EXPECT_EQ(held.samples().front(), 104.0f);
    EXPECT_EQ(held.startSample(), 104u);
    held.push(ones(1), 900);
    EXPECT_EQ(held.endSample(), 1000u) << "a push ending earlier leaves the end where it was";

    // With no capacity nothing is delayed: the whole push comes straight back.
    HeldAudio none(0, 1, 0);
    EXPECT_EQ(none.push(ones(7), 7).size(), 7u);
}

TEST(HeldAudio, SilenceZeroesTheTailAndFadesAheadOfIt) {
    // One capture sample per audio sample: sample i lies at position i.
    const std::uint64_t t = 60000;
    // The capacity takes the whole push, so nothing is released and an index into the samples
    // stays equal to the position.
    HeldAudio held(70000, 1, 12000);
    held.push(ones(70000), 70000);
    // Silences [27232, 60000) and fades over the 12000 before it, [15232, 27232). Both ranges
    // leave out their end, so the sample at t itself keeps its value, and the fade's last sample
    // is close to 0 but not part of the silence.
    held.silence(t, 32768);
    const auto& s = held.samples();
    for (std::uint64_t p : {t - 32768, t - 1000, t - 1})
        EXPECT_EQ(s[p], 0.0f) << p;
    EXPECT_EQ(s[t], 1.0f);
    EXPECT_EQ(s[t + 5000], 1.0f);
    EXPECT_EQ(s[t - 44768], 1.0f) << "the fade starts at gain 1";
    EXPECT_NEAR(s[t - 32768 - 6000], 0.5, 1e-3);
    EXPECT_LT(s[t - 32769], 0.001f);
    EXPECT_EQ(s[t - 44769], 1.0f);

    HeldAudio whole(100, 1, 10);
    whole.push(ones(100), 100);
    // The tail of 80 is longer than the 50 samples before t. Its start is held at 0, where t -
    // tail would wrap, and that leaves the fade no range.
    whole.silence(50, 80);
    for (std::uint64_t p = 0; p < 50; ++p)
        EXPECT_EQ(whole.samples()[p], 0.0f) << "a tail as long as t silences all before it, fading nothing";
    EXPECT_EQ(whole.samples()[50], 1.0f);
}

TEST(HeldAudio, WindowsPastTheReceivedAudioShapeLaterPushes) {
    HeldAudio held(1000, 1, 10);
    held.push(ones(100), 100);
    // The audio ends at 100 here, so the window touches nothing yet and has to be kept for the
    // push that brings positions 100 to 199.
    held.silence(200, 50); // silence [150, 200), fade [140, 150)
    held.push(ones(100), 200);
    const auto& s = held.samples();
    EXPECT_EQ(s[139], 1.0f);
    EXPECT_EQ(s[140], 1.0f);
    EXPECT_LT(s[149], 0.05f);
    EXPECT_EQ(s[150], 0.0f);
    EXPECT_EQ(s[199], 0.0f);
    held.push(ones(10), 210);
    EXPECT_EQ(held.samples()[205], 1.0f) << "the window died once the audio reached its end";
}

TEST(HeldAudio, FadeInSilencesBeforeAndFadesFromTheOpening) {
    HeldAudio held(1000, 1, 0);
    held.push(ones(100), 100);
    // A length of 0 is taken as 1, which makes the window [50, 51): gain 0 at the opening and full
    // gain from 51 on.
    held.fadeIn(50, 0); // a fade of length 1
    const auto& s = held.samples();
    EXPECT_EQ(s[50], 0.0f);
    EXPECT_EQ(s[51], 1.0f);
    EXPECT_EQ(s[49], 1.0f) << "the guard is less than one audio sample's span";

    // Audio sample 12 begins at 48 and spans the opening at 50, so it would let through sound from
    // before it. The guard reaches 3 back to 47 and silences it, while sample 11 at 44 ends before
    // the opening and is kept.
    HeldAudio coarse(1000, 4, 0); // guard of 3 capture samples
    coarse.push(ones(25), 100);   // positions 0, 4, ..., 96
    coarse.fadeIn(50, 20);
    const auto& c = coarse.samples();
    EXPECT_EQ(c[12], 0.0f) << "position 48 lies in the guard";
    EXPECT_EQ(c[11], 1.0f);
    // Position 60 is 10 into a fade of 20, so the gain is one half; position 72, checked next,
    // lies past the fade's end at 70.
    EXPECT_NEAR(c[15], (1 - std::cos(std::numbers::pi * 10 / 20)) / 2, 1e-6);
    EXPECT_EQ(c[18], 1.0f);

    HeldAudio ahead(1000, 1, 0);
    ahead.push(ones(10), 10);
    ahead.fadeIn(20, 10);
    ahead.push(ones(30), 40);
    const auto& a = ahead.samples();
    EXPECT_EQ(a[20], 0.0f);
    EXPECT_NEAR(a[25], 0.5, 1e-6);
    EXPECT_EQ(a[30], 1.0f);
}

TEST(HeldAudio, DrainSplitsAtTheSampleAndEmpties) {
    struct Case {
        std::uint64_t at;
        std::size_t kept, after;
    };
    // The split counts back from the end in whole audio samples, rounded. At 85 that is (100 - 85)
    // / 10 = 1.5, which rounds to 2, so the sample at 80 straddling the split goes to the later
    // side. A split past the end leaves nothing after it.
    for (const Case& c : std::vector<Case>{{100, 10, 0}, {500, 10, 0}, {80, 8, 2}, {0, 0, 10}, {85, 8, 2}}) {
        HeldAudio held(100, 10, 0);
        held.push(ones(10), 100); // positions 0, 10, ..., 90
        const auto drained = held.drain(c.at);
        EXPECT_EQ(drained.kept.size(), c.kept) << c.at;
        EXPECT_EQ(drained.after.size(), c.after) << c.at;
        EXPECT_EQ(held.held(), 0u);
        // Draining takes the audio but not the place in the capture: the next push goes on from
        // this end.
        EXPECT_EQ(held.endSample(), 100u);
    }
}

// The ring wraps after the first release: the shaping must follow positions, not storage.
TEST(HeldAudio, SilenceAcrossTheWrapPoint) {
    HeldAudio held(8, 1, 4);
    held.push(ones(5), 5);                   // positions 0..4
    EXPECT_EQ(held.push(ones(5), 10).size(), 2u); // 0 and 1 leave; 8 and 9 wrap to the ring's front
    held.silence(10, 3);                     // fade [3, 7), silence [7, 10)
    const auto s = held.samples();
    ASSERT_EQ(s.size(), 8u); // positions 2..9
    // The closing gain over [3, 7): 1 at 3, one half at 5. The samples begin at position 2, hence
    // the index p - 2 below.
    const auto fade = [](double p) { return static_cast<float>((1 + std::cos(std::numbers::pi * (p - 3) / 4)) / 2); };
    EXPECT_EQ(s[0], 1.0f);
    for (int p = 3; p < 7; ++p)
        EXPECT_NEAR(s[p - 2], fade(p), 1e-6) << p;
    for (int p = 7; p < 10; ++p)
        EXPECT_EQ(s[p - 2], 0.0f) << p;
    EXPECT_EQ(held.startSample(), 2u);
}

TEST(HeldAudio, PendingFadeInAcrossTheWrapPoint) {
    HeldAudio held(8, 1, 0);
    held.push(ones(6), 6);
    held.fadeIn(8, 4); // fade [8, 12), reaching past the audio
    // Brings positions 6 to 9, the first two of the fade among them. The next push must shape only
    // its own samples from 10 on: if the window met position 9 twice, its gain of about 0.146
    // would be squared.
    EXPECT_EQ(held.push(ones(4), 10).size(), 2u);
    EXPECT_EQ(held.push(ones(4), 14).size(), 4u);
    const auto s = held.samples();
    ASSERT_EQ(s.size(), 8u); // positions 6..13, 8 and beyond stored across the wrap
    const auto gain = [](double p) { return static_cast<float>((1 - std::cos(std::numbers::pi * (p - 8) / 4)) / 2); };
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 1.0f);
    for (int p = 8; p < 12; ++p)
        EXPECT_NEAR(s[p - 6], gain(p), 1e-6) << p;
    EXPECT_EQ(s[6], 1.0f);
    EXPECT_EQ(s[7], 1.0f);

    // A push longer than the ring releases part of itself, shaped like the rest.
    HeldAudio small(4, 1, 0);
    small.push(ones(2), 2);
    small.fadeIn(4, 4);
    std::vector<float> released;
    // Twelve samples meet a capacity of 4, so 8 leave, and positions 2 to 7 among them come from
    // this same push. Shaping therefore has to happen before the release, or the fade over [4, 8)
    // would go out unshaped.
    small.push(ones(10), 12, released);
    ASSERT_EQ(released.size(), 8u); // positions 0..7
    EXPECT_EQ(released[1], 1.0f);
    EXPECT_EQ(released[4], 0.0f);
    EXPECT_NEAR(released[5], (1 - std::cos(std::numbers::pi / 4)) / 2, 1e-6);
    EXPECT_EQ(small.samples(), ones(4));
    small.push({}, 20, released);
    EXPECT_TRUE(released.empty()) << "the out form clears what it was given";
}

TEST(HeldAudio, DrainAcrossTheWrapPoint) {
    HeldAudio held(6, 1, 0);
    std::vector<float> in(10);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);
    held.push(std::span<const float>(in).first(4), 4);
    held.push(std::span<const float>(in).subspan(4), 10); // holds 4..9, 8 and 9 wrapped
    // The end is 10, so 3 samples lie from 7 on and the other 3 of those held lie before it. Both
    // halves must come out in the order of their positions, though the storage order differs.
    const auto drained = held.drain(7);
    EXPECT_EQ(drained.kept, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(drained.after, (std::vector<float>{7, 8, 9}));
    held.push(ones(3), 13);
    EXPECT_EQ(held.samples(), ones(3)) << "the ring starts over after a drain";
}

// The delay line as a plain list that erases its released samples from the front, with every gain
// from std::cos: the ring must give the same samples over random pushes, windows and drains (to
// 1e-6, as its fades take their cosines from a rotation).
class ListHeldAudio {
public:
    ListHeldAudio(std::size_t capacity, double perAudio, std::uint64_t fade)
        : capacity_(capacity), perAudio_(perAudio), fade_(fade) {}
    // Appends, shapes the new samples by the waiting windows, then releases what exceeds the
    // capacity. The end is raised before the shaping, because positions are counted back from it.
    std::vector<float> push(std::span<const float> audio, std::uint64_t e) {
        if (audio.empty())
            return {};
        // Windows are applied from here on only: the samples before it met them when the window
        // was added or in an earlier push.
        const std::size_t start = samples_.size();
        samples_.insert(samples_.end(), audio.begin(), audio.end());
        end_ = std::max(end_, e);
        for (const auto& w : windows_)
            apply(w, start);
        // A window whose end the audio has reached is dropped, so it shapes no later push.
        std::erase_if(windows_, [&](const W& w) { return w.c <= end_; });
        if (samples_.size() <= capacity_)
            return {};
        const std::size_t n = samples_.size() - capacity_;
        std::vector<float> out(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    void silence(std::uint64_t t, std::uint64_t tail) {
        std::uint64_t from = 0, f0 = 0;
        // Only a tail shorter than t can be subtracted from it. Otherwise both starts stay 0:
        // everything before t is silenced and the fade is empty.
        if (tail < t) {
            from = t - tail;
            f0 = from < fade_ ? 0 : from - fade_;
        }
        add({true, f0, from, t});
    }
    void fadeIn(std::uint64_t s, std::uint64_t n) {
        // One less than the capture samples an audio sample spans, rounded up: 3 for 4, 2 for 2.5,
        // and 0 for 1 or less.
        const auto guard = static_cast<std::uint64_t>(std::max(std::ceil(perAudio_) - 1, 0.0));
        add({false, s < guard ? 0 : s - guard, s, s + std::max<std::uint64_t>(n, 1)});
    }
    // Gives the samples before t and those from t on, and forgets the waiting windows but keeps
    // the end.
    std::pair<std::vector<float>, std::vector<float>> drain(std::uint64_t t) {
        std::size_t after = 0;
        if (t < end_)
            after = static_cast<std::size_t>(std::llround(static_cast<double>(end_ - t) / perAudio_));
        // The count after t can exceed what is held, when t lies before the oldest sample; all of
        // it then goes to the second half.
        const auto split = static_cast<std::ptrdiff_t>(samples_.size() - std::min(after, samples_.size()));
        std::pair<std::vector<float>, std::vector<float>> out{{samples_.begin(), samples_.begin() + split},
                                                              {samples_.begin() + split, samples_.end()}};
        samples_.clear();
        windows_.clear();
        return out;
    }
    const std::vector<float>& samples() const { return samples_; }

private:
    // One shaping range in two stretches, [a, b) and [b, c). With out set, the first fades to
    // silence and the second is silent; without it, the first is silent and the second fades in.
    struct W {
        bool out;
        std::uint64_t a, b, c;
    };
    // Shapes what is held now and keeps the window only if audio inside it may still come.
    // Together with the start index in push, a sample meets each window once.
    void add(const W& w) {
        apply(w, 0);
        if (end_ < w.c)
            windows_.push_back(w);
    }
    void apply(const W& w, std::size_t from) {
        const double a = static_cast<double>(w.a), b = static_cast<double>(w.b), c = static_cast<double>(w.c);
        for (std::size_t i = from; i < samples_.size(); ++i) {
            // The position of sample i, counted back from the end: with ten samples of 10 ending
            // at 100, the first lies at 0 and the last at 90. Adding or removing samples shifts
            // the index but not the position.
            const double p = static_cast<double>(end_) - perAudio_ * static_cast<double>(samples_.size() - i);
            float& v = samples_[i];
            if (w.out) {
                if (p >= b && p < c)
                    v = 0;
                else if (p >= a && p < b && w.a < w.b)
                    v = static_cast<float>(v * ((1 + std::cos(std::numbers::pi * (p - a) / (b - a))) / 2));
            } else {
                if (p >= a && p < b)
                    v = 0;
                else if (p >= b && p < c)
                    v = static_cast<float>(v * ((1 - std::cos(std::numbers::pi * (p - b) / (c - b))) / 2));
            }
        }
    }
    std::size_t capacity_;
    double perAudio_;
    std::uint64_t fade_;
    std::vector<float> samples_;
    std::uint64_t end_ = 0;
    std::vector<W> windows_;
};

::testing::AssertionResult sameAudio(const std::vector<float>& got, const std::vector<float>& want) {
    // Sizes are compared first, as the loop below reads both lists up to the length of one.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " samples, not " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > 1e-6f)
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[i] << ", not " << want[i];
    return ::testing::AssertionSuccess();
}

TEST(HeldAudio, RingMatchesAPlainListOverRandomUse) {
    struct Shape {
        std::size_t capacity;
        double perAudio;
        std::uint64_t fade;
    };
    // The shapes cover a fade longer than the capacity, a fractional step, a capacity of 0 and
    // more audio samples than capture samples.
    for (const Shape& shape : std::vector<Shape>{{896, 50, 12000}, {7, 1, 3}, {33, 2.5, 20}, {0, 3, 5}, {64, 0.75, 9}}) {
        // A fixed seed for each shape, so a failing step comes back on the next run.
        std::mt19937_64 random(shape.capacity + 17);
        HeldAudio ring(static_cast<std::int64_t>(shape.capacity), shape.perAudio, shape.fade);
        ListHeldAudio list(shape.capacity, shape.perAudio, shape.fade);
        // Cuts fractions off: 3 audio samples at 2.5 span 7, not 7.5. Positions so drift off whole
        // numbers, which tests how both sides treat the edges of a window.
        const auto span = [&](std::size_t n) { return static_cast<std::uint64_t>(shape.perAudio * static_cast<double>(n)); };
        std::uniform_real_distribution<float> value(-1, 1);
        std::uint64_t end = 0;
        std::vector<float> released;
        for (int step = 0; step < 400; ++step) {
            const auto what = random() % 10;
            // At least 4, so the capacity of 0 still gets audio and the remainders below never
            // divide by 0.
            const std::size_t reach = std::max<std::size_t>(shape.capacity, 4);
            if (what < 5) {
                // Up to twice the reach, so empty pushes and pushes longer than the ring both
                // occur.
                std::vector<float> audio(random() % (2 * reach + 1));
                for (auto& v : audio)
                    v = value(random);
                end += span(audio.size());
                // The early end goes only to this push; the running end is kept, as both delay
                // lines ignore an end that moves back. The test for more than 10 keeps the
                // subtraction from wrapping.
                const std::uint64_t at = random() % 8 == 0 && end > 10 ? end - 10 : end; // now and then early
                ring.push(audio, at, released);
                ASSERT_TRUE(sameAudio(released, list.push(audio, at))) << step;
            } else if (what < 7) {
                const std::uint64_t up = end + span(random() % reach);
                // Lies behind or ahead of the end, so windows fall on held audio, on audio still
                // to come, or across both.
                const std::uint64_t t = up - std::min(up, span(random() % reach));
                const std::uint64_t tail = span(random() % reach + 1);
                ring.silence(t, tail);
                list.silence(t, tail);
            } else if (what < 9) {
                const std::uint64_t s = end + span(random() % reach) - std::min(end, span(random() % reach));
                const std::uint64_t n = span(random() % reach);
                ring.fadeIn(s, n);
                list.fadeIn(s, n);
            } else {
                // Can reach one audio sample beyond the capacity, to a split before the oldest
                // held sample.
                const std::uint64_t t = end - std::min(end, span(random() % (reach + 2)));
                const auto drained = ring.drain(t);
                const auto expected = list.drain(t);
                ASSERT_TRUE(sameAudio(drained.kept, expected.first)) << step;
                ASSERT_TRUE(sameAudio(drained.after, expected.second)) << step;
            }
            // Compared after every step, so a difference shows at the step that made it and not
            // only once the samples are released.
            ASSERT_TRUE(sameAudio(ring.samples(), list.samples()))
                << "capacity " << shape.capacity << ", step " << step;
        }
    }
}

} // namespace
} // namespace corvane::server
