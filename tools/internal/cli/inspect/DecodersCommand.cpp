/*
 * Fetches the daemon's list of installed decoders and shows it as a table or as JSON. Control runs
 * from the command's Run lambda to runDecoders, which dials, asks for the list, and then either
 * prints the response as JSON or makes it terminal-safe and passes it to printDecoderTable. The
 * small formatters each turn part of a manifest, or a byte count, into text and write to no stream
 * themselves. Table text goes to App.Stdout, while the search path and retention go to App.Stderr,
 * so a pipe on stdout carries no such notes.
 */
#include "internal/cli/inspect/DecodersCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

} // namespace

std::string decoderFrequencies(const v1::DecoderManifest& manifest) {
    const auto& freqs = manifest.recipe().frequencies_hz();
    // This return also guards freqs[0] below.
    if (freqs.empty()) {
        return "-";
    }
    std::string out = units::FormatFrequency(freqs[0]);
    // Only the first frequency is spelled out and the rest are counted: three entries give the
    // first one followed by "(+2)".
    if (freqs.size() > 1) {
        out += " (+" + std::to_string(freqs.size() - 1) + ")";
    }
    return out;
}

std::string decoderMode(const v1::DecoderManifest& manifest) {
    std::string out = upperModeName(manifest.recipe().mode());
    // A bandwidth of 0 is what protobuf gives for an unset number, so the mode then stands alone
    // rather than beside a zero width.
    if (manifest.recipe().bandwidth_hz() != 0) {
        out += " " + formatBandwidth(manifest.recipe().bandwidth_hz());
    }
    return out;
}

// Words keep the manifest's order, and a shape listed twice gives its word twice. With no known
// shape the result is empty, which printDecoderTable turns into the absent glyph.
std::string decoderOutputs(const v1::DecoderManifest& manifest) {
    std::vector<std::string> words;
    for (int shape : manifest.outputs()) {
        switch (shape) {
        case v1::SHAPE_RECORDS:
            words.emplace_back("records");
            break;
        case v1::SHAPE_ENTITIES:
            words.emplace_back("entities");
            break;
        case v1::SHAPE_REGISTRY:
            words.emplace_back("devices");
            break;
        default:
            break;
        }
    }
    return joinText(words, ", ");
}

// Zero is tested first because here it means no limit, not an empty store. GiB and MiB counts are
// shown without decimals, so 1280 MiB, which is 1.25 GiB, reads "1 GiB", while 1023 MiB is still
// below kGiB and reads "1023 MiB".
std::string formatBytes(uint64_t count) {
    if (count == 0) {
        return "no cap";
    }
    if (count >= kGiB) {
        return FormatFixed(static_cast<double>(count) / static_cast<double>(kGiB), 0) + " GiB";
    }
    if (count < kMiB) {
        return std::to_string(count) + " bytes";
    }
    return FormatFixed(static_cast<double>(count) / static_cast<double>(kMiB), 0) + " MiB";
}

MaybeError printDecoderTable(const App& app, const v1::ListDecodersResponse& response) {
    const ui::Style& style = app.Style;
    // IsTTY may be unset, so it is tested before it is called; unset counts as no terminal.
    const bool terminal = app.IsTTY && app.IsTTY();
    const std::string absent = style.glyphs().Absent;
    // The order here fixes the indexes 0 to 6 used in the loop below, so a column added or moved
    // must change both places.
    std::vector<column> cols = {makeColumn("NAME"),
                                makeColumn("FREQUENCY", 10),
                                makeColumn("MODE"),
                                makeColumn("OUTPUTS", 7, 2),
                                makeColumn("VERSION", 0, 1),
                                makeColumn("NEEDS", 0, 3, true),
                                makeColumn("SENDS TO", 0, 4, true)};
    // Each decoder pushes exactly one cell to each column, with the absent glyph for empty text.
    // Skipping a push would shift later rows of that column up against the wrong decoder.
    for (const auto& m : response.decoders()) {
        std::string name = m.name();
        if (!m.aliases().empty()) {
            name += " " + style.Muted("(" + joinText({m.aliases().begin(), m.aliases().end()}, ", ") + ")");
        }
        const std::string outputs = decoderOutputs(m);
        cols[0].cells.push_back(name);
        cols[1].cells.push_back(decoderFrequencies(m));
        cols[2].cells.push_back(decoderMode(m));
        cols[3].cells.push_back(outputs.empty() ? absent : outputs);
        cols[4].cells.push_back(m.version().empty() ? absent : m.version());
        cols[5].cells.push_back(m.credential_provider().empty() ? absent : m.credential_provider() + " key");
        cols[6].cells.push_back(m.contacts_hosts().empty()
                                    ? absent
                                    : joinText({m.contacts_hosts().begin(), m.contacts_hosts().end()}, ", "));
    }
    // A copy is narrowed because app.Style is shared and const here; off a terminal there is no
    // real width to fit, so 0 is passed.
    ui::Style fitted = style;
    fitted.width = terminal ? style.width : 0;
    auto dropped = printColumns(*app.Stdout, fitted, std::move(cols));
    if (!dropped.ok()) {
        return dropped.error();
    }
    if (response.decoders().empty()) {
        *app.Stdout << style.Muted("(no decoders installed)") << "\n";
    }
    // Stdout is flushed before anything goes to stderr, so the notes follow the table when both
    // reach one terminal, and a failed write ends the command before them.
    if (MaybeError e = flushed(*app.Stdout)) {
        return e;
    }
    const ui::Style& err = app.ErrStyle;
    if (!response.search_path().empty()) {
        *app.Stderr << "looked in "
                    << err.Muted(
                           joinText({response.search_path().begin(), response.search_path().end()}, ", "))
                    << "\n";
    }
    if (!response.store_path().empty()) {
        *app.Stderr << "kept records in " << err.Muted(response.store_path()) << ", "
                    << formatBytes(response.store_cap_bytes()) << " or " << response.store_age_days()
                    << " days, whichever comes first\n";
    }
    return flushed(*app.Stderr);
}

MaybeError runDecoders(const Context& ctx, App& app) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    // Declared after client, so it is destroyed first on each return below, while the client it
    // refers to still exists.
    ClientCloser closer(*client);
    auto list = (*client)->ListDecoders(ctx);
    if (!list.ok()) {
        return app.notRunning(list.error());
    }
    // This branch comes before makeTerminalSafe, which changes the message in place; scripts thus
    // get the strings as the daemon sent them.
    if (app.JSON) {
        return app.printJSON(*list);
    }
    makeTerminalSafe(*list); // every manifest on the search path is somebody else's text
    return printDecoderTable(app, *list);
}

CommandPtr newDecodersCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "decoders";
    c->GroupID = "looking";
    c->Short = "List the decoders the daemon has installed";
    c->Long =
        "decoders lists the plug-ins the daemon found, with what each one tunes and what it produces. A\n"
        "decoder is a program the daemon spawns that reads the audio of a channel and writes records back,\n"
        "so corv decode aprs needs no frequency, mode or bandwidth: the decoder's recipe says where its\n"
        "protocol lives and how to demodulate it.\n"
        "\n"
        "A decoder that calls a model provider says so: NEEDS names the key it runs on ('corv ai add\n"
        "<provider>' adds it), and SENDS TO the hosts its manifest says the audio goes to. They are the\n"
        "manifest's word, not something the daemon enforces, and the columns are left out when no decoder\n"
        "calls one.\n"
        "\n"
        "The daemon reads manifests and runs nothing to build this list, so a broken plugin is missing from\n"
        "it rather than breaking the verb; the directories it looked in are printed under the table.\n"
        "\n"
        "--json prints a ListDecodersResponse: the manifests, the search path and the retention applied to\n"
        "kept records.";
    c->Example = "  corv decoders\n"
                 "  corv decoders --json | jq -r '.decoders[].name'\n"
                 "  corv decode aprs";
    c->Args = NoArgs();
    // The lambda holds app by reference, so app must outlive the returned command.
    c->Run = [&app](const Context& ctx, Command&, const std::vector<std::string>&) -> MaybeError {
        return runDecoders(ctx, app);
    };
    return c;
}

} // namespace corvane::tools::cli
