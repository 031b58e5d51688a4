/*
 * Builds the manifest that describes the decoder under either engine, and the vocabulary prompt
 * that goes with the audio. The manifest records the arguments that select the engine again at
 * launch, so they must stay in step with the flags parseCommandLine knows. The prompt joins a
 * fixed base text with one optional addition.
 */
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/speech/OpenAI.hpp"
#include "pkg/decoders/speech/SpeechDecoder.hpp"
#include "pkg/plugin/Manifest.hpp"

namespace corvane::tools::speech {

v1::DecoderManifest speechManifest(const std::string& engine) {
    // Each name other than "scripted" gets the openai manifest, an unknown one included.
    const bool scripted = engine == "scripted";
    v1::DecoderManifest m;
    m.set_name(scripted ? "speech-scripted" : "speech");
    m.set_version("0.2.0");
    if (scripted) {
        m.set_description("Speech to text for tests: replays the lines of the file CORVDEC_SPEECH_SCRIPT names, one "
                          "per over, and sends nothing anywhere");
    } else {
        m.add_aliases("transcribe");
        m.set_description("Speech to text, one record per over, by OpenAI's transcription service on your own key: "
                          "each over's squelch-open audio leaves this computer for " +
                          std::string(kOpenAIDefaultHost) + ", or for the endpoint the key was added with");
    }
    m.set_license("Apache-2.0");
    plugin::setNfmAudioRecipe(m, {}, 0, v1::TAP_AUDIO);
    m.mutable_input()->set_mode(v1::SEGMENTED);
    using v1::NUMBER;
    using v1::TEXT;
    plugin::addFieldHint(m, "text", TEXT, "", "what the speech engine heard, as it wrote it");
    plugin::addFieldHint(m, "language", TEXT, "", "the language the engine transcribed, as an ISO 639-1 code");
    plugin::addFieldHint(m, "model", TEXT, "", "the model that produced the text");
    plugin::addFieldHint(m, "confidence", NUMBER, "",
                         "the engine's own confidence in the text, 0 to 1, when it reports one");
    plugin::addFieldHint(m, "callsigns", TEXT, "",
                         "callsigns in the text, comma-separated: a pattern match over the normalised text (prefix, "
                         "one digit, 1 to 3 letters; a 4-letter suffix such as N0CALL is not matched), not a decoded "
                         "identity");
    m.set_executable("corvdec-speech");
    // The flag and its value are separate arguments, a form FlagSet::parse accepts, with two
    // dashes as well as one.
    m.add_args("--engine");
    m.add_args(scripted ? "scripted" : "openai");
    if (!scripted) {
        // makeOpenAI refuses to start without a key, and its message points at this field. The
        // scripted engine ignores the key, so its manifest names no provider and no host.
        m.set_credential_provider("openai");
        m.add_contacts_hosts(kOpenAIDefaultHost);
    }
    return m;
}

// The environment value replaces the flag's hint rather than adding to it. With "relay" in the
// environment and "ragchew" in the flag, the result is the base text, a space and "relay". The
// result is never empty, as the base is always there.
std::string speechPrompt(const std::string& hintFlag,
                         const std::function<std::optional<std::string>(const char*)>& getenv) {
    static constexpr const char* kBase =
        "Amateur radio. Alpha, Bravo, Charlie, Delta, Echo, Foxtrot, Golf, Hotel, India, Juliet, Kilo, Lima, Mike, "
        "November, Oscar, Papa, Quebec, Romeo, Sierra, Tango, Uniform, Victor, Whiskey, X-ray, Yankee, Zulu. Niner. "
        "Net control, check-in, go ahead, over, roger, copy, QSL, QSO, 73, this is, clear, monitoring, repeater, "
        "simplex.";
    const auto trim = [](std::string s) {
        const char* space = " \t\n\v\f\r";
        const auto first = s.find_first_not_of(space);
        // Text of white space alone has no first character to keep, and substr would throw on
        // npos.
        if (first == std::string::npos) {
            return std::string();
        }
        return s.substr(first, s.find_last_not_of(space) - first + 1);
    };
    // An empty std::function throws when called, hence the test. Trimming comes before the empty
    // check, so a variable holding only blanks falls back to the flag.
    std::string extra = getenv ? trim(getenv("CORVDEC_SPEECH_HINT").value_or("")) : std::string();
    if (extra.empty()) {
        extra = trim(hintFlag);
    }
    return extra.empty() ? std::string(kBase) : std::string(kBase) + " " + extra;
}

} // namespace corvane::tools::speech
