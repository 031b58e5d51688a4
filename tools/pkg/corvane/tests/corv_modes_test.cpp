/*
 * Checks lookups that turn words into modes, modes into widths, and stored credentials into
 * command hints. The inputs are literals or messages built in the test, so no daemon is needed.
 * Several expected texts are whole command lines or error messages, so a change of wording has to
 * be made here as well.
 */
#include "common/providers/Providers.hpp"
#include "pkg/corvane/Modes.hpp"

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;

TEST(Modes, WordsNamesAndWidths) {
    // Case, surrounding spaces and a hyphen in place of the underscore make no difference, and
    // several words may share one mode.
    const std::pair<const char*, v1::DemodMode> words[] = {
        {"am", v1::AM},      {"FM", v1::NFM},        {" fm ", v1::NFM},      {"nfm", v1::NFM},
        {"WFM", v1::WFM},    {"usb", v1::USB},       {"lsb", v1::LSB},       {"cw", v1::CW},
        {"raw", v1::RAW_IQ}, {"Raw_IQ", v1::RAW_IQ}, {"raw-iq", v1::RAW_IQ}, {"iq", v1::RAW_IQ},
    };
    for (const auto& [w, m] : words) {
        auto r = ct::ParseMode(w);
        ASSERT_TRUE(r.ok()) << w;
        EXPECT_EQ(*r, m) << w;
    }
    EXPECT_EQ(ct::ParseMode("ssb").error().message(),
              "\"ssb\" is not a mode; one of am, nfm, wfm, usb, lsb, cw, raw_iq");
    EXPECT_EQ(ct::ModeName(v1::RAW_IQ), "raw_iq");
    EXPECT_EQ(ct::ModeName(v1::NFM), "nfm");
    // Zero has a word of its own; a number that is no known mode comes back as its digits.
    EXPECT_EQ(ct::ModeName(0), "unspecified");
    EXPECT_EQ(ct::ModeName(42), "42");
    // RAW_IQ has the same default as NFM, and the unspecified mode has none.
    const std::pair<int, uint32_t> widths[] = {
        {v1::AM, 10000}, {v1::NFM, 12500}, {v1::WFM, 200000},   {v1::USB, 2800},
        {v1::LSB, 2800}, {v1::CW, 500},    {v1::RAW_IQ, 12500}, {0, 0}};
    for (const auto& [m, w] : widths) {
        EXPECT_EQ(ct::DefaultBandwidth(m), w) << m;
    }
    // For NFM, width 20000 gives a fifth, 4000; 30000 gives 5000, not 6000; and 0 gives 2500, a
    // fifth of the 12500 default. WFM gives 75000 even for a width of 1, and AM has no deviation.
    EXPECT_EQ(ct::FullScaleDeviationHz(v1::NFM, 0), 2500u);
    EXPECT_EQ(ct::FullScaleDeviationHz(v1::NFM, 20000), 4000u);
    EXPECT_EQ(ct::FullScaleDeviationHz(v1::NFM, 30000), 5000u);
    EXPECT_EQ(ct::FullScaleDeviationHz(v1::WFM, 1), 75000u);
    EXPECT_EQ(ct::FullScaleDeviationHz(v1::AM, 12500), 0u);
}

v1::Credential key(const char* provider, const char* endpoint = "") {
    v1::Credential k;
    k.set_provider(provider);
    k.set_endpoint(endpoint);
    return k;
}

TEST(Providers, HintsFollowTheTableOrder) {
    EXPECT_EQ(ct::AddCommand("speech"), "corv ai add openai");
    EXPECT_EQ(ct::AddCommand("assistant"), "corv ai add openai (or anthropic)");
    EXPECT_EQ(ct::AddCommand("translation"), "corv ai add <provider>");
    // Anthropic comes first in the argument, but the table's order decides, so openai is
    // suggested.
    EXPECT_EQ(ct::ChooseCommand("assistant", {key("anthropic"), key("openai")}),
              "corv ai use assistant openai");
    EXPECT_EQ(ct::ChooseCommand("assistant", {key("anthropic")}), "corv ai use assistant anthropic");
    // A local credential without an endpoint does not count, so the hint is to add a provider.
    // With an endpoint it does, and the user must fill in the model.
    EXPECT_EQ(ct::ChooseCommand("assistant", {key("local")}), "corv ai add openai (or anthropic)");
    EXPECT_EQ(ct::ChooseCommand("assistant", {key("local", "http://localhost:8080")}),
              "corv ai use assistant local <model>");
    EXPECT_EQ(ct::ChooseCommand("speech", {key("local", "http://x")}), "corv ai add openai");

    std::vector<v1::DecoderManifest> decoders(3);
    decoders[0].set_credential_provider("deepgram");
    decoders[0].mutable_input()->set_mode(v1::SEGMENTED);
    decoders[1].set_credential_provider("other");
    decoders[1].mutable_input()->set_mode(v1::CONTINUOUS);
    decoders[2].set_credential_provider("openai");
    decoders[2].mutable_input()->set_mode(v1::SEGMENTED);
    // The continuous decoder adds nothing to speech. Deepgram comes from its manifest and follows
    // openai, although it is first in the list.
    EXPECT_EQ(ct::FeatureProviders("speech", decoders), (std::vector<std::string>{"openai", "deepgram"}));
    EXPECT_EQ(ct::FeatureProviders("assistant", decoders), (std::vector<std::string>{"openai", "anthropic"}));

    EXPECT_EQ(ct::DefaultModel("anthropic", "assistant"), "claude-sonnet-5-5");
    // An empty string means that there is no default model for the pair.
    EXPECT_EQ(ct::DefaultModel("anthropic", "speech"), "");
    EXPECT_EQ(ct::TableFeatures("openai"), (std::vector<std::string>{"assistant", "speech"}));
    EXPECT_TRUE(ct::IsKnownProvider("openai"));
    EXPECT_FALSE(ct::IsKnownProvider("OpenAI"));
    EXPECT_TRUE(ct::IsAIFeature("speech"));
    EXPECT_EQ(ct::FeatureWords("assistant"), "the assistant");
    EXPECT_EQ(ct::FeatureWords("speech"), "speech");
}

} // namespace
