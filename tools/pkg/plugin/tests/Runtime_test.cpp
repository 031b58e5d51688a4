/*
 * Runs the plugin runtime over real files: length-prefixed protobuf messages go in, small decoders
 * defined here turn what they are handed into records, and the records, the log text and the
 * returned error are checked. A test writes its input with writeInput, then usually calls audio,
 * iq or segmented, which wrap run around the matching entry point and decoder. The three files
 * keep their names and are truncated when opened for writing, so one test can do several runs in
 * turn. The key variable belongs to the whole process, so the helpers that set it clear it again
 * before they return.
 */
#include "pkg/plugin/Runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "TempDir.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/PipeReader.hpp"
#include "pkg/plugin/PipeWriter.hpp"

namespace corvane::tools::plugin {
namespace {

// Writes one record per frame: how many samples came, the first one, and whether a gap came.
class EchoDecoder : public Decoder {
public:
    void feed(std::span<const float> samples, const v1::SampleTime*, const v1::Gap* gap,
              const RecordSink& sink) override {
        v1::DecodeRecord r;
        (*r.mutable_fields())["n"].set_integer(static_cast<std::int64_t>(samples.size()));
        // An empty frame has no samples[0] to read, so its record simply lacks the "first" field.
        if (!samples.empty()) {
            (*r.mutable_fields())["first"].set_number(samples[0]);
        }
        (*r.mutable_fields())["gap"].set_flag(gap != nullptr);
        sink(r);
    }
};

// Reports just the count of complex samples, which is enough to see how many whole pairs the
// runtime took from a payload.
class EchoIQDecoder : public IQDecoder {
public:
    void feedIQ(std::span<const std::complex<float>> samples, const v1::SampleTime*, const v1::Gap*,
                const RecordSink& sink) override {
        v1::DecodeRecord r;
        (*r.mutable_fields())["n"].set_integer(static_cast<std::int64_t>(samples.size()));
        sink(r);
    }
};

// Keeps every over it is handed: its samples and its first frame's sample index.
class KeepingDecoder : public SegmentDecoder {
public:
    // A longest of 0 means that the decoder sets no limit of its own, and the runtime's 600 s
    // holds.
    explicit KeepingDecoder(std::uint32_t longest = 0) : longest_(longest) {}
    std::uint32_t longestOverSeconds() const override { return longest_; }
    void segment(OverSamples samples, const v1::SampleTime* at, const RecordSink& sink) override {
        v1::DecodeRecord r;
        (*r.mutable_fields())["n"].set_integer(static_cast<std::int64_t>(samples.size()));
        std::string values;
        // Holds up to eight leading samples, cut to whole numbers and joined by commas: {1, 2, 3}
        // gives "1,2,3". The cap keeps the record small for overs of millions of samples.
        for (std::size_t i = 0; i < samples.size() && i < 8; ++i) {
            values += (values.empty() ? "" : ",") + std::to_string(static_cast<int>(samples[i]));
        }
        (*r.mutable_fields())["first"].set_text(values);
        if (!samples.empty()) {
            (*r.mutable_fields())["last"].set_number(samples.back());
        }
        // The over's start time is copied into the record, so that a test can tell which start
        // frame an over came from.
        if (at != nullptr) {
            *r.mutable_time() = *at;
        }
        sink(r);
    }

private:
    std::uint32_t longest_;
};

// What one run left behind. The error is whatever the body passed to run returned: the runtime's
// error text, empty on success, or the exit status as text where Main is called.
struct Outcome {
    std::string error;
    std::vector<v1::DecodeRecord> records;
    std::string stderrText;
};

// A run over a file holding `messages` (and then `tail` raw bytes), as a pipe would bring them.
class RuntimeTest : public ::testing::Test {
protected:
    testing::TempDir dir_{"corv-runtime"};

    std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

    // Leaves the input file ready for the next run. The ASSERTs return from this helper alone, not
    // from the test that called it.
    void writeInput(const std::vector<const google::protobuf::MessageLite*>& messages,
                    const std::string& tail) {
        const int fd = ::open(file("in").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        PipeWriter writer(fd);
        for (const auto* m : messages) {
            ASSERT_EQ(writer.write(*m), "");
        }
        // The flush must come before the raw tail is written: the tail goes straight to the
        // descriptor, so messages still held by the writer would land after it.
        ASSERT_EQ(writer.flush(), "");
        ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    // Opens the three files, hands them to the body, and reads the output and the log back once
    // the body has returned. The body must return something assignable to a string.
    template <class F> Outcome run(F&& body) {
        Streams s{::open(file("in").c_str(), O_RDONLY),
                  ::open(file("out").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600),
                  ::open(file("err").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600)};
        Outcome r;
        r.error = body(s);
        ::close(s.input);
        ::close(s.output);
        ::close(s.error);
        const int out = ::open(file("out").c_str(), O_RDONLY);
        PipeReader reader(out, PipeWriter::kMaxMessageBytes);
        // Stops at the first result that is not a whole message, so a record cut short at the end
        // of the output is not counted.
        for (std::string body; reader.next(body) == PipeReader::Result::message;) {
            r.records.emplace_back().ParseFromString(body);
        }
        ::close(out);
        const int err = ::open(file("err").c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; (n = ::read(err, buf, sizeof buf)) > 0;) {
            r.stderrText.append(buf, static_cast<std::size_t>(n));
        }
        ::close(err);
        return r;
    }
    // keyFlag : CORVANE_KEY_ON_STDIN for the run, unset when null
    Outcome audio(const char* keyFlag = nullptr) {
        // Both branches are needed: a value inherited from the environment the tests were started
        // in would otherwise make the runtime expect a key.
        if (keyFlag != nullptr) {
            ::setenv("CORVANE_KEY_ON_STDIN", keyFlag, 1);
        } else {
            ::unsetenv("CORVANE_KEY_ON_STDIN");
        }
        auto r = run([&](Streams s) {
            return runStreams(s, [](std::uint32_t) { return std::make_unique<EchoDecoder>(); });
        });
        ::unsetenv("CORVANE_KEY_ON_STDIN");
        return r;
    }
    Outcome iq() {
        return run([&](Streams s) {
            return runIQStreams(s, [](std::uint32_t) { return std::make_unique<EchoIQDecoder>(); });
        });
    }

    // Runs the segmented entry point with a KeepingDecoder. When secrets is given, each call of
    // the factory adds one entry to it, so it shows both that the factory ran and which key it
    // got.
    Outcome segmented(std::uint32_t longest = 0, const char* keyFlag = nullptr,
                      std::vector<std::string>* secrets = nullptr) {
        if (keyFlag != nullptr) {
            ::setenv("CORVANE_KEY_ON_STDIN", keyFlag, 1);
        } else {
            ::unsetenv("CORVANE_KEY_ON_STDIN");
        }
        auto r = run([&](Streams s) {
            return runSegmentedStreams(s, [&](std::uint32_t, const v1::SetCredentialRequest* key) {
                if (secrets != nullptr) {
                    // The factory gets a null key when none was announced; "(none)" keeps that
                    // apart from a key whose secret is empty.
                    secrets->push_back(key != nullptr ? key->secret() : "(none)");
                }
                return std::make_unique<KeepingDecoder>(longest);
            });
        });
        ::unsetenv("CORVANE_KEY_ON_STDIN");
        return r;
    }
    // A frame of float samples, each value given, at capture sample `at`, with a segment mark.
    static v1::Frame audioFrame(std::vector<float> values, std::uint64_t at, int mark = 0) {
        // Four bytes for each float, copied in the host's byte order: {1, 2} makes a payload of 8
        // bytes.
        std::string payload(values.size() * 4, '\0');
        std::memcpy(payload.data(), values.data(), payload.size());
        v1::Frame f;
        f.set_payload(std::move(payload));
        f.mutable_time()->set_sample_index(at);
        // The mark is an int so that 0, no mark, can be the default; the generated enum needs the
        // cast.
        f.set_segment(static_cast<v1::SegmentMark>(mark));
        return f;
    }
    // Carries two samples of 9 on purpose: if the end frame's audio were joined to the over, a 9
    // would show up in the record.
    static v1::Frame endFrame(std::uint64_t at) { return audioFrame({9, 9}, at, v1::SEGMENT_END); }

    // The format is an int so that a test can send a number the enum does not name, such as 7.
    static v1::StreamDescriptor audioDescriptor(int format = v1::F32) {
        v1::StreamDescriptor d;
        d.set_kind(v1::AUDIO);
        d.mutable_audio()->set_sample_rate(48000);
        d.mutable_audio()->set_format(static_cast<v1::AudioSampleFormat>(format));
        return d;
    }
    static v1::StreamDescriptor iqDescriptor(int format = v1::SAMPLE_FORMAT_UNSPECIFIED) {
        v1::StreamDescriptor d;
        d.set_kind(v1::IQ);
        d.mutable_iq()->set_sample_rate(2048000);
        d.mutable_iq()->set_format(static_cast<v1::SampleFormat>(format));
        return d;
    }
    // A frame with neither time nor segment mark, for the runs that do not cut audio into overs
    // and for payloads of a broken length.
    static v1::Frame frame(std::string payload) {
        v1::Frame f;
        f.set_payload(std::move(payload));
        return f;
    }
};

TEST_F(RuntimeTest, FailureRowsGiveTheirTexts) {
    const auto audioD = audioDescriptor();
    const auto s16 = audioDescriptor(v1::S16);
    const auto unknownFormat = audioDescriptor(7);
    v1::StreamDescriptor noAudio;
    noAudio.set_kind(v1::AUDIO);
    const auto six = frame(std::string(6, '\0'));
    const auto odd = frame(std::string(3, '\0'));
    const auto four = frame(std::string(4, '\0'));
    // Has a provider but no secret, which the runtime must treat as no key at all; the provider is
    // there to appear in the error text.
    v1::SetCredentialRequest emptyKey;
    emptyKey.set_provider("openai");
    // In a row, keyFlag is the variable's value or null for unset, tail is raw bytes after the
    // whole messages, and records counts what was decoded before the run ended.
    struct Case {
        const char* what;
        const char* keyFlag;
        std::vector<const google::protobuf::MessageLite*> messages;
        std::string tail;
        std::string error;
        std::size_t records;
    };
    // The tails are length prefixes written by hand. "\x05\x0a" promises 5 bytes and brings one.
    // "\x81\x80\x80\x02" is a varint of 1 + 2 * 2^21 = 4194305, one byte past the limit, and is
    // refused on the prefix alone. "\x10\x2a\x04" promises 16 bytes and brings two; between frames
    // that counts as the end of the stream, while the same cut in the key or the descriptor is an
    // error. Rows with one record show that the good frame before the bad one was still decoded.
    const std::vector<Case> cases = {
        {"end before the descriptor", nullptr, {}, "", "", 0},
        {"end before an expected key",
         "1",
         {},
         "",
         "plugin: stdin closed before the key the manifest's credential_provider asks for",
         0},
        {"truncated key", "1", {}, "\x05\x0a", "plugin: read the key: truncated message", 0},
        {"key without a secret", "1", {&emptyKey}, "", "plugin: the daemon sent no key for \"openai\"", 0},
        {"truncated descriptor", nullptr, {}, "\x09\x08", "plugin: read descriptor: truncated message", 0},
        {"no audio params", nullptr, {&noAudio}, "", "plugin: descriptor carries no audio params", 0},
        {"F32 payload of 6 bytes",
         nullptr,
         {&audioD, &four, &six},
         "",
         "plugin: F32 payload of 6 bytes is not a whole number of samples",
         1},
        {"odd S16 payload",
         nullptr,
         {&s16, &odd},
         "",
         "plugin: S16 payload of 3 bytes is not a whole number of samples",
         0},
        {"unknown format", nullptr, {&unknownFormat, &four}, "", "plugin: unsupported audio format 7", 0},
        {"frame over 4 MiB",
         nullptr,
         {&audioD, &four},
         "\x81\x80\x80\x02",
         "plugin: read frame: message of 4194305 bytes exceeds the 4194304-byte limit",
         1},
        {"frame cut short is a normal end", nullptr, {&audioD, &four}, "\x10\x2a\x04", "", 1},
    };
    for (const auto& c : cases) {
        writeInput(c.messages, c.tail);
        const auto r = audio(c.keyFlag);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.records.size(), c.records) << c.what;
    }
}

// Only the variable says a key comes: "true" does not count, and a descriptor that arrives
// without a key (the daemon had none to hand over) is read as the descriptor.
TEST_F(RuntimeTest, TheKeyIsReadOnlyWhenTheVariableSaysOneComes) {
    v1::SetCredentialRequest key;
    key.set_provider("openai");
    key.set_secret("sk-1");
    const auto d = audioDescriptor();
    // Eight bytes are two F32 samples, hence the n of 2 below.
    const auto f = frame(std::string(8, '\0'));
    struct Case {
        const char* env;
        bool sendKey;
    };
    for (const auto& c : {Case{"1", true}, Case{"true", false}, Case{nullptr, false}}) {
        std::vector<const google::protobuf::MessageLite*> messages = {&d, &f};
        // An announced key has to be the very first message, ahead of the descriptor; the runtime
        // tells the two apart by position.
        if (c.sendKey) {
            messages.insert(messages.begin(), &key);
        }
        writeInput(messages, "");
        const auto r = audio(c.env);
        EXPECT_EQ(r.error, "") << (c.env ? c.env : "unset");
        ASSERT_EQ(r.records.size(), 1u) << (c.env ? c.env : "unset");
        EXPECT_EQ(r.records[0].fields().at("n").integer(), 2);
    }
}

// A program whose manifest names a provider runs on a descriptor alone when no key is announced.
TEST_F(RuntimeTest, AProviderInTheManifestWaitsForNoUnannouncedKey) {
    v1::DecoderManifest manifest;
    manifest.set_name("keyed");
    manifest.set_credential_provider("openai");
    const auto d = audioDescriptor();
    const auto f = frame(std::string(12, '\0'));
    writeInput({&d, &f}, "");
    ::unsetenv("CORVANE_KEY_ON_STDIN");
    // A writable array, because argv holds char* and a string literal is const.
    char name[] = "corvdec-keyed";
    char* argv[] = {name, nullptr};
    const auto r = run([&](Streams s) {
        // Main runs on the standard descriptors: put the fixture's files there for the call.
        const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
        ::dup2(s.input, 0);
        ::dup2(s.output, 1);
        ::dup2(s.error, 2);
        // Main returns an exit status rather than an error text, so the body hands the status to
        // run as a string, and "0" is the success looked for below.
        const int status =
            Main(1, argv, manifest, [](std::uint32_t) { return std::make_unique<EchoDecoder>(); });
        // The real descriptors go back before any check runs; otherwise the test framework's own
        // output would end up in the fixture's files.
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
        return std::to_string(status);
    });
    EXPECT_EQ(r.error, "0") << r.stderrText;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].fields().at("n").integer(), 3);
}

TEST_F(RuntimeTest, S16SamplesScaleByFullScale) {
    const auto d = audioDescriptor(v1::S16);
    // The length of 2 is needed, since a plain C string would stop at the leading zero byte. Read
    // as little-endian, the bytes are 0x8000, or -32768, and -32768 / 32768 is exactly -1.
    const auto low = frame(std::string("\x00\x80", 2));
    // 0x7fff is 32767, so the highest sample stays just below 1.
    const auto high = frame(std::string("\xff\x7f", 2));
    writeInput({&d, &low, &high}, "");
    const auto r = audio();
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].fields().at("first").number(), -1.0);
    EXPECT_EQ(r.records[1].fields().at("first").number(), 32767.0 / 32768.0);
}

TEST_F(RuntimeTest, IQPayloadsKeepWholeSamplesAndSayWhatWasDropped) {
    const auto d = iqDescriptor();
    // A cf32 sample takes 8 bytes, so 12 bytes hold one sample and 4 bytes over. Unlike an F32 or
    // S16 payload of a broken length, this does not end the run: the rest is dropped and a line is
    // logged.
    const auto twelve = frame(std::string(12, '\0'));
    writeInput({&d, &twelve}, "");
    auto r = iq();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].fields().at("n").integer(), 1);
    EXPECT_EQ(r.stderrText,
              "plugin: IQ payload of 12 bytes is not a whole number of cf32 samples; truncating to 1\n");

    const auto audioD = audioDescriptor();
    writeInput({&audioD}, "");
    EXPECT_EQ(iq().error, "plugin: descriptor carries no IQ params");
}

// Only CF32 (or an unset format) is read as float pairs; other forms would be misread as noise.
TEST_F(RuntimeTest, IQFormatsOtherThanCF32AreRefusedBeforeTheFirstFrame) {
    // Exactly one cf32 sample, so an accepted format gives one record.
    const auto eight = frame(std::string(8, '\0'));
    struct Case {
        int format;
        std::string error;
        std::size_t records;
    };
    // A format known to the enum is named in the error, while 9, which has no name, appears as its
    // number.
    const std::vector<Case> cases = {
        {v1::SAMPLE_FORMAT_UNSPECIFIED, "", 1},
        {v1::CF32, "", 1},
        {v1::CS16, "plugin: unsupported IQ format CS16", 0},
        {v1::CS8, "plugin: unsupported IQ format CS8", 0},
        {9, "plugin: unsupported IQ format 9", 0},
    };
    for (const auto& c : cases) {
        const auto d = iqDescriptor(c.format);
        writeInput({&d, &eight}, "");
        const auto r = iq();
        EXPECT_EQ(r.error, c.error) << c.format;
        EXPECT_EQ(r.records.size(), c.records) << c.format;
    }
}

TEST_F(RuntimeTest, AFactoryRefusalEndsTheRun) {
    const auto d = audioDescriptor();
    writeInput({&d}, "");
    const auto r = run([](Streams s) {
        // The return type is spelled out because the lambda only throws, and would otherwise be
        // deduced as void. The exception's text comes back as the run's error without a "plugin: "
        // prefix.
        return runStreams(s, [](std::uint32_t) -> std::unique_ptr<Decoder> {
            throw std::runtime_error("afsk: rate outside 8 kHz to 96 kHz");
        });
    });
    EXPECT_EQ(r.error, "afsk: rate outside 8 kHz to 96 kHz");
}

// Frames between the marks make one over: the end frame's own audio is not part of it, and the
// audio outside any over is logged once per run of strays.
TEST_F(RuntimeTest, SegmentMarksCutTheFramesIntoOvers) {
    const auto d = audioDescriptor();
    const auto a = audioFrame({1, 2}, 100, v1::SEGMENT_START);
    const auto b = audioFrame({3}, 102);
    const auto c = endFrame(103);
    const auto stray1 = audioFrame({7}, 200);
    const auto stray2 = audioFrame({7}, 201);
    const auto lonelyEnd = endFrame(202);
    const auto first = audioFrame({4}, 300, v1::SEGMENT_START);
    const auto second = audioFrame({5}, 310, v1::SEGMENT_START);
    const auto end = endFrame(311);
    const auto stray3 = audioFrame({7}, 400);
    // The frames at 100 to 103 make the over 1,2,3. The strays at 200 and 201 share one line, and
    // the end at 202 has nothing to close. The start at 310 discards the over begun at 300, so
    // only 5 is left when the end comes. The stray at 400 is logged afresh because a segment came
    // between it and the earlier strays.
    writeInput({&d, &a, &b, &c, &stray1, &stray2, &lonelyEnd, &first, &second, &end, &stray3}, "");
    const auto r = segmented();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].fields().at("first").text(), "1,2,3");
    EXPECT_EQ(r.records[0].time().sample_index(), 100u);
    EXPECT_EQ(r.records[1].fields().at("first").text(), "5");
    EXPECT_EQ(r.records[1].time().sample_index(), 310u);
    EXPECT_EQ(r.stderrText,
              "plugin: audio at sample 200 arrived outside a segment; ignored until the next segment starts\n"
              "plugin: a segment end at sample 202 with no start; ignored\n"
              "plugin: a segment started at sample 310 inside the one from sample 300, which had no end; dropped "
              "the earlier one\n"
              "plugin: audio at sample 400 arrived outside a segment; ignored until the next segment starts\n");
}

TEST_F(RuntimeTest, GapsInsideAnOverBecomeSilenceAtTheAudioRate) {
    struct Case {
        const char* what;
        std::uint64_t spanHz;
        bool gapOnStart;
        std::int64_t samples;
    };
    // The gap covers 48001 - 1 = 48000 capture samples. At 2048000 per second that is 23.4375 ms,
    // which at 48000 audio samples per second is 1125 zeros, added to the two real samples.
    // Without span_hz there is no capture rate to convert with, so nothing is filled in; a gap on
    // the start frame lies before the over and adds nothing.
    for (const auto& c : {Case{"48,000 capture samples at 2,048,000 S/s", 2048000, false, 2 + 1125},
                          Case{"no span_hz", 0, false, 2}, Case{"a gap on the start frame", 2048000, true, 2}}) {
        auto d = audioDescriptor();
        d.set_span_hz(c.spanHz);
        auto a = audioFrame({1}, 0, v1::SEGMENT_START);
        auto b = audioFrame({2}, 48001);
        auto* gap = (c.gapOnStart ? a : b).mutable_gap();
        gap->set_from_sample(1);
        gap->set_to_sample(48001);
        const auto e = endFrame(48002);
        writeInput({&d, &a, &b, &e}, "");
        const auto r = segmented();
        ASSERT_EQ(r.records.size(), 1u) << c.what;
        EXPECT_EQ(r.records[0].fields().at("n").integer(), c.samples) << c.what;
        // The last sample is still the second frame's, so the silence goes in ahead of the audio
        // of the frame that carries the gap.
        EXPECT_EQ(r.records[0].fields().at("last").number(), 2.0) << c.what;
    }
}

// 600 s is the runtime's limit, a decoder's own shorter one takes its place, and the line names
// whichever holds.
TEST_F(RuntimeTest, AnOverPastTheLimitIsDroppedAsItComes) {
    struct Case {
        std::uint32_t longest;
        std::size_t samples;
        std::size_t records;
        std::string line;
    };
    // 600 s at the 8000 samples per second set below is 4,800,000 samples. The limit is inclusive:
    // exactly that many pass, and one more drops the over.
    const std::size_t tenMinutes = 600 * 8000;
    // At 8000 samples per second, 16000 samples are exactly 2 s and 16001 are too many. A decoder
    // that asks for 4000 s gets no more than the runtime's 600 s.
    const std::vector<Case> cases = {
        {0, tenMinutes, 1, ""},
        {0, tenMinutes + 1, 0, "plugin: the segment from sample 5 is longer than 10m0s; dropped\n"},
        {2, 16000, 1, ""},
        {2, 16001, 0, "plugin: the segment from sample 5 is longer than 2s; dropped\n"},
        {4000, tenMinutes + 1, 0, "plugin: the segment from sample 5 is longer than 10m0s; dropped\n"},
    };
    for (const auto& c : cases) {
        auto d = audioDescriptor();
        d.mutable_audio()->set_sample_rate(8000);
        // Frames of at most 960,000 samples stay under the 4 MiB a message may hold.
        std::vector<v1::Frame> frames;
        // Ten minutes take five frames of 960,000 samples, 3,840,000 bytes each; the extra sample
        // travels in a sixth frame. Only the first carries the start mark, and the sample indices
        // run on from 5 without a break.
        for (std::size_t done = 0; done < c.samples;) {
            const std::size_t n = std::min<std::size_t>(960000, c.samples - done);
            frames.push_back(audioFrame(std::vector<float>(n, 0.25F), 5 + done, done == 0 ? v1::SEGMENT_START : 0));
            done += n;
        }
        frames.push_back(endFrame(5 + c.samples));
        std::vector<const google::protobuf::MessageLite*> messages = {&d};
        for (const auto& f : frames) {
            messages.push_back(&f);
        }
        writeInput(messages, "");
        const auto r = segmented(c.longest);
        EXPECT_EQ(r.error, "") << c.samples;
        ASSERT_EQ(r.records.size(), c.records) << c.samples;
        if (c.records == 1) {
            EXPECT_EQ(r.records[0].fields().at("n").integer(), static_cast<std::int64_t>(c.samples));
        }
        // The drop is the only line: the end mark that follows a dropped over must not be reported
        // as an end with no start.
        EXPECT_EQ(r.stderrText, c.line);
    }
}

// The input ending inside an over drops it, and a payload error ends the run, yet the overs
// already queued are decoded first.
TEST_F(RuntimeTest, QueuedOversAreDecodedWhateverEndsTheRun) {
    const auto d = audioDescriptor();
    std::vector<v1::Frame> frames;
    for (int n = 1; n <= 3; ++n) {
        frames.push_back(audioFrame({static_cast<float>(n)}, 10 * n, v1::SEGMENT_START));
        frames.push_back(endFrame(10 * n + 1));
    }
    // The fourth over gets a start but no end, so it is still open when the input stops.
    frames.push_back(audioFrame({4}, 40, v1::SEGMENT_START));
    std::vector<const google::protobuf::MessageLite*> messages = {&d};
    // Pointers are taken only after the vector is full, since a push_back that reallocates would
    // leave them dangling.
    for (const auto& f : frames) {
        messages.push_back(&f);
    }
    writeInput(messages, "");
    auto r = segmented();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[2].fields().at("first").text(), "3");
    EXPECT_EQ(r.stderrText, "plugin: segment 4 cut off by end of input, dropped\n");

    auto bad = frame(std::string(6, '\0'));
    // The bad frame arrives while the fourth over is open. Its error becomes the run's result, and
    // the three complete overs must still give their records.
    messages.push_back(&bad);
    writeInput(messages, "");
    r = segmented();
    EXPECT_EQ(r.error, "plugin: F32 payload of 6 bytes is not a whole number of samples");
    EXPECT_EQ(r.records.size(), 3u);
}

TEST_F(RuntimeTest, TheKeyIsHandedToTheSegmentedFactory) {
    v1::SetCredentialRequest key;
    key.set_provider("openai");
    key.set_secret("sk-seg");
    const auto d = audioDescriptor();
    writeInput({&key, &d}, "");
    std::vector<std::string> secrets;
    // No frame follows the descriptor, yet the factory is called, so a secret is recorded even for
    // a stream without audio.
    EXPECT_EQ(segmented(0, "1", &secrets).error, "");
    writeInput({&d}, "");
    EXPECT_EQ(segmented(0, nullptr, &secrets).error, "");
    EXPECT_EQ(secrets, (std::vector<std::string>{"sk-seg", "(none)"}));

    v1::StreamDescriptor noAudio;
    noAudio.set_kind(v1::AUDIO);
    writeInput({&noAudio}, "");
    EXPECT_EQ(segmented().error, "plugin: descriptor carries no audio params");
}

// A record that cannot be written drops the ones after it and fails the run at its end.
TEST_F(RuntimeTest, ASegmentedRecordWriteFailureEndsTheRunWithIt) {
    const auto d = audioDescriptor();
    const auto a = audioFrame({1}, 1, v1::SEGMENT_START);
    const auto e = endFrame(2);
    writeInput({&d, &a, &e}, "");
    // Writes to /dev/full always fail with ENOSPC, which gives the error text below. The streams
    // are opened here by hand because run would send the output to an ordinary file.
    Streams s{::open(file("in").c_str(), O_RDONLY), ::open("/dev/full", O_WRONLY),
              ::open(file("err").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600)};
    const auto error = runSegmentedStreams(s, [](std::uint32_t, const v1::SetCredentialRequest*) {
        return std::make_unique<KeepingDecoder>();
    });
    ::close(s.input);
    ::close(s.output);
    ::close(s.error);
    EXPECT_EQ(error, "plugin: write record: No space left on device");
}

} // namespace
} // namespace corvane::tools::plugin
