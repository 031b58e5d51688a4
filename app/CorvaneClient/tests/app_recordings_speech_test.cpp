/*
 * Builds speech decode records and recording manifests by hand and checks what the transcript code
 * makes of them: parsed lines, the newest version of each over, search hits, wall times, questions
 * put to the user, and text or SRT exports. Records mostly pass through byRecording into a
 * RecordingSpeech, which takes an optional manifest to date its lines; the exports then combine
 * that speech with the same manifest. The manifest from gated() is shared by several tests, which
 * copy and bend it, so its numbers and the order of its parts carry their expected values. One
 * test also runs the system Python to parse an exported file.
 */
#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Recordings/SpeechRecords.hpp"
#include "EnvironmentLocale.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace speech_cases {

namespace v1 = corvane::v1;
using namespace std::chrono;

v1::FieldValue textValue(const std::string& t) {
    v1::FieldValue v;
    v.set_text(t);
    return v;
}

// The time message is set even when the last two arguments are left out, so such a record carries
// sample 0 and an empty capture ID rather than no time at all.
v1::DecodeRecord record(const std::string& job, const std::string& id, const std::string& clip, uint32_t over,
                        uint64_t seq, const std::string& text, uint64_t sample = 0, const std::string& capture = "") {
    v1::DecodeRecord r;
    r.set_protocol("speech");
    r.set_job_id(job);
    r.set_record_id(id);
    r.set_clip_uri(clip);
    r.set_over(over);
    r.set_seq(seq);
    r.mutable_time()->set_sample_index(sample);
    r.mutable_time()->set_capture_id(capture);
    (*r.mutable_fields())["text"] = textValue(text);
    return r;
}

TEST(SpeechLineTest, ReadingRecords) {
    auto r = record("job_t", "r1", "corv://recordings/rec_1//3/", 2, 7, "CQ CQ");
    (*r.mutable_fields())["model"] = textValue("whisper");
    // Confidence arrives here as an integer field and must still be read as the floating-point
    // 1.0.
    v1::FieldValue one;
    one.set_integer(1);
    (*r.mutable_fields())["confidence"] = one;
    (*r.mutable_fields())["callsigns"] = textValue(" G4ABC ,, \tM0XYZ ,");
    const auto line = SpeechLine::from(r);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->partURI, "corv://recordings/rec_1/3");
    EXPECT_EQ(line->recordingID, "rec_1");
    EXPECT_EQ(line->part, 3);
    EXPECT_EQ(line->over, 2);
    EXPECT_EQ(line->confidence, 1.0);
    // Splitting " G4ABC ,, \tM0XYZ ," at the commas gives four pieces; spaces and tabs are trimmed
    // and the two empty pieces are dropped.
    EXPECT_EQ(line->callsigns, (std::vector<std::string>{"G4ABC", "M0XYZ"}));
    EXPECT_EQ(line->sourceWords(), "whisper \u00b7 100%");
    auto other = r;
    // The protocol is compared case-sensitively, so "Speech" yields no line.
    other.set_protocol("Speech");
    EXPECT_FALSE(SpeechLine::from(other));
    other = r;
    // A clip URI that stops at the recording has no part number, and without one there is no line.
    other.set_clip_uri("corv://recordings/rec_1");
    EXPECT_FALSE(SpeechLine::from(other));
    auto bare = record("j", "r", "corv://recordings/rec_1/1", 1, 1, "");
    // This also removes the text entry that record() wrote. A missing text is read as an empty
    // string and does not reject the record.
    bare.mutable_fields()->clear();
    EXPECT_EQ(SpeechLine::from(bare)->text, "");
    EXPECT_EQ(SpeechLine::from(bare)->sourceWords(), "");
    // A NaN confidence read from text equals itself.
    (*bare.mutable_fields())["confidence"] = textValue("nan");
    const auto nanLine = SpeechLine::from(bare);
    // The assertion covers both optionals before the lines below dereference them.
    ASSERT_TRUE(nanLine && nanLine->confidence && std::isnan(*nanLine->confidence));
    // NaN differs from itself under ordinary floating-point comparison, so a plain member-wise
    // equality would make this line unequal to its own copy and look changed each time.
    EXPECT_EQ(*nanLine, *nanLine);
    EXPECT_EQ(nanLine->sourceWords(), "");
}

TEST(SpeechRecordsTest, FieldTextsAndNumbers) {
    const auto number = [](double x) {
        v1::FieldValue v;
        v.set_number(x);
        return v;
    };
    // "none" stays without any value set, which must read as empty text and no number, the same as
    // a flag.
    v1::FieldValue integer, flag, none;
    integer.set_integer(-42);
    flag.set_flag(true);
    // A whole number keeps a decimal, so 2 becomes "2.0" while the integer -42 stays "-42". An
    // infinite number field gives neither text nor number, unlike the text "inf" in the table
    // further down, which does parse.
    const struct {
        v1::FieldValue value;
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {integer, "-42", -42.0}, {number(2), "2.0", 2.0}, {number(0.1), "0.1", 0.1}, {number(1e300), "1e+300", 1e300},
        {number(INFINITY), "", std::nullopt}, {flag, "", std::nullopt}, {none, "", std::nullopt},
        {textValue("0.934"), "0.934", 0.934},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeechRecords::text(&c.value), c.text);
        EXPECT_EQ(SpeechRecords::number(&c.value), c.number) << c.text;
    }
    EXPECT_EQ(SpeechRecords::text(nullptr), "");
    // The whole text must be a number: spaces on either side, a second sign or a bare "0x" are
    // refused. Hex floats are read, so "-0x1p3" is -(1 × 2^3) = -8, but the sign has to come
    // before the 0x. Overflow as in "1e999" gives infinity instead of no value.
    const std::pair<const char*, std::optional<double>> texts[] = {
        {"+5", 5.0}, {"-0x1p3", -8.0}, {"0X10", 16.0}, {"1e3", 1000.0}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt}, {"+-5", std::nullopt}, {"0x", std::nullopt},
        {"1,5", std::nullopt}, {"\t1", std::nullopt}, {"1e999", INFINITY}, {"0x-1", std::nullopt},
    };
    for (const auto& [t, n] : texts)
        EXPECT_EQ(SpeechRecords::number(std::string_view(t)), n) << t;
    // NaN is checked apart from the table because EXPECT_EQ would fail on two NaN values.
    EXPECT_TRUE(std::isnan(*SpeechRecords::number(std::string_view("nan"))));
}

TEST(RecordingSpeechTest, NewestVersionsAndSearch) {
    // Of these eight records six belong to "rec" and one to "other"; "h" has no part number and
    // drops out. The page is deliberately out of order by part, job and sequence number.
    const std::vector<v1::DecodeRecord> page = {
        record("job_1", "a", "corv://recordings/rec/2", 1, 5, "second part"),
        record("job_1", "b", "corv://recordings/rec/1", 1, 5, "Old words"),
        record("job_1", "c", "corv://recordings/rec/1", 1, 9, "Caf\u00e9 net"),
        record("job_1", "d", "corv://recordings/rec/1", 1, 9, "same seq later"),
        record("job_0", "e", "corv://recordings/rec/1", 2, 99, "older job"),
        record("job_2", "f", "corv://recordings/rec/1", 2, 1, "newer job"),
        record("job_1", "g", "corv://recordings/other/1", 1, 1, "elsewhere"),
        record("job_1", "h", "corv://recordings/rec", 1, 1, "no part"),
    };
    const auto grouped = SpeechRecords::byRecording(page);
    ASSERT_EQ(grouped.size(), 2u);
    const RecordingSpeech speech(grouped.at("rec"), nullptr);
    EXPECT_EQ(speech.all.size(), 6u);
    // Jobs are listed from the newest ID down, although the page brings job_1 first.
    EXPECT_EQ(speech.jobs, (std::vector<std::string>{"job_2", "job_1", "job_0"}));
    std::vector<std::string> ids;
    for (const auto& l : speech.shown())
        ids.push_back(l.recordID);
    // One line remains for each part and over, in that order. Part 1 over 1 gives "c", whose seq 9
    // beats 5 and which precedes "d" on a tie. Part 1 over 2 gives "f", since a newer job wins
    // even with seq 1 against 99. Part 2 comes last with "a".
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "f", "a"}));
    EXPECT_TRUE(speech.shown(std::string("job_9")).empty());
    // Asking for one job brings back a line that a newer job hides in the default view.
    EXPECT_EQ(speech.shown(std::string("job_0")).front().recordID, "e");
    EXPECT_EQ(speech.shown(2, std::nullopt).front().recordID, "a");
    std::vector<std::string> versions;
    for (const auto& l : speech.versions(1, 1))
        versions.push_back(l.recordID);
    // Versions of one over run from the highest seq down, and equal ones keep their page order:
    // "c" and "d" at 9, then "b" at 5.
    EXPECT_EQ(versions, (std::vector<std::string>{"c", "d", "b"}));

    // Case is folded for accented letters too, and "e" plus a combining accent matches the
    // composed letter, but a plain "e" does not. A blank query finds nothing. "old" misses because
    // just the shown lines are searched and "b" has been replaced.
    const struct {
        const char* query;
        std::optional<std::string> found;
    } searches[] = {
        {"  CAF\u00c9 ", "c"}, {"cafe\u0301", "c"}, {"cafe net", std::nullopt}, {" \n", std::nullopt},
        {"old", std::nullopt}, {"JOB", "f"},
    };
    for (const auto& s : searches) {
        const auto line = SpeechRecords::search(s.query, speech.shown());
        EXPECT_EQ(line ? std::optional(line->recordID) : std::nullopt, s.found) << s.query;
    }
    // The first recording has no entry in the loaded map below, so the search has to pass over it
    // rather than fail.
    RecordingChannel channel;
    channel.recordings.resize(3);
    channel.recordings[0].jobID = "unloaded";
    channel.recordings[1].jobID = "other";
    channel.recordings[2].jobID = "rec";
    const std::map<std::string, RecordingSpeech> loaded{{"rec", speech}, {"other", RecordingSpeech(grouped.at("other"), nullptr)}};
    // The letter "e" also occurs in lines of "rec"; "g" wins because "other" stands before it in
    // the channel.
    EXPECT_EQ(SpeechRecords::hit("e", channel, loaded)->line.recordID, "g");
    EXPECT_EQ(SpeechRecords::hit("net", channel, loaded)->partURI(), "corv://recordings/rec/1");
    EXPECT_FALSE(SpeechRecords::hit("old words", channel, loaded));
    EXPECT_FALSE(SpeechRecords::hit(" ", channel, loaded));
}

// Manifest shared by the tests below. It holds two parts, overlapping and malformed squelch
// intervals among them, so changing a number here changes expected values in several tests.
RecordingManifest gated() {
    RecordingManifest m;
    m.jobID = "rec";
    m.uri = "corv://recordings/rec";
    m.frequencyHz = 446162500;
    m.mode = "NFM";
    // The anchor puts sample 0 at 10^18 ns with 1000 samples a second, so one sample lasts one
    // millisecond and sample counts can be read as milliseconds.
    m.anchors = {{"cap_a", 1'000'000'000'000'000'000, 1000, 0, 0}};
    RecordingPart p1;
    p1.part = 1;
    p1.startSample = 10'000;
    p1.endSample = 40'000;
    p1.captureID = "cap_a";
    // The first two intervals lie 200 samples apart, close enough to join once padded; the last
    // runs 5,000 samples past the end of the part.
    p1.squelchIntervals = std::vector<SquelchInterval>{{11'000, 13'000}, {13'200, 15'000}, {20'000, 21'000}, {39'900, 45'000}};
    RecordingPart p2 = p1;
    p2.part = 2;
    p2.startSample = 40'000;
    p2.endSample = 50'000;
    // The interval ends before it starts and the open time below is negative; neither may lower
    // the total for the recording.
    p2.squelchIntervals = std::vector<SquelchInterval>{{49'000, 48'000}};
    p2.squelchOpenMs = -5;
    // Part 2 is stored first on purpose: index 1 is part 1, and code that takes the position for
    // the part number would be caught.
    m.parts = {p2, p1};
    return m;
}

TEST(RecordingSpeechTest, WallTimesFromTheFirstPartOfANumber) {
    RecordingManifest m = gated();
    m.anchors.push_back({"cap_b", 2'000'000'000'000'000'000, 1000, 0, 0});
    // A second entry for part 1, pointing at the other capture, so the two candidates date a line
    // a billion seconds apart.
    RecordingPart doubled = m.parts[1];
    doubled.captureID = "cap_b";
    RecordingPart bare = m.parts[0];
    bare.part = 4;
    bare.captureID.reset();
    m.parts = {doubled, m.parts[0], m.parts[1], bare}; // part 1 twice: cap_b first
    // Only "own" names its capture; the others leave it empty and depend on the capture of their
    // part. "bare" finds a part without one, and "none" names a part that does not exist.
    const RecordingSpeech speech({*SpeechLine::from(record("j", "one", "corv://recordings/rec/1", 1, 1, "", 2000)),
                                  *SpeechLine::from(record("j", "two", "corv://recordings/rec/2", 1, 1, "", 2000)),
                                  *SpeechLine::from(record("j", "own", "corv://recordings/rec/1", 2, 1, "", 2000, "cap_a")),
                                  *SpeechLine::from(record("j", "bare", "corv://recordings/rec/4", 1, 1, "", 2000)),
                                  *SpeechLine::from(record("j", "none", "corv://recordings/rec/9", 1, 1, "", 2000))},
                                 &m);
    const auto at = [](int64_t ns) { return RecordingTime(duration_cast<RecordingTime::duration>(nanoseconds(ns))); };
    std::vector<std::optional<RecordingTime>> times;
    for (const auto& l : speech.all)
        times.push_back(l.wallTime);
    // Sample 2,000 is 2 s after an anchor. "one" takes cap_b from the first entry for part 1,
    // "two" takes cap_a from part 2, and "own" keeps its cap_a although the first part 1 says
    // cap_b. The last two stay undated.
    EXPECT_EQ(times, (std::vector<std::optional<RecordingTime>>{at(2'000'000'002'000'000'000), at(1'000'000'002'000'000'000),
                                                                at(1'000'000'002'000'000'000), std::nullopt, std::nullopt}));
}

TEST(OverRangesTest, SegmentsRangesAndOpenTime) {
    const auto m = gated();
    const RecordingPart& p1 = m.parts[1];
    // Overs count from 1, so 0, negative numbers and 5 of four intervals have no range. With 500
    // ms of padding on each side, 11,000-13,000 and 13,200-15,000 overlap and become
    // 10,500-15,500, which both overs report. Over 4 begins at 39,900 - 500 = 39,400 and is cut at
    // the end of the part, 40,000.
    const struct {
        int64_t over;
        std::optional<std::pair<uint64_t, uint64_t>> range;
    } cases[] = {
        {0, std::nullopt}, {-1, std::nullopt}, {5, std::nullopt},
        {1, std::pair<uint64_t, uint64_t>{10'500, 15'500}}, {2, std::pair<uint64_t, uint64_t>{10'500, 15'500}},
        {3, std::pair<uint64_t, uint64_t>{19'500, 21'500}}, {4, std::pair<uint64_t, uint64_t>{39'400, 40'000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechRecords::range(c.over, p1, m, 500, 500), c.range) << c.over;
    // The last interval counts in full here, 45,000 - 39,900 = 5,100, although ranges are cut at
    // the end of the part. Part 2 adds zero.
    EXPECT_EQ(SpeechRecords::squelchOpenMs(m), 2000 + 1800 + 1000 + 5100);
    // Only the hang is set, so the pre-roll has to fall back to 500 ms by itself.
    v1::DecoderManifest d;
    d.mutable_input()->set_hang_ms(250);
    EXPECT_EQ(SpeechRecords::timings(&d).preRollMs, 500u);
    EXPECT_EQ(SpeechRecords::timings(&d).hangMs, 250u);
    EXPECT_EQ(SpeechRecords::timings(nullptr).hangMs, 500u);
    // With no capture rate given, it is derived: 48,000 audio samples at 48,000 a second last 1 s,
    // and in that time the capture advanced 2,400,000 samples.
    RecordingPart loose;
    loose.startSample = 0;
    loose.endSample = 2'400'000;
    loose.samples = 48'000;
    RecordingManifest rates;
    rates.sampleRate = 48'000;
    EXPECT_EQ(SpeechRecords::captureRate(loose, rates), 2'400'000.0);
    // A rate stated on the part takes precedence over a derived one.
    loose.captureRate = 7;
    EXPECT_EQ(SpeechRecords::captureRate(loose, m), 7.0);
}

TEST(OverRangesTest, HugeValuesSaturate) {
    RecordingManifest m;
    RecordingPart p;
    p.part = 1;
    p.startSample = 0;
    p.endSample = UINT64_MAX;
    p.captureRate = UINT64_MAX;
    p.squelchIntervals = std::vector<SquelchInterval>{{UINT64_MAX - 10, UINT64_MAX - 5}, {0, UINT64_MAX}};
    // The hang in samples passes 2^64 and saturates; the over ends at the part's end instead of wrapping.
    const auto r = SpeechRecords::range(1, p, m, 0, UINT64_MAX);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second, UINT64_MAX);
    // At one sample a second the long interval alone exceeds the signed 64-bit range in
    // milliseconds, so both the conversion and the sum over the two parts have to clamp.
    p.captureRate = 1;
    m.parts = {p, p};
    EXPECT_EQ(SpeechRecords::squelchOpenMs(m), INT64_MAX);
    // This is 2^63 - 1 milliseconds written as hours, minutes, seconds and thousandths.
    EXPECT_EQ(SpeechRecords::srtTime(1e300), "2562047788015:12:55,807");
    RecordingSummary s;
    // The recording has no end, so the query reaches to now plus a margin, which would overflow at
    // the latest time that can be represented.
    s.startedAt = RecordingTime::max();
    EXPECT_EQ(SpeechRecords::query({s}, RecordingTime::max()).until_ns(), INT64_MAX);
    // The length is capped at 2^63 - 1 seconds before it is split into hours and minutes.
    EXPECT_EQ(Recordings::lengthWords(1e19), "2562047788015215 h 30 m");
}

TEST(SpeechQuestionsTest, QueriesAndQuestions) {
    const auto now = RecordingTime(seconds(1000));
    RecordingSummary a, b;
    a.startedAt = RecordingTime(seconds(500));
    a.endedAt = RecordingTime(seconds(600));
    b.startedAt = RecordingTime(seconds(400));
    // The window gets 60 s on each side: the earliest start, 400 - 60 = 340, and now, 1000 + 60 =
    // 1060, because one recording has no end yet.
    auto q = SpeechRecords::query({a, b}, now);
    EXPECT_EQ(q.protocol(), "speech");
    EXPECT_EQ(q.limit(), 20000u);
    EXPECT_EQ(q.since_ns(), 340'000'000'000);
    EXPECT_EQ(q.until_ns(), 1060'000'000'000); // b still runs
    EXPECT_TRUE(q.job_id().empty());
    // A recording without a start could have begun at any time, so the lower bound opens to 0.
    b.startedAt.reset();
    EXPECT_EQ(SpeechRecords::query({a, b}, now).since_ns(), 0);
    EXPECT_EQ(SpeechRecords::query({}, now).until_ns(), 1060'000'000'000);
    // With "a" alone the window closes at its end plus the margin, 600 + 60 = 660, and not at now.
    EXPECT_EQ(SpeechRecords::query({a}, now).until_ns(), 660'000'000'000);

    // The unit is chosen after rounding: 999,999,500 Hz becomes "1.000 GHz" and not "1000.000
    // MHz". A fourth decimal appears for 446.0125 but not for 446.00625.
    const std::pair<uint64_t, const char*> words[] = {{999, "999 Hz"}, {1000, "1.000 kHz"}, {999999, "999.999 kHz"},
        {1000000, "1.000 MHz"}, {446006250, "446.006 MHz"}, {446012500, "446.0125 MHz"}, {999999500, "1.000 GHz"},
        {2400000000, "2.400 GHz"}};
    for (const auto& [hz, w] : words)
        EXPECT_EQ(SpeechRecords::frequencyWords(hz), w) << hz;

    auto m = gated();
    // This keeps part 2, which is stored first. The 90,000 ms set next replaces its negative open
    // time and gives the 1.5 min in the questions.
    m.parts.resize(1);
    m.parts[0].squelchOpenMs = 90'000;
    v1::DecoderManifest local;
    local.set_name("speech");
    local.mutable_input()->set_mode(v1::SEGMENTED);
    v1::AIState ai;
    EXPECT_EQ(SpeechRecords::question(m, local, "", ai),
              "Transcribe 1 part, 1.5 min of squelch-open audio from 446.1625 MHz NFM, with speech "
              "(on this computer; no audio leaves it)?");
    // Same decoder, but with a credential provider and a host it contacts, which turns the promise
    // that audio stays here into a notice of where it goes.
    v1::DecoderManifest cloud = local;
    cloud.set_credential_provider("openai");
    cloud.add_contacts_hosts("api.openai.com");
    EXPECT_EQ(SpeechRecords::question(m, cloud, "whisper-1", ai),
              "Transcribe 1 part, 1.5 min of squelch-open audio from 446.1625 MHz NFM, with speech, model whisper-1 "
              "(sends the audio to api.openai.com); the speech model is set to whisper-1 for this and later jobs?");
    // The pointer refers into ai, so clearing the endpoint through it further down changes what
    // the last question sees.
    auto* key = ai.add_credentials();
    key->set_provider("openai");
    key->set_endpoint("https://gateway.example.net:8443/v1");
    // The endpoint stored with the credential replaces the decoder's own host. Its port is kept;
    // scheme and path are dropped.
    EXPECT_NE(SpeechRecords::question(m, cloud, "", ai).find("(sends the audio to gateway.example.net:8443)"), std::string::npos);
    cloud.clear_contacts_hosts();
    key->clear_endpoint();
    // With no host known at all, the question must still not claim that the audio stays on this
    // computer.
    EXPECT_EQ(SpeechRecords::question(m, cloud, "", ai).find("no audio leaves it"), std::string::npos);

    EXPECT_FALSE(SpeechRecords::canTranscribe(nullptr, ai));
    EXPECT_TRUE(SpeechRecords::canTranscribe(&local, v1::AIState()));
    EXPECT_FALSE(SpeechRecords::canTranscribe(&cloud, v1::AIState()));
    // Without a credential provider this decoder needs no key, so its continuous mode alone is the
    // ground for refusal.
    v1::DecoderManifest continuous = local;
    continuous.mutable_input()->set_mode(v1::CONTINUOUS);
    EXPECT_FALSE(SpeechRecords::canTranscribe(&continuous, ai));

    const auto c = SpeechRecords::transcribeConfig("corv://recordings/rec", "speech");
    EXPECT_TRUE(c.keep());
    EXPECT_EQ(c.source_uri(), "corv://recordings/rec");
}

TEST(SpeechQuestionsTest, ModelsToOffer) {
    // Provider "a" does not list speech, so chat-1 must not be offered. "whisper-2" comes from two
    // providers and should appear once, at its first place.
    const std::vector<AIProvider> providers = {
        {"a", "A", {"assistant"}, {}, {"chat-1"}, AIProvider::Reach::cloud("a.example")},
        {"b", "B", {"assistant", "speech"}, {}, {"whisper-1", "whisper-2"}, AIProvider::Reach::cloud("b.example")},
        {"c", "C", {"speech"}, {}, {"whisper-2", "tiny"}, AIProvider::Reach::onDevice()},
    };
    // Takes a list of pairs rather than a map, so that one feature can be entered twice.
    const auto state = [](std::vector<std::pair<std::string, std::string>> features) {
        v1::AIState ai;
        for (const auto& [feature, model] : features) {
            auto* f = ai.add_features();
            f->set_feature(feature);
            f->set_model(model);
        }
        return ai;
    };
    using Models = SpeechRecords::Models;
    // The chosen model moves to the front without being repeated, and is offered even if no
    // provider lists it, as with large-v3. Of two speech entries the first counts, and an empty
    // model is the same as none chosen.
    const struct {
        v1::AIState ai;
        Models models;
    } cases[] = {
        {state({}), {"", {"whisper-1", "whisper-2", "tiny"}}},
        {state({{"assistant", "chat-1"}}), {"", {"whisper-1", "whisper-2", "tiny"}}},
        {state({{"speech", "tiny"}}), {"tiny", {"tiny", "whisper-1", "whisper-2"}}},
        {state({{"speech", "large-v3"}, {"speech", "tiny"}}), {"large-v3", {"large-v3", "whisper-1", "whisper-2", "tiny"}}},
        {state({{"speech", ""}}), {"", {"whisper-1", "whisper-2", "tiny"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechRecords::models(c.ai, providers), c.models) << c.ai.ShortDebugString();
    EXPECT_EQ(SpeechRecords::models(state({}), ProviderCatalog::all()), (Models{"", {}}));
    EXPECT_EQ(SpeechRecords::models(state({{"speech", "whisper-1"}}), {}), (Models{"whisper-1", {"whisper-1"}}));
}

TEST(SpeechQuestionsTest, TranscriptionJobsAndStatus) {
    const auto decode = [](const std::string& id, v1::JobState state, const std::string& uri) {
        v1::Job j;
        j.set_job_id(id);
        j.set_state(state);
        j.mutable_decode()->set_source_uri(uri);
        return j;
    };
    // A recording job with the highest ID, there to show that jobs without a decode part are not
    // taken for transcriptions.
    v1::Job recordJob;
    recordJob.set_job_id("job_9");
    recordJob.mutable_record();
    const std::vector<v1::Job> jobs = {decode("job_2", v1::COMPLETED, "corv://recordings/rec"),
                                       decode("job_1", v1::RUNNING, "corv://recordings/rec"), recordJob,
                                       decode("job_3", v1::RUNNING, "corv://recordings/other")};
    // Two jobs decode this recording; job_2 is returned although it has finished and job_1 still
    // runs.
    EXPECT_EQ(SpeechRecords::transcription("corv://recordings/rec", jobs)->job_id(), "job_2");
    EXPECT_FALSE(SpeechRecords::transcription("corv://recordings/none", jobs));

    const RecordingSpeech speech(SpeechRecords::byRecording({record("job_1", "x", "corv://recordings/rec/1", 1, 1, "words")}).at("rec"), nullptr);
    auto running = jobs[1];
    EXPECT_EQ(SpeechRecords::statusLine(running, &speech), "Transcribing \u00b7 1 over so far");
    // The speech holds one over from job_1 and none from job_3, so no count is shown for job_3.
    EXPECT_EQ(SpeechRecords::statusLine(jobs[3], &speech), "Transcribing");
    EXPECT_EQ(SpeechRecords::statusLine(running, nullptr), "Transcribing");
    running.set_state(v1::DEGRADED);
    EXPECT_EQ(SpeechRecords::statusLine(running, nullptr), "Transcribing, held up");
    running.set_state(v1::FAILED);
    running.mutable_error()->set_code("PROVIDER_ERROR");
    EXPECT_EQ(SpeechRecords::statusLine(running, nullptr), "Could not transcribe: PROVIDER_ERROR");
    // A status detail is preferred to the bare error code.
    running.set_status_detail("the key was refused");
    EXPECT_EQ(SpeechRecords::statusLine(running, nullptr), "Could not transcribe: the key was refused");
    EXPECT_FALSE(SpeechRecords::statusLine(jobs[0], &speech));
}

TEST(TranscriptExportTest, TextAndSubtitles) {
    const auto m = gated(); // part 1 starts at sample 10 000, 10 s after the anchor's sample 0
    const auto* london = date::locate_zone("Europe/London");
    const auto* tokyo = date::locate_zone("Asia/Tokyo");
    // The texts contain blank lines, CRLF and U+2028, which must each collapse to one space. "b"
    // names a capture without an anchor, "d" a part missing from the manifest, and "e" a sample
    // before its part begins.
    std::vector<v1::DecodeRecord> page = {
        record("job", "a", "corv://recordings/rec/1", 1, 1, "first\n\nover", 11'000, "cap_a"),
        record("job", "b", "corv://recordings/rec/1", 2, 1, "no time", 0, "cap_x"),
        record("job", "c", "corv://recordings/rec/1", 3, 1, "third\r\n\u2028over", 20'000, "cap_a"),
        record("job", "d", "corv://recordings/rec/7", 1, 1, "stray part", 30'000, "cap_a"),
        record("job", "e", "corv://recordings/rec/1", 4, 1, "before", 5'000, "cap_a"),
    };
    (*page[0].mutable_fields())["callsigns"] = textValue("G4ABC, M0XYZ");
    const RecordingSpeech speech(SpeechRecords::byRecording(page).at("rec"), &m);
    // Overs come out by part and number, not by time, so "before" follows "third over". One
    // without a wall time keeps its place with dashes instead of being skipped.
    const auto text = SpeechRecords::exportSpeech(speech, m, SpeechExportFormat::text, london, 500, 500);
    EXPECT_EQ(text.skipped, 0u);
    // 10^18 ns is 2001-09-09 01:46:40 UTC, 02:46:40 in London and 10:46:40 in Tokyo.
    EXPECT_EQ(text.text, "[02:46:51] first over (G4ABC, M0XYZ)\n[--:--:--] no time\n[02:47:00] third over\n"
                         "[02:46:45] before\n[02:47:10] stray part\n");
    const auto inTokyo = SpeechRecords::exportSpeech(speech, m, SpeechExportFormat::text, tokyo, 500, 500);
    EXPECT_EQ(inTokyo.text.substr(0, 11), "[10:46:51] ");

    // Cue times count from the start of part 1, sample 10,000. The first cue starts at the
    // record's own sample, 11,000, so 1 s, and ends with the padded range at 15,500, so 5.5 s.
    // "before" is clamped to 0, and "stray part", having no range, lasts 3 s.
    const auto srt = SpeechRecords::exportSpeech(speech, m, SpeechExportFormat::srt, london, 500, 500);
    EXPECT_EQ(srt.skipped, 1u);
    EXPECT_EQ(srt.text, "1\n00:00:01,000 --> 00:00:05,500\nfirst over\n\n"
                        "2\n00:00:10,000 --> 00:00:11,500\nthird over\n\n"
                        "3\n00:00:00,000 --> 00:00:30,000\nbefore\n\n"
                        "4\n00:00:20,000 --> 00:00:23,000\nstray part\n\n");
    auto uncaptured = m;
    // Index 1 is part 1. Without its capture there is no origin for the cue times, so each over is
    // skipped and counted.
    uncaptured.parts[1].captureID.reset();
    const auto none = SpeechRecords::exportSpeech(speech, uncaptured, SpeechExportFormat::srt, london, 500, 500);
    EXPECT_EQ(none.skipped, speech.newest.size());
    EXPECT_EQ(none.text, "");
    // "txt" is the file extension of the text format, not a name that selects it.
    EXPECT_EQ(SpeechRecords::exportFormat("txt"), std::nullopt);
    EXPECT_EQ(SpeechRecords::exportFormat("srt"), SpeechExportFormat::srt);
    EXPECT_EQ(SpeechRecords::fileExtension(SpeechExportFormat::text), "txt");
}

TEST(TranscriptExportTest, SrtTimes) {
    // Times round to the nearest millisecond and carry: 59.9996 s is 59,999.6 ms, which becomes a
    // full minute. Hours may exceed two digits. Negative, NaN and infinite values give zero,
    // whereas a huge finite one saturates.
    const std::pair<double, const char*> cases[] = {{3661.5, "01:01:01,500"}, {0.0005, "00:00:00,001"},
        {360000, "100:00:00,000"}, {-1, "00:00:00,000"}, {NAN, "00:00:00,000"}, {INFINITY, "00:00:00,000"},
        {59.9996, "00:01:00,000"}};
    for (const auto& [s, t] : cases)
        EXPECT_EQ(SpeechRecords::srtTime(s), t) << s;
}

// Runs a shell command and returns its output, recording a test failure on a nonzero exit. If the
// pipe cannot be opened it returns an empty string, and it is left to the caller's comparison to
// fail.
std::string speechRun(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    // Reading to the end before pclose lets the child finish writing; closing early could end it
    // with a broken pipe.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
    return out;
}

TEST(TranscriptExportTest, PysrtReadsTheSubtitlesBack) {
    const auto m = gated();
    // The first text imitates a second subtitle after a blank line. Unless the export joins its
    // lines, the parser would find three cues instead of two.
    const RecordingSpeech speech(SpeechRecords::byRecording({
        record("job", "a", "corv://recordings/rec/1", 1, 1, "one\n\n2\n00:00:09,000 --> 00:00:10,000\nfake", 11'000, "cap_a"),
        record("job", "b", "corv://recordings/rec/1", 2, 1, "skipped", 0, "cap_x"),
        record("job", "c", "corv://recordings/rec/1", 3, 1, "three", 20'000, "cap_a"),
    }).at("rec"), &m);
    const auto srt = SpeechRecords::exportSpeech(speech, m, SpeechExportFormat::srt, date::locate_zone("Etc/UTC"), 500, 500);
    // The process ID keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string path = (std::filesystem::temp_directory_path() / ("corv-srt-" + std::to_string(::getpid()) + ".srt")).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << srt.text;
    // Debian's pysrt opens files in a mode Python 3.12 refuses; it parses the text it is given.
    const std::string out =
        speechRun("/usr/bin/python3 -c \"import pysrt, sys; "
                  "s = pysrt.from_string(open(sys.argv[1], encoding='utf-8').read()); "
                  "print([c.index for c in s]); print(s[0].start.ordinal, s[-1].end.ordinal); "
                  "print(len(s))\" '" +
                  path + "' 2>&1");
    std::filesystem::remove(path);
    // Two cues numbered without a gap, although the over between them was skipped; the first
    // starts at 1,000 ms and the last ends at 11,500 ms. Standard error is part of the output, so
    // a Python error shows up in this comparison.
    EXPECT_EQ(out, "[1, 2]\n1000 11500\n2\n");
}

} // namespace speech_cases
} // namespace
} // namespace corvane::app
