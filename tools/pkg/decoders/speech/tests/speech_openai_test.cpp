/*
 * Checks the OpenAI engine over real HTTP against a server on the loopback address, then its
 * building blocks alone: endpoint rules, sample conversion, WAV layout and reply parsing. A test
 * in the engine fixture sets the server's answer, builds an engine whose key points at that
 * server, makes a call, and then compares the result and the requests the server kept. The server
 * answers on threads of its own, so the answer and the kept requests are shared under one mutex.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "corvane/v1/ai.pb.h"
#include "pkg/decoders/speech/Endpoint.hpp"
#include "pkg/decoders/speech/OpenAI.hpp"
#include "pkg/decoders/speech/Pcm16.hpp"
#include "pkg/decoders/speech/Refusal.hpp"
#include "pkg/decoders/speech/Reply.hpp"
#include "pkg/decoders/speech/SpeechDecoder.hpp"
#include "pkg/decoders/speech/Wav.hpp"

namespace corvane::tools::speech {
namespace {

using namespace std::chrono_literals;

// Shared by the credential, the expected Authorization header and the case where the service
// echoes the key, so the three stay in step.
constexpr const char* kKey = "sk-test-0123456789abcdef";

// A transcription service on 127.0.0.1 that keeps every request and answers with the handler given.
class FakeService {
public:
    // Copies of what the tests compare, because the request itself lasts only as long as its
    // handler. The length stays text, as the header carries it.
    struct Seen {
        std::string path;
        std::string authorization;
        std::string contentLength;
        std::map<std::string, httplib::MultipartFormData> parts;
    };
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeService() {
        // The pattern matches any path, so a call to a wrong one is still recorded and shows up in
        // the path check.
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler is copied under the lock and run after it is released. One that blocks,
            // as in the time limit test, would otherwise hold up seen() and answer() as well.
            Answer answer;
            {
                std::lock_guard lock(mu_);
                Seen s{req.path,
                       req.get_header_value("Authorization"),
                       req.get_header_value("Content-Length"),
                       {}};
                for (const auto& [name, part] : req.files) {
                    s.parts[name] = part;
                }
                seen_.push_back(std::move(s));
                answer = answer_;
            }
            answer(req, res);
        });
        // Binding comes before the thread starts, so the port is known to endpoint() and no longer
        // changes once requests can arrive.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the accept loop runs would be lost.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~FakeService() {
        // stop() makes the accept loop return, which join() waits for. Destroying a thread that is
        // still joinable would end the whole process.
        server_.stop();
        thread_.join();
    }
    // Takes effect from the next request. Set an answer before the first call, since calling an
    // empty std::function throws.
    void answer(Answer a) {
        std::lock_guard lock(mu_);
        answer_ = std::move(a);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

private:
    httplib::Server server_;
    // Guards seen_ and answer_, which the server's threads and the test both use.
    std::mutex mu_;
    std::vector<Seen> seen_;
    Answer answer_;
    int port_ = 0;
    std::thread thread_;
};

void reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// The message is pasted in without escaping, so it must not hold quotes, backslashes or control
// characters.
std::string errorBody(const std::string& message) {
    return R"({"error":{"message":")" + message + R"(","type":"x"}})";
}

class OpenAIEngineTest : public ::testing::Test {
protected:
    FakeService fake_;

    // baseLimit is the part of the time limit that does not depend on the upload; only the test
    // that waits for it to run out makes it short.
    std::unique_ptr<Engine> engine(std::chrono::milliseconds baseLimit = 60s,
                                   const std::string& language = "en") {
        v1::SetCredentialRequest key;
        key.set_provider("openai");
        key.set_secret(kKey);
        key.set_endpoint(fake_.endpoint());
        EngineConfig config{"", language, speechPrompt("", {}), {}};
        auto built = makeOpenAI(config, &key, baseLimit);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<Engine>>(built));
        // The unique_ptr sits inside the variant and cannot be copied, so it is moved out of
        // there.
        return std::move(std::get<std::unique_ptr<Engine>>(built));
    }
    static Transcribed once(Engine& e, std::size_t samples = 16000, double rate = 16000) {
        return e.transcribe(std::vector<float>(samples, 0.25F), rate, 1);
    }
};

TEST_F(OpenAIEngineTest, TheUploadIsAWavFormWithTheModelFormatLanguageAndHint) {
    fake_.answer([](const httplib::Request&, httplib::Response& res) {
        reply(res, 200,
              R"({"text":"  this is kilo one alpha bravo charlie  ","language":"English",)"
              R"("segments":[{"no_speech_prob":0.1},{"id":2},{"no_speech_prob":0.3}]})");
    });
    auto e = engine();
    // 160,000 samples at 16,000 a second make the 10 s over whose upload size is checked below.
    const auto result = e->transcribe(std::vector<float>(160000, 0.5F), 16000, 1);
    ASSERT_TRUE(std::holds_alternative<Transcript>(result)) << std::get<EngineError>(result).message;
    const auto& t = std::get<Transcript>(result);
    EXPECT_EQ(t.text, "this is kilo one alpha bravo charlie");
    EXPECT_EQ(t.language, "en");
    EXPECT_TRUE(t.hasConfidence);
    // Confidence is one less the mean of the no_speech_prob values present: 1 - (0.1 + 0.3) / 2 =
    // 0.8. The segment without a value is left out of the mean; counted as 0 it would give about
    // 0.87.
    EXPECT_DOUBLE_EQ(t.confidence, 0.8);
    EXPECT_TRUE(t.raw.starts_with("{\"text\""));

    const auto seen = fake_.seen();
    ASSERT_EQ(seen.size(), 1u);
    const auto& s = seen[0];
    EXPECT_EQ(s.path, "/v1/audio/transcriptions");
    EXPECT_EQ(s.authorization, std::string("Bearer ") + kKey);
    const auto& file = s.parts.at("file");
    EXPECT_EQ(file.filename, "over.wav");
    EXPECT_EQ(file.content_type, "audio/wav");
    // 10 s at 16,000 S/s, mono 16-bit: 0.5 x 32,767 rounds away from zero to 16,384.
    ASSERT_EQ(file.content.size(), 320044u);
    EXPECT_EQ(file.content.substr(0, 4), "RIFF");
    std::int16_t first = 0;
    // The samples begin after 44 header bytes. memcpy reads the value without asking for an
    // aligned address.
    std::memcpy(&first, file.content.data() + 44, 2);
    EXPECT_EQ(first, 16384);
    EXPECT_EQ(s.parts.at("model").content, "whisper-1");
    EXPECT_EQ(s.parts.at("response_format").content, "verbose_json");
    EXPECT_EQ(s.parts.at("language").content, "en");
    EXPECT_TRUE(s.parts.at("prompt").content.starts_with("Amateur radio."));
    // formBytes foretells the size of the whole multipart body, and the time limit is worked out
    // from it. Comparing it with the Content-Length received keeps the forecast equal to what is
    // sent.
    const auto form = formBytes(320044, "whisper-1", "verbose_json", "en", speechPrompt("", {}));
    EXPECT_EQ(s.contentLength, std::to_string(form));
    // The limit grows with the upload: this form of some 320 kB gets one second on top of the 60 s
    // base, and 100 MiB gets 300 s.
    EXPECT_EQ(callTimeLimit(form), 61s);
    EXPECT_EQ(callTimeLimit(100u << 20), 300s);
}

TEST_F(OpenAIEngineTest, RefusalsAreSortedByWhatTheyMean) {
    struct Case {
        int status;
        std::string body;
        int exit;
        std::string message;
    };
    // The exit value sorts the refusals. A bad key or a wrong endpoint stops as rejected; a rate
    // limit, a busy service or an empty balance stops as refused; 0 skips just this over. The
    // balance case shows that the wording counts too, since its status is a plain 400. An empty
    // body is replaced by the status line, and runs of white space shrink to one space.
    const std::vector<Case> cases = {
        {401, errorBody("Incorrect API key"), kExitRejected,
         "127.0.0.1 rejected the key (401 Unauthorized: Incorrect API key); check it with corv ai check "
         "openai"},
        {403, "", kExitRejected,
         "127.0.0.1 rejected the key (403 Forbidden: 403 Forbidden); check it with corv ai check openai"},
        {429, errorBody("Rate limit reached"), kExitRefused,
         "127.0.0.1: 429 Too Many Requests: Rate limit reached"},
        {503, "upstream\n\n  busy", kExitRefused, "127.0.0.1: 503 Service Unavailable: upstream busy"},
        {400, errorBody("Your credit balance is too low; check Billing"), kExitRefused,
         "127.0.0.1: 400 Bad Request: Your credit balance is too low; check Billing"},
        {404, "no such route", kExitRejected,
         "127.0.0.1 has no transcription API at the key's endpoint (404 Not Found: no such route)"},
        {418, errorBody("short and stout"), 0,
         "127.0.0.1 refused the audio: 418 I'm a teapot: short and stout"},
        // the key echoed back is never repeated
        {401, errorBody(std::string("key ") + kKey + " is wrong"), kExitRejected,
         "127.0.0.1 rejected the key (401 Unauthorized: key \xe2\x80\xa6 is wrong); check it with corv ai "
         "check openai"},
    };
    for (const auto& c : cases) {
        fake_.answer([&](const httplib::Request&, httplib::Response& res) { reply(res, c.status, c.body); });
        // A new engine for each case, so that nothing an engine has learned from one refusal, such
        // as a change of response format, reaches the next.
        auto e = engine();
        const auto result = once(*e);
        ASSERT_TRUE(std::holds_alternative<EngineError>(result)) << c.status;
        EXPECT_EQ(std::get<EngineError>(result).exit, c.exit) << c.status;
        EXPECT_EQ(std::get<EngineError>(result).message, c.message) << c.status;
    }
}

TEST_F(OpenAIEngineTest, ARedirectIsNotFollowed) {
    fake_.answer([](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://elsewhere.example:8443/v1/audio/transcriptions", 302);
    });
    auto e = engine();
    auto result = once(*e);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(std::get<EngineError>(result).exit, kExitRejected);
    // Only the host of the target is named; its port and path are left out.
    EXPECT_EQ(std::get<EngineError>(result).message,
              "127.0.0.1 redirected the call to elsewhere.example, and the key is not sent on");
    EXPECT_EQ(fake_.seen().size(), 1u);

    // A redirect status without a Location header has no host to name, so the message falls back
    // to "another address".
    fake_.answer([](const httplib::Request&, httplib::Response& res) { res.status = 307; });
    result = once(*e);
    EXPECT_EQ(std::get<EngineError>(result).message,
              "127.0.0.1 redirected the call to another address, and the key is not sent on");
}

// A refused response_format is asked once more as json, and json stays for the rest of the run.
TEST_F(OpenAIEngineTest, AFormatRefusalFallsBackToJsonForGood) {
    fake_.answer([](const httplib::Request& req, httplib::Response& res) {
        // The fake decides by the format asked for and not by a count of requests, so it would
        // refuse verbose_json on the second call as well.
        if (req.get_file_value("response_format").content == "verbose_json") {
            reply(res, 400, errorBody("response_format 'verbose_json' is not supported by this model"));
        } else {
            reply(res, 200, R"({"text":"roger"})");
        }
    });
    // The json reply carries no language, so the transcript takes the configured one. French tells
    // that apart from the fixture's usual "en".
    auto e = engine(60s, "fr");
    for (int n = 0; n < 2; ++n) {
        const auto result = once(*e);
        ASSERT_TRUE(std::holds_alternative<Transcript>(result)) << std::get<EngineError>(result).message;
        EXPECT_EQ(std::get<Transcript>(result).text, "roger");
        EXPECT_EQ(std::get<Transcript>(result).language, "fr");
        EXPECT_FALSE(std::get<Transcript>(result).hasConfidence);
    }
    std::vector<std::string> formats;
    for (const auto& s : fake_.seen()) {
        formats.push_back(s.parts.at("response_format").content);
    }
    // Two overs make three requests: the first is refused and repeated as json, and the second
    // goes out as json straight away.
    EXPECT_EQ(formats, (std::vector<std::string>{"verbose_json", "json", "json"}));
}

TEST_F(OpenAIEngineTest, ProviderWordsAreCutAndTheRepliesCapped) {
    const std::string longMessage(400, 'x');
    fake_.answer(
        [&](const httplib::Request&, httplib::Response& res) { reply(res, 418, errorBody(longMessage)); });
    auto e = engine();
    auto result = once(*e);
    // 400 characters are cut to 299 plus an ellipsis, 300 in all.
    EXPECT_EQ(std::get<EngineError>(result).message,
              "127.0.0.1 refused the audio: 418 I'm a teapot: " + std::string(299, 'x') + "\xe2\x80\xa6");

    // Past 4 MiB the body is read no further: what came is not a whole transcription.
    const std::string huge = R"({"text":")" + std::string(5u << 20, 'a') + R"("})";
    fake_.answer([&](const httplib::Request&, httplib::Response& res) { reply(res, 200, huge); });
    result = once(*e);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(std::get<EngineError>(result).exit, 0);
    EXPECT_TRUE(
        std::get<EngineError>(result).message.starts_with("the response is not a transcription's JSON: "));
}

TEST_F(OpenAIEngineTest, NoAnswerInTimeIsAStopError) {
    // The fake holds its answer until the call has given up; the gate outlives this test's body.
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
    };
    // Shared ownership, because the handler may still be using the gate when the test body
    // returns: the fixture stops the server only after that.
    auto gate = std::make_shared<Gate>();
    fake_.answer([gate](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(gate->mu);
        // The predicate covers a gate opened before the wait begins, when the notification would
        // be missed, and spurious wake-ups.
        gate->cv.wait(lock, [&] { return gate->open; });
        reply(res, 200, "{}");
    });
    auto e = engine(200ms);
    const auto result = once(*e);
    {
        // Opened before any assertion that could leave the test. With the gate still shut, the
        // handler would never return and the join in ~FakeService would hang.
        std::lock_guard lock(gate->mu);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(std::get<EngineError>(result).exit, kExitRefused);
    EXPECT_EQ(std::get<EngineError>(result).message,
              "127.0.0.1 did not answer: no answer within the call's time limit");
}

TEST_F(OpenAIEngineTest, AClosedPortIsNoAnswer) {
    v1::SetCredentialRequest key;
    key.set_secret(kKey);
    // Port 9 (discard) is not served here.
    key.set_endpoint("http://127.0.0.1:9/v1");
    auto built = makeOpenAI({"", "en", "", {}}, &key);
    // A reference into the variant, which keeps ownership of the engine until the test ends.
    auto& e = *std::get<std::unique_ptr<Engine>>(built);
    // The key names no provider here; the engine reports its own.
    EXPECT_EQ(e.provider(), "openai");
    const auto result = once(e);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(std::get<EngineError>(result).exit, kExitRefused);
    EXPECT_TRUE(std::get<EngineError>(result).message.starts_with("127.0.0.1 did not answer: "));
    // The reason for a failed connection must not repeat the endpoint's URL.
    EXPECT_EQ(std::get<EngineError>(result).message.find("http://"), std::string::npos);
}

TEST_F(OpenAIEngineTest, AnOverTooLargeForACallIsNotSent) {
    auto e = engine();
    // 600 s x 48,000 samples x 2 bytes is 57,600,000 bytes, or 54.9 MiB, which the message cuts to
    // 54. Exit 0 means the decoder skips this over and goes on.
    const auto result = once(*e, 600 * 48000, 48000);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(std::get<EngineError>(result).exit, 0);
    EXPECT_EQ(std::get<EngineError>(result).message,
              "600 s of audio is 54 MB as WAV, over the 25 MB a call takes; not sent");
    EXPECT_TRUE(fake_.seen().empty());
    // The runtime is told the longest over that fits, so such overs are not even assembled.
    EXPECT_EQ(e->longestOverSeconds(48000), 273u);
    EXPECT_LE(wavBytes(273ull * 48000), kMaxWavBytes);
}

TEST(OpenAIEndpoint, EndpointsAreCheckedBeforeAnyCall) {
    struct Case {
        std::string endpoint;
        std::string url;   // empty when refused
        std::string error; // empty when taken
    };
    // No endpoint means the public API. Trailing slashes are dropped and /v1 is added when
    // missing. Plain http passes for loopback hosts only, and user names, "?" and "#" are refused,
    // even with nothing after the mark. The refusals name the host but do not repeat the user name
    // or password.
    const std::vector<Case> cases = {
        {"", "https://api.openai.com/v1/audio/transcriptions", ""},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/audio/transcriptions", ""},
        {"https://llm.example.org/openai//", "https://llm.example.org/openai/v1/audio/transcriptions", ""},
        {"http://localhost/v1", "http://localhost/v1/audio/transcriptions", ""},
        {"http://[::1]:9000", "http://[::1]:9000/v1/audio/transcriptions", ""},
        {"http://example.com/v1", "",
         "the endpoint must be https: plain http to example.com would send the key in the clear"},
        {"ftp://127.0.0.1/v1", "",
         "the endpoint must be https: plain ftp to 127.0.0.1 would send the key in the clear"},
        {"https://user:pw@example.com/v1", "",
         "the endpoint for example.com carries a user name or password; add the key with corv ai add and an "
         "endpoint "
         "without one"},
        {"https://example.com:8443/v1?", "",
         "the endpoint for example.com carries a query string; give the API's base URL alone, such as "
         "https://example.com:8443/v1"},
        {"https://example.com/v1?x=1", "",
         "the endpoint for example.com carries a query string; give the API's base URL alone, such as "
         "https://example.com/v1"},
        {"https://example.com/v1#", "",
         "the endpoint for example.com carries a query string; give the API's base URL alone, such as "
         "https://example.com/v1"},
        {"example.com/v1", "",
         "the key's endpoint is not a URL: it needs a scheme and a host, such as https://api.openai.com/v1"},
    };
    for (const auto& c : cases) {
        const auto got = transcriptionEndpoint(c.endpoint);
        if (c.error.empty()) {
            // The streamed std::get runs only when the assertion fails, that is, when the variant
            // does hold the error text.
            ASSERT_TRUE(std::holds_alternative<Endpoint>(got))
                << c.endpoint << ": " << std::get<std::string>(got);
            EXPECT_EQ(std::get<Endpoint>(got).url, c.url) << c.endpoint;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.endpoint;
            EXPECT_EQ(std::get<std::string>(got), c.error) << c.endpoint;
        }
    }
    v1::SetCredentialRequest key;
    key.set_secret(kKey);
    key.set_endpoint("http://example.com/v1");
    // makeOpenAI applies the same rules, so a bad endpoint already fails when the engine is built.
    const auto built = makeOpenAI({}, &key);
    ASSERT_TRUE(std::holds_alternative<EngineError>(built));
    EXPECT_EQ(std::get<EngineError>(built).exit, kExitRejected);
}

// Holds every form of the sample conversion to std::lround of the double product, clamped.
void expectEveryConverterRoundsAsLround(const std::vector<float>& samples) {
    for (const auto& converter : pcm16Converters()) {
        SCOPED_TRACE(converter.name);
        std::vector<char> out(2 * samples.size());
        converter.convert(samples.data(), samples.size(), out.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::int16_t got;
            std::memcpy(&got, out.data() + 2 * i, 2);
            // The product is exact in double: 24 significant bits times 15 need at most 39 of its
            // 53. lround therefore rounds the true value.
            double v = static_cast<double>(samples[i]) * 32767.0;
            // NaN is dealt with first, since clamp would pass it through and lround has no defined
            // result for it. The lower bound is -32,767, so -32,768 never appears.
            v = std::isnan(v) ? 0.0 : std::clamp(v, -32767.0, 32767.0);
            ASSERT_EQ(got, static_cast<std::int16_t>(std::lround(v))) << samples[i] << " at " << i;
        }
    }
}

TEST(OpenAIWav, SamplesRoundHalvesAwayFromZeroAndClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples = {0.5F, -0.5F, nan, 2.0F, -inf, 0.75F, -0.75F, 0.0F};
    std::string wav;
    encodeWav(samples, 22050, wav);
    ASSERT_EQ(wav.size(), wavBytes(samples.size()));
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, wav.data() + at, 4);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 + 16 - 8 = 52, with 16 bytes for the
    // eight samples.
    EXPECT_EQ(u32(4), 36u + 16u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 22050u);
    // Bytes per second: 22,050 samples of 2 bytes.
    EXPECT_EQ(u32(28), 44100u);
    EXPECT_EQ(u32(40), 16u);
    std::vector<std::int16_t> pcm(samples.size());
    std::memcpy(pcm.data(), wav.data() + 44, pcm.size() * 2);
    // 0.75 x 32,767 is 24,575.25 and goes down to 24,575; NaN becomes 0, and values past full
    // scale stop at 32,767 either way.
    EXPECT_EQ(pcm, (std::vector<std::int16_t>{16384, -16384, 0, 32767, -32767, 24575, -24575, 0}));
    // Every value on a fine grid, halves included, agrees with std::lround; so do the edges.
    std::vector<float> grid;
    // i / 65,534 scaled by 32,767 is i / 2, so odd steps land on a half or as near as a float
    // allows. Full scale is at 65,534, which leaves the outer steps to test the clamp.
    for (int i = -70000; i <= 70000; ++i) {
        grid.push_back(static_cast<float>(i) / 65534.0F);
    }
    const float edges[] = {nan,
                           -nan,
                           inf,
                           -inf,
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(),
                           -0.0F,
                           std::nextafter(1.0F, 2.0F),
                           std::nextafter(-1.0F, -2.0F),
                           1.0F,
                           -1.0F};
    // Thirteen edges sixteen times over: each meets every lane.
    for (int lane = 0; lane < 16; ++lane) {
        // 13 and 16 share no factor, so over 16 rounds an edge falls on each position modulo 16
        // once.
        grid.insert(grid.end(), std::begin(edges), std::end(edges));
    }
    expectEveryConverterRoundsAsLround(grid);
    // The same bytes as encodeWav writes.
    encodeWav(grid, 8000, wav);
    std::vector<char> direct(2 * grid.size());
    pcm16Converters().back().convert(grid.data(), grid.size(), direct.data());
    // Has to hold before the comparison below, which reads as many bytes from offset 44 as direct
    // has.
    ASSERT_EQ(wav.size(), wavBytes(grid.size()));
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), wav.begin() + 44)) << "encodeWav's samples differ";
}

TEST(OpenAIWav, SamplesNextToAHalfRoundAsTheirDoubleProductDoes) {
    // Where a float product could land on the wrong side of a half: the floats nearest to each
    // (k + 0.5) / 32,767 and a few either side, at both signs and in every binade of the scale.
    std::vector<float> near;
    // Each k up to 64 is tried, because the small values cross many powers of two; above that,
    // steps of 37 are enough to reach the rest.
    for (int k = 0; k < 32767; k = k < 64 ? k + 1 : k + 37) {
        float x = static_cast<float>((k + 0.5) / 32767.0);
        // Four floats down, then nine upwards, covers the nearest float and four on either side.
        for (int step = 0; step < 4; ++step)
            x = std::nextafter(x, 0.0F);
        for (int step = 0; step < 9; ++step) {
            near.push_back(x);
            near.push_back(-x);
            x = std::nextafter(x, 2.0F);
        }
    }
    expectEveryConverterRoundsAsLround(near);
}

TEST(OpenAIReply, RepliesAreReadOrRefused) {
    EXPECT_EQ(languageCode(" Cantonese "), "yue");
    EXPECT_EQ(languageCode("haitian creole"), "ht");
    EXPECT_EQ(languageCode("Klingon"), "klingon");
    // Refused are an empty body, a top level that is no object, members of the wrong type and JSON
    // that breaks off.
    for (const char* bad : {"", "[]", "{\"text\":3}", "{\"segments\":{}}",
                            "{\"segments\":[{\"no_speech_prob\":\"x\"}]}", "{\"text\":\"a\""}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parseTranscriptReply(bad))) << bad;
    }
    // null counts as absent for the text, a segment and a probability alike. The 2 is kept as it
    // came: parsing does not hold it to the range 0 to 1.
    const auto ok = parseTranscriptReply(
        R"({"text":null,"segments":[null,{"no_speech_prob":null},{"no_speech_prob":2}]})");
    ASSERT_TRUE(std::holds_alternative<VerboseTranscript>(ok));
    EXPECT_EQ(std::get<VerboseTranscript>(ok).noSpeech, std::vector<double>{2});
}

} // namespace
} // namespace corvane::tools::speech
