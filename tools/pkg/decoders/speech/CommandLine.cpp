/*
 * Turns the argument list into an Options value or an exit status. Each flag is bound to a field
 * of a local Options, so parsing writes straight into it and the values already there serve as
 * defaults in the help. The checks run in a fixed order: parse errors and help, the manifest
 * shortcut, leftover arguments, then the engine name against the registry. Each refusal ends with
 * one line that starts with the program name.
 */
#include "pkg/decoders/speech/CommandLine.hpp"

#include "pkg/decoders/speech/Engine.hpp"
#include "pkg/decoders/speech/Flags.hpp"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::speech {

namespace {

constexpr const char* kUsage =
    "Usage: corvdec-speech [flags]\n"
    "\n"
    "corvdec-speech is a Corvane decoder plug-in: the daemon sends it the audio of each over (one\n"
    "squelch-open transmission) on standard input, and it writes one speech record for it on standard\n"
    "output: the text, its language, the model, the callsigns found in it and the usage booked. How to\n"
    "write such a decoder: docs/reference/writing-a-decoder.md.\n"
    "\n"
    "The openai engine sends each over as a 16-bit WAV, with the vocabulary hint, to the\n"
    "OpenAI-compatible endpoint of the key the daemon hands over (api.openai.com unless the key names\n"
    "another endpoint). Each call has 60 s plus one second per 256 KB uploaded, at most 5 minutes. A\n"
    "rejected key or a wrong endpoint exits 77; a rate or spend limit, an outage or no answer in time\n"
    "exits 75; either way the provider's words are the last line on standard error. The scripted\n"
    "engine replays the lines of the file CORVDEC_SPEECH_SCRIPT names and sends nothing anywhere.\n"
    "\n"
    "Flags:\n";

} // namespace

std::variant<Options, int> parseCommandLine(std::span<const std::string> args, int errFd) {
    Options o;
    FlagSet flags;
    flags.text("engine", &o.engine, "the speech engine: openai, or scripted for tests");
    flags.text("model", &o.model, "the model to ask the engine for, recorded on each record (default: the engine's own)");
    flags.text("language", &o.language,
               "the language spoken, as an ISO 639-1 code; empty lets the engine detect it");
    flags.text("hint", &o.hint,
               "words to add to the vocabulary hint sent with the audio, after the built-in phonetic alphabet and "
               "net phrases; CORVDEC_SPEECH_HINT takes its place when set");
    flags.boolean("manifest", &o.printManifest, "print the manifest as proto3 JSON and exit");
    const auto parsed = flags.parse(args);
    // Returns the int that selects the exit-status side of the variant, so a caller can write the
    // message and leave in one statement.
    const auto fail = [&](const std::string& why) {
        plugin::writeAll(errFd, "corvdec-speech: " + why + "\n");
        return kExitUsage;
    };
    if (!parsed.error.empty()) {
        // A real error is printed both above and below the usage, so it is visible at either end.
        // A help request is printed below only, and it also returns the usage status.
        if (parsed.error != "flag: help requested") {
            plugin::writeAll(errFd, parsed.error + "\n");
        }
        plugin::writeAll(errFd, kUsage + flags.defaults());
        return fail(parsed.error);
    }
    // The engine name is still unchecked on this path. speechManifest copes with that, as it
    // treats each name other than "scripted" alike.
    if (o.printManifest) {
        return o;
    }
    if (!parsed.rest.empty()) {
        return fail("unexpected argument " + plugin::quoted(parsed.rest.front()));
    }
    if (!knownEngine(o.engine)) {
        return fail("no engine " + o.engine + "; the engines are: " + engineNames());
    }
    return o;
}

} // namespace corvane::tools::speech
