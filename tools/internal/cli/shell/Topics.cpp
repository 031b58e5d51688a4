/*
 * Builds the longer help texts and the commands that show them. topics() is the table behind it
 * all: findTopic searches it, topicList prints it, and newHelpCommand and newTopicCommands make it
 * reachable from the command line. A topic holds a function rather than a finished string, so
 * presetsTopic and roadmapTopic read the band plan and the stub table when the text is asked for.
 * Texts go out through App::printHelpText, which drops trailing newlines and adds one, so a topic
 * may end with or without its own.
 */
#include "internal/cli/shell/Topics.hpp"

#include "internal/cli/shell/Stubs.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "pkg/bandplan/BandTable.hpp"
#include "pkg/bandplan/Presets.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cstdio>

namespace corvane::tools::cli {

namespace {

// Fixed prose: the 10 dB margin and the defaults per mode are typed in, so a change to either
// needs the same change here.
std::string squelchTopic() {
    return R"(Squelch mutes the audio while nobody is transmitting, so you hear the
stations and not the static between them.

Levels are in dBFS, decibels below the full scale of the radio's converter:
0 dBFS is the loudest signal the radio can take and every level is negative.
An empty channel reads about -30 to -40 dBFS at auto gain on an RTL-SDR, and
-60 to -70 dBFS at low gain. A station lifts the level well above that.

Settings:
  auto     measure the band's noise floor and mute below floor + 10 dB;
           corv tune does this by itself for NFM and AM
  off      never mute; the default for WFM, SSB and CW
  -40      a fixed level in dBFS; also written -40dB or -40dBFS

Reading the meter line of corv tune: "signal" is the channel's level now, and
the line says "muted" while the level is below the squelch and "audio" while
you hear the channel. Raise the level (towards 0) when static still gets
through; lower it (more negative) when a weak station cuts in and out.

Examples:
  corv tune 146.52 --squelch auto   # measure the floor, mute 10 dB above it
  corv set squelch -45              # a fixed level while the channel plays
  corv set squelch off              # hear everything, static included)";
}

// The 100 000 limit decides how a bare number reads: 146.52 and 7040 are below it and mean MHz,
// 146520000 is above it and means Hz. The limit is typed into this text and has to match the code
// that reads frequencies.
std::string frequenciesTopic() {
    return R"(A bare number is MHz: 146.52 is 146.520 MHz.

Forms corv reads wherever a frequency is asked for:
  146.52          MHz, because it is a bare number below 100 000
  146520k         with a suffix: k, M or G (kHz, MHz, GHz)
  146520000       a bare number of 100 000 or more is plain Hz
  1.4652e8        scientific notation is Hz
  146.52 mhz      suffixes are case-insensitive and may be spelled out

Commas are refused (146,52 is no frequency). When a radio cannot tune a
frequency, the error prints the radio's range and, when the same digits read
as kHz land in a band corv knows, the form to type instead (7040 is read as
7040 MHz; for 7.040 MHz in 40 m write 7040k). Printed frequencies always carry
a unit and three decimals, such as 146.520 MHz.

Examples:
  corv tune 146.52          # 146.520 MHz
  corv tune 7040k --mode lsb
  corv tune 162.55M
  corv bands 121.5          # which band is this, and what would tune do?)";
}

// In the examples 146.52 lies above 108.000, which makes fm NFM, and 7.2 lies below 10, which
// makes ssb LSB.
std::string modesTopic() {
    return R"(The mode is how a channel turns the radio signal into audio.

Modes:
  nfm   narrowband FM: two-way radio, repeaters, weather (12.5 kHz)
  wfm   wideband FM: broadcast radio (200 kHz)
  am    amplitude modulation: aircraft, medium wave, CB (10 kHz)
  usb   upper sideband: amateur voice at 10 MHz and above (2.8 kHz)
  lsb   lower sideband: amateur voice below 10 MHz (2.8 kHz)
  cw    Morse code, through a 500 Hz filter
  raw   no demodulation: complex samples, for tools

Two names pick a mode by frequency: "fm" is WFM inside 87.500 MHz to
108.000 MHz inclusive and NFM elsewhere; "ssb" is USB at 10.000 MHz and
above and LSB below. The aliases nbfm and narrowfm mean nfm; wbfm, widefm and
broadcast mean wfm. Mode names are case-insensitive. Without --mode, tune uses
the band's mode, and NFM outside every band. corv scope shows what a
demodulator makes of a signal.

Examples:
  corv tune 101.1 --mode wfm
  corv tune 146.52 --mode fm      # NFM: 146.52 MHz is outside broadcast FM
  corv tune 7.2 --mode ssb        # LSB below 10 MHz
  corv tune 121.5                 # AM: the airband's mode
  corv scope 146.52 --mode nfm    # see what the demodulator makes)";
}

std::string gainTopic() {
    return R"(Gain is how much the radio amplifies before it converts the signal. Too
little and weak stations sink into the noise; too much and strong ones
overload the converter: the whole band rises, stations appear where there
are none, and audio distorts.

Every --gain and corv set gain reads one syntax:
  auto             the radio's automatic gain
  30               dB for the first stage; also written 30dB
  LNA=0,VGA=20     stages by name, set in the order given; names are
                   matched against the radio's without case; a stage may
                   be auto

Values snap to the radio's step, and negative values are refused. A stage
with two values and no step is a switch: a HackRF's AMP is 0 or 11, listed as
"AMP 0 or 11 dB". Gain prints as the stages and their dB everywhere.

Rules of thumb: start at auto; when the band's floor jumps as you raise the
gain, back off by 10 dB; prefer gain in the first stage (LNA) over later ones.

Examples:
  corv tune 146.52 --gain auto
  corv tune 146.52 --gain 30
  corv set gain 20
  corv set gain LNA=16,VGA=20
  corv devices                    # each radio's gain stages and steps)";
}

std::string glossaryTopic() {
    // The order here is the printed order: capture is explained through device and channel through
    // capture, so each stands below the word it needs. Pointers such as "corv help modes" name
    // entries of topics() and have to follow a renamed topic.
    const std::vector<std::pair<std::string, std::string>> terms = {
        {"daemon", "corvaned, the process that owns the radios; corv asks it for everything"},
        {"device", "one radio the daemon can see, such as an RTL-SDR or a HackRF"},
        {"capture", "a device tuned to a centre frequency at a sample rate"},
        {"channel", "one frequency inside a capture, demodulated in a mode"},
        {"sink", "where a channel's audio goes: the speakers, a stream, a file"},
        {"mode", "how a channel turns signal into audio (corv help modes)"},
        {"bandwidth", "how wide a channel is, such as 12.5 kHz for NFM"},
        {"sample rate", "how many samples a second a capture takes; its span in Hz"},
        {"dBFS", "decibels below the converter's full scale; always negative"},
        {"squelch", "the level below which a channel is muted (corv help squelch)"},
        {"gain", "how much the radio amplifies (corv help gain)"},
        {"FFT", "the transform that turns samples into a spectrum row"},
        {"spectrum", "the levels across a capture's span, one row at a time"},
        {"preset", "a named frequency with its mode (corv help presets)"},
        {"id", "ids look like dev_..., cap_..., chan_...; an id prefix, a row number or a frequency "
               "is accepted wherever an id is expected"},
    };
    std::string out = "The words corv uses.\n\n";
    for (const auto& [term, text] : terms) {
        char buf[32];
        // Two blanks and a term padded to 13 columns make 15 characters, so every explanation
        // starts in column 16. The longest term, "sample rate", has 11 characters and still leaves
        // two blanks.
        std::snprintf(buf, sizeof buf, "  %-13s", term.c_str());
        out += buf + text + "\n";
    }
    return out;
}

// Scripts rely on the exit statuses listed here. exitStatus and App::notRunning choose among the
// matching constants, so the list and the constants have to change together.
std::string scriptingTopic() {
    return R"(--json prints the proto3 JSON mapping of the daemon's messages: lowerCamelCase
keys, 64-bit integers as strings, one object per line for streams. Everything
meant for a person (notes, progress, warnings) goes to standard error, so
standard output carries only what was asked for.

A command whose output is a script, a file or a systemd user unit action
refuses --json with exit status 2. Client-local exceptions: the bulk rows of
fft, spectrum, waterfall, phosphor and listen, and the presets, bands and
version documents, which are plain JSON and not wire messages.

Exit statuses:
  0     ok, including Ctrl-C during a live phase (tune, play, spectrum --watch,
        fft, listen, devices --watch)
  1     the daemon refused or failed; the message keeps the daemon's code in
        brackets
  2     usage error; nothing was sent to the daemon
  3     the daemon is not running
  130   interrupted before the live phase began

Error lines read "corv: <what went wrong>. <what to do next>", and for a
daemon refusal "corv: <message> [CODE]".

A channel made by corv tune lives as long as the command: Ctrl-C removes it,
and the capture too when this run made it and nobody else uses it. With
--persistent the channel stays and tune prints its ids. Squelch is auto for
NFM and AM and off otherwise (corv help squelch).

For scripts: pass --mode rather than relying on the band's default, write
frequencies with a unit (146.52M), and use full ids rather than row numbers.

Examples:
  corv state --json | jq .devices
  corv devices --json
  corv tune 146.52M --mode nfm --persistent
  corv stop all
  corv daemon status; echo $?     # 3 when the daemon is not running
  corv bands --json | jq -r '.[].name')";
}

} // namespace

// The tables come from the band plan, so a new band or channel appears without a change here. The
// examples at the end are fixed text, so the names in them have to go on resolving.
std::string presetsTopic() {
    std::string out = R"(Presets are names corv tune accepts in place of a frequency.
Each one is a channel of a band's plan, at a fixed frequency and mode:
a preset is translated into the same tune the number would do, and
nothing is probed or scanned. Names are case-insensitive. The first
column is the word that resolves anywhere; a channel is also known by
the name its radios print ("also:") and by older names.)";
    out += "\n";
    for (const bandplan::Band& b : bandplan::Bands()) {
        // A band without channels gets no heading here, but it still has its row in the table of
        // ranges below.
        if (b.Channels.empty()) {
            continue;
        }
        std::string rows;
        for (const bandplan::Channel& c : b.Channels) {
            const bandplan::Preset p = bandplan::PresetOf(c, b);
            // A preset without aliases still writes its last tab, so every row hands
            // TableWriter::align the same five cells.
            rows += "  " + p.Name + "\t" + units::FormatFrequency(p.Hz) + "\t" + ModeName(p.Mode) + "\t" +
                    p.Note + "\t" + (p.Aliases.empty() ? "" : "also: " + joinText(p.Aliases, ", ")) + "\n";
        }
        // Each band is aligned on its own, so a long name widens the columns of its own band and
        // no other. The heading takes the first alias, so a band with channels must have at least
        // one: front() on an empty list is undefined.
        out += "\n" + b.Name + " (corv bands " + b.Aliases.front() + ")\n" + TableWriter::align(rows);
    }
    // Groups are listed with their channels but do not appear in the table of ranges, which walks
    // Bands() alone.
    for (const bandplan::Band& b : bandplan::BandGroups()) {
        std::string rows;
        for (const bandplan::Channel& c : b.Channels) {
            const bandplan::Preset p = bandplan::PresetOf(c, b);
            rows += "  " + p.Name + "\t" + units::FormatFrequency(p.Hz) + "\t" + ModeName(p.Mode) + "\t" +
                    p.Note + "\t" + (p.Aliases.empty() ? "" : "also: " + joinText(p.Aliases, ", ")) + "\n";
        }
        out += "\n" + b.Name + " (corv bands " + b.Aliases.front() + ")\n" + TableWriter::align(rows);
    }
    out += R"(
Bands corv recognises. Without --mode, tune uses the band's mode and
bandwidth; outside every band it uses NFM and says "no band recognised".
usb/lsb means the amateur sideband convention: USB at and above 10 MHz,
LSB below (corv help modes).
)";
    std::string rows;
    for (const bandplan::Band& b : bandplan::Bands()) {
        // An unspecified mode stands for the sideband convention explained just above, where the
        // frequency decides, so the cell reads usb/lsb instead of a mode name.
        rows += "  " + b.Name + "\t" + units::FormatFrequency(b.MinHz) + " to " +
                units::FormatFrequency(b.MaxHz) + "\t" +
                (b.Mode == v1::DEMOD_MODE_UNSPECIFIED ? "usb/lsb" : ModeName(b.Mode)) + "\t" +
                formatBandwidth(b.BandwidthHz) + "\t" + b.Note + "\n";
    }
    out += TableWriter::align(rows);
    out += R"(
Examples:
  corv tune noaa              # noaa is an alias of wx1, 162.550 MHz
  corv tune calling           # 146.520 MHz, 2 m simplex calling
  corv tune guard             # 121.500 MHz, AM
  corv tune 16 --band marine  # marine channel 16 by the number its radios print
)";
    return out;
}

// Only the first part depends on the stub table; the prose about recording, decoding and later
// plans is added in both cases.
std::string roadmapTopic() {
    std::string out;
    if (stubs().empty()) {
        out = "Every verb corv knows is in this build. The planning document holds what comes\n"
              "next; the desktop app is the next milestone.\n";
    } else {
        out = "Planned, not in this build. Running one of these verbs exits 2 with the same line as below.\n";
        for (const stub& s : stubs()) {
            char buf[256];
            std::snprintf(buf, sizeof buf, "  %-8s %s (%s)\n", s.use.c_str(), s.shortText.c_str(),
                          s.milestone.c_str());
            // Two blanks, 8 columns for the verb and one more blank make 11, so the 11 blanks here
            // put "today:" under the short text. A verb longer than 8 letters pushes its short
            // text further right.
            out += buf + std::string(11, ' ') + "today: " + s.today + "\n";
        }
    }
    out += R"(
Recording is in this build:
  corv record            record a channel or the raw capture to a file
  corv recordings        list the recordings the daemon has kept
  corv recordings path   print where a recording's files are

Decoding is in this build:
  corv decoders          list the decoders the daemon has installed
  corv decode            run a decoder and print what it hears
  corv records           search the records kept decode jobs have written
  corv track             a live table of the transmitters a protocol is hearing
  corv watch             decode with a filter, and fire a notifier when it matches

Still to come are verbs that work across several radios at once and richer
views of what a band carries over a day. After auto squelch, the next step is
a relative squelch kept by the daemon, which follows the noise floor as it
moves.
)";
    return out;
}

const std::vector<topic>& topics() {
    // Built on the first call and kept until the program ends, so the pointers that findTopic
    // returns and newTopicCommands captures stay valid. The order here is also the order of the
    // printed list and of the completions.
    static const std::vector<topic> table = {
        {"squelch", "Muting the static between transmissions, and the dBFS scale", squelchTopic},
        {"frequencies", "How to write a frequency (a bare number is MHz)", frequenciesTopic},
        {"modes", "NFM, WFM, AM, USB, LSB, CW: which one to use where", modesTopic},
        {"gain", "What the gain numbers mean and how to spot overload", gainTopic},
        {"presets", "Named frequencies and the bands corv recognises", presetsTopic},
        {"glossary", "Capture, channel, dBFS, FFT, sample rate, sink and friends", glossaryTopic},
        {"scripting", "--json output, exit codes and how long a channel lives", scriptingTopic},
        {"roadmap", "Verbs that are planned but not in this build", roadmapTopic},
    };
    return table;
}

const topic* findTopic(const std::string& name) {
    // Only the typed name is lowered, so GAIN finds gain, but a table name with a capital in it
    // could never match. The comparison is exact: a prefix finds nothing.
    const std::string key = LowerASCII(name);
    for (const topic& t : topics()) {
        if (t.name == key) {
            return &t;
        }
    }
    return nullptr;
}

std::string topicList() {
    std::string out;
    for (const topic& t : topics()) {
        char buf[256];
        // The longest name, "frequencies", has 11 letters, so 12 columns and the blank leave two
        // blanks after it. A name of more than 12 would push its text out of line.
        std::snprintf(buf, sizeof buf, "  %-12s %s", t.name.c_str(), t.shortText.c_str());
        out += (out.empty() ? "" : "\n") + std::string(buf);
    }
    return out;
}

// The topic list goes into the long help at once, while the topic texts wait until Run. Run holds
// app by reference, so app must outlive the command.
std::unique_ptr<Command> newHelpCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "help [command or topic]";
    c->Short = "Help for a command, or a longer explanation of a topic";
    c->Long =
        "help prints a command's help (the same as 'corv <command> --help')\nor one of the topics below.\n\n"
        "Topics:\n" +
        topicList();
    c->Example = "  corv help tune      # the same as corv tune --help\n"
                 "  corv help squelch   # what squelch is and how to set it\n"
                 "  corv help presets   # the named frequencies and bands";
    c->GroupID = "looking";
    c->Args = ArbitraryArgs();
    c->ValidArgs = [](Command& cmd, const std::vector<std::string>&, const std::string& typed) {
        Completion out;
        out.directive = Completion::kNoFileComp;
        // Plain pointers, so the commands can be sorted by name without reordering the list that
        // the root owns.
        std::vector<Command*> kids;
        for (const auto& k : cmd.Root().Commands()) {
            kids.push_back(k.get());
        }
        std::sort(kids.begin(), kids.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
        for (Command* k : kids) {
            // rfind at position 0 is a prefix test: "sq" matches squelch, and an empty word
            // matches every name. Skipping hidden commands also skips those from newTopicCommands,
            // whose names the topic loop below offers instead.
            if (!k->Hidden && k->Name().rfind(typed, 0) == 0) {
                out.items.emplace_back(k->Name(), k->Short);
            }
        }
        for (const topic& t : topics()) {
            if (t.name.rfind(typed, 0) == 0) {
                out.items.emplace_back(t.name, t.shortText);
            }
        }
        return out;
    };
    c->Run = [&app](const Context&, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        if (app.JSON) {
            return noJSONErrorf("help",
                                "corv help scripting says what --json prints and which verbs print it");
        }
        Command& root = cmd.Root();
        if (args.empty()) {
            return root.PrintHelp();
        }
        // Topics are tried before commands, so a name that is both prints the topic here. Only the
        // first word is looked up, and words after a topic's name are ignored.
        if (const topic* t = findTopic(args[0])) {
            return app.printHelpText(cmd, t->text());
        }
        // Each word steps one level down: "help daemon status" looks for daemon under the root,
        // then for status under daemon. An unknown word makes target null, and it stays null for
        // the remaining words, so a half-right path ends in the error below rather than in its
        // parent's help.
        Command* target = &root;
        for (const auto& a : args) {
            target = target ? target->Find(a) : nullptr;
        }
        if (target != nullptr) {
            return target->PrintHelp();
        }
        return Error::exit(kExitUsage, "no command or topic named " + Quote(joinText(args, " ")) +
                                           ".\n\nTopics:\n" + topicList() +
                                           "\n\nRun 'corv --help' for the commands.");
    };
    return c;
}

// Call this once the root has its other commands: a topic whose name the root already finds is
// skipped, and a command added later under the same name would not be noticed.
std::vector<std::unique_ptr<Command>> newTopicCommands(App& app, const Command& root) {
    std::vector<std::unique_ptr<Command>> out;
    for (const topic& t : topics()) {
        if (root.Find(t.name) != nullptr) {
            continue;
        }
        auto c = std::make_unique<Command>();
        c->Use = t.name;
        c->Short = t.shortText;
        c->Hidden = true;
        c->Args = NoArgs();
        // Points into the static table, so it is still valid when Help runs after the loop has
        // ended.
        const topic* tp = &t;
        c->Help = [&app, tp](Command& cmd) { return app.printHelpText(cmd, tp->text()); };
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace corvane::tools::cli
