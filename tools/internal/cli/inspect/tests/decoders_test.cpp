/*
 * Checks how decoder manifests become table cells, notes on standard error and shell completions.
 * The cell tests call the formatting functions on manifests built in memory, and printDecoders
 * captures both output streams of the table printer. The completion tests ask a fake daemon on a
 * local socket, first through completeDecoders and then through the whole command line with
 * runCorv, and also cover a daemon that does not answer.
 */
#include "TestApp.hpp"
#include "internal/cli/inspect/DecodersCommand.hpp"
#include "internal/cli/shell/Completion.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;
using testing::runCorv;

// The unit is picked before rounding: 1048575 is one short of a MiB and stays in bytes, while
// 1073741823 is one short of a GiB, stays in MiB and rounds up to 1024. Zero stands for a store
// without a limit.
TEST(Decoders, FormatBytes) {
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "no cap"},           {1, "1 bytes"},           {1048575, "1048575 bytes"},
        {1048576, "1 MiB"},      {1073741823, "1024 MiB"}, {1073741824, "1 GiB"},
        {5ull << 30, "5 GiB"},   {(5ull << 29), "2 GiB"}, // 2.5 GiB: an exact half goes to the even neighbour
        {(3ull << 19), "2 MiB"},                          // 1.5 MiB rounds to 2
    };
    for (const auto& [n, want] : cases) {
        EXPECT_EQ(formatBytes(n), want) << n;
    }
}

v1::DecoderManifest manifest(const std::string& name, std::vector<std::string> aliases = {}) {
    v1::DecoderManifest m;
    m.set_name(name);
    for (auto& a : aliases) {
        m.add_aliases(a);
    }
    return m;
}

// One manifest is filled step by step, so each group of checks builds on the fields set before it.
// The first three show what an empty recipe and an empty output list give.
TEST(Decoders, Cells) {
    v1::DecoderManifest m = manifest("aprs");
    EXPECT_EQ(decoderFrequencies(m), "-");
    EXPECT_EQ(decoderMode(m), "UNSPECIFIED");
    EXPECT_EQ(decoderOutputs(m), "");
    m.mutable_recipe()->add_frequencies_hz(144'390'000);
    EXPECT_EQ(decoderFrequencies(m), "144.390 MHz");
    m.mutable_recipe()->add_frequencies_hz(144'800'000);
    m.mutable_recipe()->add_frequencies_hz(145'825'000);
    // Only the first frequency is spelled out; the other two are counted as "(+2)".
    EXPECT_EQ(decoderFrequencies(m), "144.390 MHz (+2)");
    m.mutable_recipe()->set_mode(v1::NFM);
    m.mutable_recipe()->set_bandwidth_hz(12'500);
    EXPECT_EQ(decoderMode(m), "NFM 12.5 kHz");
    m.add_outputs(v1::SHAPE_REGISTRY);
    m.add_outputs(v1::OUTPUT_SHAPE_UNSPECIFIED);
    m.add_outputs(v1::SHAPE_RECORDS);
    // 77 is no named value of the enum. Like the unspecified shape it must be skipped without
    // leaving an empty item, while the known shapes keep the order they were added in.
    m.add_outputs(static_cast<v1::OutputShape>(77));
    m.add_outputs(v1::SHAPE_ENTITIES);
    EXPECT_EQ(decoderOutputs(m), "devices, records, entities");
}

struct PrintedDecoders {
    std::string out, err;
};

// The App points at local streams, so their text is copied into the result before they go away.
// Reporting no terminal keeps the output plain for comparing.
PrintedDecoders printDecoders(const v1::ListDecodersResponse& r) {
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.IsTTY = [] { return false; };
    EXPECT_FALSE(printDecoderTable(app, r));
    return {out.str(), err.str()};
}

// Neither of the first two decoders has a credential provider or a contact host, so both columns
// vanish. Adding one decoder that has them to the same response brings the columns back for the
// whole table.
TEST(Decoders, TableLeavesOutProviderColumnsUnlessOneNeedsThem) {
    v1::ListDecodersResponse r;
    *r.add_decoders() = manifest("aprs", {"a", "b"});
    *r.add_decoders() = manifest("ais");
    const PrintedDecoders plain = printDecoders(r);
    EXPECT_EQ(plain.out.find("NEEDS"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("SENDS TO"), std::string::npos);
    EXPECT_NE(plain.out.find("aprs (a, b)"), std::string::npos) << plain.out;
    // With no search path and no store path there is nothing to note, so standard error stays
    // empty.
    EXPECT_EQ(plain.err, "");

    v1::DecoderManifest speech = manifest("speech");
    speech.set_credential_provider("openai");
    speech.add_contacts_hosts("api.openai.com");
    speech.add_contacts_hosts("backup.example");
    *r.add_decoders() = speech;
    r.add_search_path("/usr/lib/corvane/decoders");
    r.add_search_path("/home/u/.local/lib/corvane/decoders");
    r.set_store_path("/home/u/.local/share/Corvane/records");
    r.set_store_cap_bytes(1ull << 30);
    r.set_store_age_days(30);
    const PrintedDecoders full = printDecoders(r);
    EXPECT_NE(full.out.find("NEEDS"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("openai key"), std::string::npos);
    EXPECT_NE(full.out.find("api.openai.com, backup.example"), std::string::npos);
    EXPECT_EQ(full.err,
              "looked in /usr/lib/corvane/decoders, /home/u/.local/lib/corvane/decoders\n"
              "kept records in /home/u/.local/share/Corvane/records, 1 GiB or 30 days, whichever comes "
              "first\n");

    v1::ListDecodersResponse empty;
    empty.set_store_path("/s");
    const PrintedDecoders none = printDecoders(empty);
    // Without rows nothing is empty, so every heading stays.
    EXPECT_EQ(none.out,
              "NAME  FREQUENCY  MODE  OUTPUTS  VERSION  NEEDS  SENDS TO\n(no decoders installed)\n");
    // The unset cap of 0 goes out as "no cap", and without a search path the "looked in" line is
    // missing.
    EXPECT_EQ(none.err, "kept records in /s, no cap or 0 days, whichever comes first\n");
}

// Names and aliases that would break a line-based completion list are not offered: those with a
// space, an escape or a newline. Descriptions are kept but flattened, with each newline, tab or
// escape turned into a space.
TEST(Decoders, CompletionOffersNamesAndAliasesSafely) {
    tools::testing::TuneFake fake;
    v1::ListDecodersResponse r;
    v1::DecoderManifest aprs = manifest("aprs");
    aprs.set_description("APRS packets");
    *r.add_decoders() = aprs;
    *r.add_decoders() = manifest("ais", {"ap-ais", "ap bad", "ap\x1b"});
    v1::DecoderManifest hostile = manifest("apx");
    hostile.set_description("line one\nline two\tand \x1b[2Jmore");
    *r.add_decoders() = hostile;
    *r.add_decoders() = manifest("ap\nnewline");
    fake.decoders(r);

    App app;
    app.Socket = fake.socketPath();
    const Completion c = completeDecoders(app, "ap");
    EXPECT_EQ(c.directive, Completion::kNoFileComp);
    // "ais" does not begin with "ap" but its alias does, so the alias is offered with the
    // decoder's name as its description. The double blank in the last item is the original space
    // followed by the replaced escape.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"aprs", "APRS packets"}, {"ap-ais", "ais"}, {"apx", "line one line two and  [2Jmore"}};
    EXPECT_EQ(c.items, want);
    // The four are aprs, ais, ap-ais and apx.
    EXPECT_EQ(completeDecoders(app, "").items.size(), 4u) << "an empty prefix matches every completable name";
    EXPECT_TRUE(completeDecoders(app, "AP").items.empty()) << "case matters";

    // The shell scripts run __complete without --socket: the daemon is found through the environment.
    ::setenv("CORVANE_SOCKET", fake.socketPath().c_str(), 1);
    const auto shell = runCorv({"__complete", "devices-seen", "--protocol", "ai"});
    ::unsetenv("CORVANE_SOCKET");
    // The alias "ap-ais" does not start with "ai", so one name is left. It stands alone on its
    // line because this manifest has no description, and the directive closes the list.
    EXPECT_EQ(shell.out, "ais\n:4\n");

    // A failed dial gives an empty list, not an error, and still tells the shell not to offer file
    // names.
    App down;
    down.Socket = "/tmp/corv-nothing-here.sock";
    const Completion none = completeDecoders(down, "");
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.directive, Completion::kNoFileComp);
}

// No daemon listens on this socket, so the first two results show the directive alone: ":4" where
// a completer exists, ":0" where there is none.
TEST(Decoders, FlagValuesCompleteOnlyThroughTheirCompleter) {
    const std::map<std::string, std::string> env = {{"CORVANE_SOCKET", "/tmp/corv-nothing-here.sock"}};
    EXPECT_EQ(runCorv({"__complete", "devices-seen", "--protocol", ""}, env).out, ":4\n");
    // A value of a flag without a completer offers nothing, not the command's subcommands.
    EXPECT_EQ(runCorv({"__complete", "jobs", "--socket", ""}, env).out, ":0\n");
    // "--bandwidth" begins with "--b" as well, yet neither completion nor help may show it; "--bw"
    // is the spelling offered.
    const auto flags = runCorv({"__complete", "record", "--b"}, env);
    EXPECT_EQ(flags.out.find("--bandwidth"), std::string::npos) << flags.out;
    EXPECT_NE(flags.out.find("--bw"), std::string::npos) << flags.out;
    const auto help = runCorv({"help", "record"}, env);
    EXPECT_EQ(help.out.find("--audio"), std::string::npos);
    EXPECT_EQ(help.out.find("--bandwidth"), std::string::npos);
    EXPECT_NE(help.out.find("--take-over"), std::string::npos) << help.out;
}

} // namespace
} // namespace corvane::tools::cli
