/*
 * Tests the speech decoder with engines that need no network, along with the engine factory, the
 * prompt and the manifest. The fixture's run() pushes one-second overs of silence through a
 * SpeechDecoder and returns what came out: records, error text and exit status. Settings reach the
 * code through env_, which config() wraps as a lookup function, so a test fills env_ before it
 * makes the engine or prompt that reads it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <unistd.h>

#include "TempDir.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/speech/Engine.hpp"
#include "pkg/decoders/speech/SpeechDecoder.hpp"

namespace corvane::tools::speech {
namespace {

// An engine that answers each over from a table: a transcript, or an error with its exit status.
class TableEngine : public Engine {
public:
    explicit TableEngine(std::map<std::uint64_t, Transcribed> answers) : answers_(std::move(answers)) {}
    std::string provider() const override { return "table"; }
    std::string model() const override { return "t-1"; }
    // at() throws std::out_of_range for an over missing from the table, so a test lists each over
    // its engine may be asked for.
    Transcribed transcribe(std::span<const float>, double, std::uint64_t n) override { return answers_.at(n); }

private:
    std::map<std::uint64_t, Transcribed> answers_;
};

// Thrown by the exit callback that run() gives the decoder: a requested exit unwinds out of
// segment(), and the test process lives on to check the status.
struct Stopped {
    int status;
};

class SpeechDecoderTest : public ::testing::Test {
protected:
    testing::TempDir dir_{"corv-speech"};
    std::map<std::string, std::string> env_;

    EngineConfig config(const std::string& language = "en") {
        // The lambda holds the fixture and looks in env_ at the time of the call. A name not in
        // the map gives nullopt, which differs from a variable set to an empty text.
        return {"", language, "", [this](const char* name) -> std::optional<std::string> {
                    const auto it = env_.find(name);
                    return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
                }};
    }
    std::string script(const std::string& text) {
        const auto path = dir_.path() + "/script.txt";
        // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of this
        // statement, so the text is written out before the path is returned; a second call
        // replaces the first script.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs `overs` overs of one second at 16 kHz through a decoder on `engine`; the records, the
    // standard-error text and the exit status the decoder asked for (0 when none).
    struct Run {
        std::vector<v1::DecodeRecord> records;
        std::string err;
        int status = 0;
    };
    Run run(std::unique_ptr<Engine> engine, int overs) {
        Run r;
        const auto errPath = dir_.path() + "/err";
        // O_TRUNC drops the text of an earlier run in the same test, since each run uses this one
        // path.
        const int errFd = ::open(errPath.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        SpeechDecoder decoder(std::move(engine), 16000, errFd, [](int status) { throw Stopped{status}; });
        try {
            for (int n = 1; n <= overs; ++n) {
                v1::SampleTime at;
                // Over n is stamped n x 1000, so over 2 reads as "sample 2000" in the error text.
                // The stamp is independent of the 16,000 samples each over holds.
                at.set_sample_index(static_cast<std::uint64_t>(n) * 1000);
                decoder.segment(plugin::OverSamples(16000, 0.0F), &at,
                                [&](const v1::DecodeRecord& record) { r.records.push_back(record); });
            }
        } catch (const Stopped& s) {
            r.status = s.status;
        }
        ::close(errFd);
        std::ifstream in(errPath);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }
};

TEST_F(SpeechDecoderTest, TheScriptedEngineReplaysItsLines) {
    struct Case {
        const char* what;
        std::optional<std::string> script;
        std::vector<std::string> texts;
    };
    // One script line answers one over, and the last line repeats once the lines run out. Carriage
    // returns and blank lines do not count, and with no usable line over n becomes "segment n".
    const std::vector<Case> cases = {
        {"two lines, three overs", "this is kilo one alpha bravo charlie over\r\nsecond line\n\n",
         {"this is kilo one alpha bravo charlie over", "second line", "second line"}},
        {"no script", std::nullopt, {"segment 1", "segment 2", "segment 3"}},
        {"an empty file", "\n\n", {"segment 1", "segment 2", "segment 3"}},
        {"a file that cannot be read", "/nonexistent/script", {"segment 1", "segment 2", "segment 3"}},
    };
    for (const auto& c : cases) {
        env_.clear();
        if (c.script) {
            // Text that starts with a slash is used as the path itself, which lets a case name a
            // file that does not exist.
            env_["CORVDEC_SPEECH_SCRIPT"] = c.script->starts_with("/") ? *c.script : script(*c.script);
        }
        auto engine = makeEngine("scripted", config("de"), nullptr);
        const auto r = run(std::move(std::get<std::unique_ptr<Engine>>(engine)), 3);
        ASSERT_EQ(r.records.size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.records[i].fields().at("text").text(), c.texts[i]) << c.what;
            EXPECT_EQ(r.records[i].raw(), c.texts[i]) << c.what;
        }
    }
}

TEST_F(SpeechDecoderTest, ARecordCarriesTheTranscriptCallsignsAndUsage) {
    env_["CORVDEC_SPEECH_SCRIPT"] = script("this is kilo one alpha bravo charlie, W1AW portable\n");
    auto engine = makeEngine("scripted", config("de"), nullptr);
    const auto r = run(std::move(std::get<std::unique_ptr<Engine>>(engine)), 1);
    ASSERT_EQ(r.records.size(), 1u);
    const auto& rec = r.records[0];
    EXPECT_EQ(rec.time().sample_index(), 1000u);
    EXPECT_EQ(rec.fields().at("language").text(), "de");
    EXPECT_EQ(rec.fields().at("model").text(), "scripted");
    // The spelled-out "kilo one alpha bravo charlie" is folded to K1ABC, W1AW is taken as written,
    // and the two are joined by a comma in spoken order.
    EXPECT_EQ(rec.fields().at("callsigns").text(), "K1ABC,W1AW");
    EXPECT_EQ(rec.fields().at("confidence").number(), 1.0);
    EXPECT_EQ(rec.protocol(), "");
    EXPECT_EQ(rec.usage().provider(), "scripted");
    EXPECT_EQ(rec.usage().model(), "scripted");
    EXPECT_EQ(rec.usage().requests(), 1u);
    EXPECT_EQ(rec.usage().audio_seconds(), 1.0);
}

// A plain error skips the over with a line; a stop error ends the process with its status at once.
TEST_F(SpeechDecoderTest, EngineErrorsSkipTheOverOrStopTheProcess) {
    std::map<std::uint64_t, Transcribed> answers;
    answers[1] = Transcript{"no calls here", "en", 0, false, "{}"};
    answers[2] = EngineError{0, "127.0.0.1 refused the audio: 418 I'm a teapot: short and stout"};
    answers[3] = EngineError{kExitRefused, "127.0.0.1: 429 Too Many Requests: slow down"};
    // Listed so that a decoder that went on after the stop would yield a second record and fail
    // the count below, instead of an exception from at().
    answers[4] = Transcript{"never reached", "en", 0, false, ""};
    const auto r = run(std::make_unique<TableEngine>(answers), 4);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].fields().at("callsigns").text(), "");
    // A transcript without a confidence leaves the field out altogether; it does not report 0.
    EXPECT_FALSE(r.records[0].fields().contains("confidence"));
    EXPECT_EQ(r.records[0].usage().provider(), "table");
    EXPECT_EQ(r.status, kExitRefused);
    // The skipped over is reported with its segment and sample, while the stop error is printed as
    // its bare message.
    EXPECT_EQ(r.err, "corvdec-speech: segment 2 at sample 2000: 127.0.0.1 refused the audio: 418 I'm a teapot: "
                     "short and stout\n"
                     "127.0.0.1: 429 Too Many Requests: slow down\n");
}

TEST_F(SpeechDecoderTest, TheHintVariableTakesThePlaceOfTheFlag) {
    const std::string base = speechPrompt("", {});
    EXPECT_TRUE(base.starts_with("Amateur radio. Alpha, Bravo,"));
    EXPECT_TRUE(base.ends_with("repeater, simplex."));
    struct Case {
        const char* flag;
        std::optional<std::string> env;
        std::string extra;
    };
    // The hint is trimmed and joined to the base prompt by one space. A variable with text in it
    // wins over the flag, one holding only blanks counts as unset and lets the flag through, and
    // with neither the prompt stays the base alone.
    for (const auto& c : {Case{"  Burnham net  ", std::nullopt, " Burnham net"},
                          Case{"Burnham", "  Ouse ARC ", " Ouse ARC"}, Case{"Burnham", " \t ", " Burnham"},
                          Case{"", std::nullopt, ""}}) {
        env_.clear();
        if (c.env) {
            env_["CORVDEC_SPEECH_HINT"] = *c.env;
        }
        EXPECT_EQ(speechPrompt(c.flag, config().getenv), base + c.extra) << c.flag;
    }
}

TEST_F(SpeechDecoderTest, TheManifestFollowsTheEngine) {
    const auto openai = speechManifest("openai");
    EXPECT_EQ(openai.name(), "speech");
    EXPECT_EQ(openai.credential_provider(), "openai");
    ASSERT_EQ(openai.contacts_hosts_size(), 1);
    EXPECT_EQ(openai.contacts_hosts(0), "api.openai.com");
    EXPECT_EQ(openai.input().mode(), v1::SEGMENTED);
    EXPECT_EQ(openai.fields_size(), 5);
    const auto scripted = speechManifest("scripted");
    EXPECT_EQ(scripted.name(), "speech-scripted");
    EXPECT_EQ(scripted.credential_provider(), "");
    EXPECT_EQ(scripted.aliases_size(), 0);
    ASSERT_EQ(scripted.args_size(), 2);
    EXPECT_EQ(scripted.args(1), "scripted");
    // A name that is no known engine still gets a manifest under the plain name; makeEngine is
    // where it is turned down.
    EXPECT_EQ(speechManifest("x").name(), "speech");
}

TEST_F(SpeechDecoderTest, UnknownEnginesAndMissingKeysCannotBeBuilt) {
    auto unknown = makeEngine("x", config(), nullptr);
    ASSERT_TRUE(std::holds_alternative<EngineError>(unknown));
    EXPECT_EQ(std::get<EngineError>(unknown).message, "no engine x; the engines are: openai, scripted");
    auto keyless = makeEngine("openai", config(), nullptr);
    ASSERT_TRUE(std::holds_alternative<EngineError>(keyless));
    EXPECT_EQ(std::get<EngineError>(keyless).exit, kExitRejected);
    EXPECT_EQ(std::get<EngineError>(keyless).message,
              "the openai engine needs the key the daemon hands over on stdin; the installed manifest names no "
              "credential_provider, so none was sent");
}

} // namespace
} // namespace corvane::tools::speech
