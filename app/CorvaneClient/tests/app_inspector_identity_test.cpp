/*
 * Checks the words that name a tuned frequency and the editing rules of a text field whose value
 * is stored elsewhere. The words come from static functions over optional inputs, where a missing
 * value picks another text. DraftField is a small state machine over the saved text, the user's
 * draft, the text last sent and the focus. Its calls return an Effect saying whether to commit a
 * text or run the revert hook, so the tests follow the order of calls a real edit would make.
 */
#include "CorvaneClient/Readings/DraftField.hpp"
#include "CorvaneClient/Readings/IdentityWords.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace inspector_identity {
namespace {

const std::string dot = " \u00B7 ";

v1::Channel identityChannel(v1::DemodMode mode, uint32_t width) {
    v1::Channel c;
    c.set_mode(mode);
    c.set_bandwidth_hz(width);
    return c;
}

Bookmark named(const std::string& name) {
    Bookmark b;
    b.Name = name;
    return b;
}

TEST(app_inspector_identity, TheProgramRunsInTheLocaleItWasGiven) {
    EXPECT_TRUE(testing::kLocaleSet);
}

// The order is bookmark, band, frequency, then the fixed words. Being present is what counts, not
// being non-empty, so an empty bookmark name gives an empty title. A frequency keeps at least
// three decimals, and more where needed: 446162500 reads 446.1625 MHz.
TEST(app_inspector_identity, TitleTakesTheFirstNameThatApplies) {
    const struct {
        const char* name;
        std::optional<std::string> bookmark;
        std::optional<std::string> band;
        std::optional<uint64_t> hz;
        std::string title;
    } cases[] = {
        {"bookmark before band", "Calling", "2 m amateur", 146'520'000, "Calling"},
        {"band without bookmark", std::nullopt, "70 cm amateur", 446'062'500, "70 cm amateur"},
        {"a selected band, nothing tuned", std::nullopt, "Airband", std::nullopt, "Airband"},
        {"nothing tuned, no band", std::nullopt, std::nullopt, std::nullopt, "No channel"},
        {"outside every band", std::nullopt, std::nullopt, 300'000'000, "300.000 MHz"},
        {"half a kilohertz", std::nullopt, std::nullopt, 446'162'500, "446.1625 MHz"},
        {"an empty bookmark name still wins", "", "70 cm amateur", 446'162'500, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentityWords::title(c.bookmark, c.band, c.hz), c.title) << c.name;
    }
}

// Both a frequency and a channel are needed; without either, the prompt replaces the whole line
// and the bookmark flag has no effect.
TEST(app_inspector_identity, DetailLineJoinsFrequencyModeWidthAndBookmark) {
    const v1::Channel nfm = identityChannel(v1::NFM, 12'500);
    const v1::Channel am = identityChannel(v1::AM, 10'000);
    // Protobuf enums of this kind can hold a number the schema doesn't name, as when a newer peer
    // sends one, so the words need an answer for it.
    const v1::Channel odd = identityChannel(static_cast<v1::DemodMode>(42), 500);
    const v1::Channel raw = identityChannel(v1::RAW_IQ, 2'400'000);
    const v1::Channel unspecified = identityChannel(v1::DEMOD_MODE_UNSPECIFIED, 6'250);
    const struct {
        const char* name;
        std::optional<uint64_t> hz;
        const v1::Channel* channel;
        bool bookmarked;
        std::string detail;
    } cases[] = {
        {"the example", 146'520'000, &nfm, true, "146.520 MHz" + dot + "NFM 12.5 kHz" + dot + "bookmarked"},
        {"another terminal set AM", 446'162'500, &am, false, "446.1625 MHz" + dot + "AM 10 kHz"},
        {"a mode outside the schema", 7'012'345, &odd, false, "7.012345 MHz" + dot + "unspecified 500 Hz"},
        {"unspecified", 446'000'000, &unspecified, false, "446.000 MHz" + dot + "unspecified 6.25 kHz"},
        {"raw IQ in megahertz", 100'000'000, &raw, true,
         "100.000 MHz" + dot + "raw IQ 2.4 MHz" + dot + "bookmarked"},
        {"no frequency", std::nullopt, &nfm, true, IdentityWords::pickSomething},
        {"no channel held", 146'520'000, nullptr, true, IdentityWords::pickSomething},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentityWords::detail(c.hz, c.channel, c.bookmarked), c.detail) << c.name;
    }
    EXPECT_EQ(std::string(IdentityWords::pickSomething),
              "Pick a band, or click the waterfall, to hear something");
}

TEST(app_inspector_identity, TagsHeardColumnAndRenameTip) {
    EXPECT_EQ(IdentityWords::tags({}), " ") << "a blank line keeps its height";
    EXPECT_EQ(IdentityWords::tags({"repeater"}), "repeater");
    // Markup characters come through unchanged, so a caller that shows the text as rich text has
    // to escape it.
    EXPECT_EQ(IdentityWords::tags({"repeater", "<b>club</b> & co"}), "repeater" + dot + "<b>club</b> & co");

    // The first number is the standard tone and the second the measured one; the words show the
    // standard 100.0, not 100.1.
    const auto pl = SubAudibleTone::ctcss(100.0, 100.1);
    const auto dcs = SubAudibleTone::dcs(23, true);
    const struct {
        bool showsHeard;
        bool onAir;
        std::optional<SubAudibleTone> tone;
        std::string words;
    } cases[] = {
        {true, false, pl, "heard PL 100.0"},
        {true, true, pl, "on air PL 100.0"},
        {true, true, dcs, "on air DCS 023 inverted"},
        {true, false, std::nullopt, " "},
        {false, true, pl, " "},
    };
    // A tone is shown only when the column is on and a tone was heard. Otherwise a single space
    // comes back, even while on the air.
    for (const auto& c : cases) {
        EXPECT_EQ(IdentityWords::heard(c.showsHeard, c.onAir, c.tone), c.words);
    }

    EXPECT_EQ(IdentityWords::renameTip(false), "Name this frequency; the name is kept as a bookmark");
    EXPECT_EQ(IdentityWords::renameTip(true), "Rename the bookmark");
}

// Names are lowered, spaces become hyphens and punctuation goes, so repeater! collides with
// Repeater. A repeat takes the next free number: after Repeater 2 has claimed repeater-2, a second
// Repeater skips to repeater-3. A name with nothing left becomes an underscore and is numbered the
// same way.
TEST(app_inspector_identity, EntriesOfOneFrequencyNeverShareAnIdentifier) {
    const struct {
        const char* name;
        std::vector<std::string> names;
        std::vector<std::string> ids;
    } cases[] = {
        {"distinct",
         {"Repeater", "Net control"},
         {"inspector.entry.repeater", "inspector.entry.net-control"}},
        {"a name given twice",
         {"Repeater", "Tower", "Repeater", "repeater!"},
         {"inspector.entry.repeater", "inspector.entry.tower", "inspector.entry.repeater-2",
          "inspector.entry.repeater-3"}},
        {"a name that reads numbered",
         {"Repeater 2", "Repeater", "Repeater"},
         {"inspector.entry.repeater-2", "inspector.entry.repeater", "inspector.entry.repeater-3"}},
        {"nothing kept", {"???", "!!"}, {"inspector.entry._", "inspector.entry._-2"}},
    };
    for (const auto& c : cases) {
        std::vector<Bookmark> entries;
        for (const auto& n : c.names) {
            entries.push_back(named(n));
        }
        EXPECT_EQ(IdentityWords::entryIdentifiers(entries), c.ids) << c.name;
    }
}

using Effect = DraftField::Effect;
// The three outcomes a call can have: do nothing, run the revert hook, or commit a text. The
// second member is the revert flag.
const Effect nothing{};
const Effect reverted{std::nullopt, true};
Effect commits(const std::string& text) {
    return {text, false};
}

// submit() sends the draft whatever it holds, while leave() sends it just when it differs from the
// saved text and has not been sent already.
TEST(app_inspector_identity, ReturnCommitsEvenUnchangedLeavingDoesNot) {
    DraftField unchanged("100.0");
    unchanged.focus();
    EXPECT_EQ(unchanged.submit(), commits("100.0")) << "Return asks the session even for the stored text";
    DraftField left("100.0");
    left.focus();
    EXPECT_EQ(left.leave(), nothing) << "leaving an unchanged field calls nothing";
    EXPECT_FALSE(left.focused());

    DraftField typed("");
    typed.focus();
    typed.type("D023N");
    EXPECT_EQ(typed.leave(), commits("D023N")) << "what is typed is stored on leaving";
    EXPECT_EQ(typed.sent(), "D023N");
}

TEST(app_inspector_identity, ARefusedTextIsNotSentTwiceAndEscapePutsTheStoredOneBack) {
    DraftField f("100.0");
    f.focus();
    f.type("99.x");
    EXPECT_EQ(f.submit(), commits("99.x"));
    // The session refused it: the stored tone stays, so does the draft.
    EXPECT_EQ(f.draft(), "99.x");
    // The draft still differs from the saved 100.0, but it equals the text last sent, and that
    // alone keeps leave() quiet.
    EXPECT_EQ(f.leave(), nothing) << "the refused text is not sent again";
    f.focus();
    EXPECT_EQ(f.cancel(), reverted) << "Escape throws the draft away and clears the error";
    EXPECT_EQ(f.draft(), "100.0");
    // Cancelling also forgets what was sent; otherwise typing the refused text again and leaving
    // would send nothing.
    EXPECT_EQ(f.sent(), std::nullopt);
    EXPECT_EQ(f.leave(), nothing);
    EXPECT_EQ(f.cancel(), nothing) << "nothing to revert: the hook does not run";

    // A changed text after a refusal goes out again.
    DraftField again("100.0");
    again.focus();
    again.type("99.x");
    EXPECT_EQ(again.submit(), commits("99.x"));
    again.type("88.5");
    // 88.5 is neither the saved text nor the one last sent, so an earlier refusal doesn't hold it
    // back.
    EXPECT_EQ(again.leave(), commits("88.5"));
}

// The focus decides who wins when the saved text changes from outside. With focus the draft
// survives and just the saved text moves; without it the draft is replaced, the sent text is
// forgotten and a revert is reported. An unchanged saved text does nothing.
TEST(app_inspector_identity, SavedChangingWithAndWithoutFocus) {
    DraftField focused("old note");
    focused.focus();
    focused.type("my draft");
    EXPECT_EQ(focused.savedChanged("note from elsewhere"), nothing);
    EXPECT_EQ(focused.draft(), "my draft") << "the user's draft stays while typing";
    EXPECT_EQ(focused.saved(), "note from elsewhere");
    EXPECT_EQ(focused.leave(), commits("my draft"));

    DraftField typedAway("old note");
    typedAway.focus();
    typedAway.type("half");
    typedAway.submit();
    // Sends nothing more, as half went out with submit(), but it gives up the focus, without which
    // the new saved text would not replace the draft.
    typedAway.leave();
    EXPECT_EQ(typedAway.savedChanged("new note"), reverted) << "the unfocused draft differs: the hook runs";
    EXPECT_EQ(typedAway.draft(), "new note");
    EXPECT_EQ(typedAway.sent(), std::nullopt);

    // The stored tone changing while unfocused is a revert too: it takes a shown tone error away.
    DraftField idle("old note");
    EXPECT_EQ(idle.savedChanged("new note"), reverted) << "the shown draft is replaced";
    EXPECT_EQ(idle.draft(), "new note");
    EXPECT_EQ(idle.savedChanged("new note"), nothing);
    EXPECT_EQ(idle.leave(), nothing);

    // The stored value catches up with what was sent (trimmed by the session): no second send.
    DraftField trimmed("");
    trimmed.focus();
    trimmed.type(" 100.0 ");
    // The draft keeps its spaces and so never equals the trimmed saved text; what was sent has to
    // be taken into account on leaving.
    EXPECT_EQ(trimmed.submit(), commits(" 100.0 "));
    EXPECT_EQ(trimmed.savedChanged("100.0"), nothing);
    EXPECT_EQ(trimmed.leave(), nothing);
}

} // namespace
} // namespace inspector_identity
} // namespace corvane::app
