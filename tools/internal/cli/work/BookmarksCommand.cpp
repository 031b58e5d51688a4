/*
 * Lists, adds, moves and removes bookmarks in a JSON file, and builds the command tree for those
 * verbs. Each verb opens the file through openBookmarks, which takes a lock when the verb is going
 * to write, and then prints either JSON or text for people. Arguments are resolved before the lock
 * is taken, so a typing mistake never holds up another writer. Stored text can come from an
 * imported file, so the table cleans it before it reaches the terminal.
 */
#include "internal/cli/work/BookmarksCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/FlagShapes.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/bookmarkfile/FilePath.hpp"
#include "pkg/bookmarks/Tone.hpp"
#include "pkg/corvane/ModeBandwidth.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Levels.hpp"

#include <algorithm>
#include <ostream>

namespace corvane::tools::cli {

// Defined in BookmarkImport.cpp. The declaration has to stay outside the unnamed namespace below,
// or it would name a different function that exists nowhere.
CommandPtr newBookmarksImportCommand(App& app);

namespace {

using bookmarks::Bookmark;

// The separator is added once there is text to separate, so home and vhf become \"home, vhf\" and
// an empty list gives an empty string.
std::string joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) {
        out += (out.empty() ? "" : ", ") + t;
    }
    return out;
}

} // namespace

// Tells two kinds of store failure apart by the bookmark that came back. One with an id means the
// change was made and writing it failed, so the message says so. One without an id means the
// request itself was refused, and the store's own message stands unchanged.
MaybeError bookmarkStoreError(const Bookmark& changed, const Error& e) {
    if (!changed.ID.empty()) {
        return usageError(Error::wrap("cannot write the bookmarks file: %w", e));
    }
    return usageError(e);
}

// Opens the store, with the lock beside it when the caller means to write. The lock comes first so
// that the contents read are still current when they are saved; reading before locking could
// overwrite another process's change. The caller must keep the returned object until its save is
// done, because the lock lives inside it.
Result<OpenBookmarks> openBookmarks(const App& app, bool write) {
    const std::string path = bookmarks::ResolvePath([&app](const std::string& k) { return app.lookup(k); });
    OpenBookmarks open{std::nullopt, {}};
    if (write) {
        auto lock = bookmarks::FileLock::Acquire(path);
        if (!lock) {
            return Error::wrap("cannot read the bookmarks file " + path + ": %w", lock.error());
        }
        open.lock.emplace(std::move(lock).value());
    }
    auto store = bookmarks::Store::Open(path);
    if (!store) {
        return Error::wrap("cannot read the bookmarks file " + path + ": %w", store.error());
    }
    open.store = std::move(store).value();
    return open;
}

// The first six fields are present on every bookmark, including a bandwidth of 0, which means the
// mode's usual width. The fields after them are left out when empty or zero, so readers must treat
// those as optional.
nlohmann::ordered_json bookmarkJSON(const Bookmark& b) {
    nlohmann::ordered_json j;
    j["id"] = b.ID;
    j["name"] = b.Name;
    j["hz"] = b.Hz;
    j["mode"] = b.Mode;
    j["bandwidth_hz"] = b.BandwidthHz;
    j["updated_ns"] = b.UpdatedNs;
    if (!b.Tone.empty()) {
        j["tone"] = b.Tone;
    }
    if (!b.Note.empty()) {
        j["note"] = b.Note;
    }
    if (!b.Tags.empty()) {
        j["tags"] = b.Tags;
    }
    if (b.OffsetHz != 0) {
        j["offset_hz"] = b.OffsetHz;
    }
    if (!b.Duplex.empty()) {
        j["duplex"] = b.Duplex;
    }
    return j;
}

// A tone that does not parse is shown as it is stored instead of being hidden, so the result can
// be arbitrary text from the file.
std::string bookmarkTone(const Bookmark& b) {
    auto tone = bookmarks::ParseTone(b.Tone);
    return tone ? tone->Words() : b.Tone;
}

// Gives the display name for a known mode and the stored text for an unknown one, which lets the
// table show a record it cannot interpret.
std::string bookmarkModeName(const Bookmark& b) {
    auto mode = ParseMode(b.Mode);
    return mode ? ModeName(*mode) : b.Mode;
}

// A stored width prints normally. A width of 0 prints the mode's default in muted style, so the
// reader can tell a followed default from a chosen value. If the mode is unknown as well there is
// no default to show, and the absent glyph is used.
std::string bookmarkBandwidth(const ui::Style& style, const Bookmark& b) {
    if (b.BandwidthHz > 0) {
        return formatBandwidth(b.BandwidthHz);
    }
    auto mode = ParseMode(b.Mode);
    if (!mode) {
        return style.glyphs().Absent;
    }
    return style.Muted(formatBandwidth(DefaultBandwidth(*mode)));
}

// Fills one cell in each column for each bookmark, then lets printColumns fit them to the
// terminal. Missing tones, notes and tags get the absent glyph instead of being skipped, because a
// missing cell would shift later values up into the wrong row.
MaybeError printBookmarkTable(const App& app, const std::vector<Bookmark>& list) {
    const ui::Style& style = app.Style;
    const std::string absent = style.glyphs().Absent;
    // The cells below are filled by index, so the order here is fixed: inserting or moving a
    // column means renumbering those lines too.
    std::vector<column> cols = {makeColumn("NAME"),
                                makeColumn("FREQUENCY"),
                                makeColumn("MODE"),
                                makeColumn("BANDWIDTH", 0, 1),
                                makeColumn("TONE", 0, 0, true),
                                makeColumn("NOTE", 14, 3, true),
                                makeColumn("TAGS", 8, 2, true),
                                makeColumn("ID", 8, 4)};
    // Names and notes may come from an imported file: nothing in them may act on the terminal.
    for (const Bookmark& b : list) {
        cols[0].cells.push_back(ui::sanitize(b.Name));
        cols[1].cells.push_back(units::FormatFrequency(b.Hz));
        cols[2].cells.push_back(ui::sanitize(bookmarkModeName(b)));
        cols[3].cells.push_back(bookmarkBandwidth(style, b));
        cols[4].cells.push_back(b.Tone.empty() ? absent : ui::sanitize(bookmarkTone(b)));
        cols[5].cells.push_back(b.Note.empty() ? absent : ui::sanitize(b.Note));
        cols[6].cells.push_back(b.Tags.empty() ? absent : ui::sanitize(joinTags(b.Tags)));
        cols[7].cells.push_back(style.Muted(ui::sanitize(b.ID)));
    }
    // Works on a copy, so the shared style keeps its width. IsTTY may be unset, so it is tested
    // before it is called; without a terminal the width is 0 and the real one is not used.
    ui::Style fitted = style;
    fitted.width = app.IsTTY && app.IsTTY() ? style.width : 0;
    auto dropped = printColumns(*app.Stdout, fitted, std::move(cols));
    if (!dropped.ok()) {
        return dropped.error();
    }
    if (list.empty()) {
        *app.Stdout << style.Muted(
                           "(no bookmarks; corv bookmarks add 146.94 --name \"Local repeater\" keeps one)")
                    << '\n';
    }
    return {};
}

// Settles the mode and a reason to show the user, trying the most explicit source first: --mode,
// then the preset, then the band table, then NFM. For example, --mode am given with a preset
// yields AM, and the preset's mode is never looked at.
Result<BookmarkMode> bookmarkMode(uint64_t hz, const std::optional<bandplan::Preset>& preset,
                                  const std::string& modeText) {
    if (!modeText.empty()) {
        auto m = bandplan::ResolveMode(modeText, hz);
        if (!m) {
            return usageError(wrapWith("--mode ", m.error()));
        }
        return BookmarkMode{m->mode, m->reason};
    }
    // A preset may carry no mode of its own; it then falls through to the band default for its
    // frequency.
    if (preset && preset->Mode != v1::DEMOD_MODE_UNSPECIFIED) {
        return BookmarkMode{preset->Mode, "preset " + preset->Name + ": " + preset->Description};
    }
    const bandplan::DefaultChoice choice = bandplan::DefaultMode(hz);
    if (choice.band) {
        return BookmarkMode{choice.mode, choice.band->Name + " band default"};
    }
    // Outside any known band there is still an answer, so adding a bookmark does not fail for want
    // of a mode. The reason tells the user it was a fallback.
    return BookmarkMode{v1::NFM, "no band recognised, using NFM"};
}

// Validates the name, tone, band, frequency, mode and width in turn, and opens the file after all
// of them pass. A rejected argument therefore leaves the bookmarks untouched. On success it
// returns the bookmark as the store kept it; an early failure returns an empty one with the error.
std::pair<Bookmark, MaybeError> runBookmarkAdd(const App& app, const BookmarkAdd& add) {
    if (add.name.empty()) {
        return {Bookmark{},
                Error::exit(kExitUsage, "a bookmark needs a name: corv bookmarks add " +
                                            add.argument.value_or("146.94") + " --name \"Local repeater\"")};
    }
    // Parsing serves purely as a check here. The text itself is stored as typed and parsed again
    // whenever it is displayed.
    if (!add.tone.empty()) {
        if (auto tone = bookmarks::ParseTone(add.tone); !tone) {
            return {Bookmark{}, usageError(tone.error())};
        }
    }
    // The result can be an error, no band, or a band. The error is handled first, and the call
    // below then receives a null pointer for no band.
    auto band = bandFlag(add.band);
    if (!band) {
        return {Bookmark{}, band.error()};
    }
    auto target = resolveDialTarget(add.argument, "bookmarks add",
                                    "corv bookmarks add 146.94 --name \"Local repeater\"", "146.94 (MHz)",
                                    *band ? &**band : nullptr);
    if (!target) {
        return {Bookmark{}, target.error()};
    }
    auto mode = bookmarkMode(target->hz, target->preset, add.mode);
    if (!mode) {
        return {Bookmark{}, mode.error()};
    }
    // Zero stays in place unless something more specific is found, and means the mode's usual
    // width. That way the bookmark follows the default instead of freezing today's number.
    uint32_t width = 0;
    if (!add.bandwidth.empty()) {
        auto w = units::ParseBandwidth(add.bandwidth);
        if (!w) {
            return {Bookmark{},
                    usageError(wrapWith("--bw ", w.error(), " (examples: 12.5, 12.5k, 200k, 12500)"))};
        }
        width = *w;
    } else if (target->preset && target->preset->Mode == mode->mode) {
        // Reached for a preset whose own mode was kept. The channel's width wins over its band's,
        // and a channel width of 0 means the band's applies. If --mode changed the preset's mode,
        // the plan's width no longer fits, so the width stays 0.
        if (auto hit = bandplan::ChannelAt(target->hz)) {
            width = hit->channel.BandwidthHz != 0 ? hit->channel.BandwidthHz : hit->band.BandwidthHz;
        }
    }
    // From here on the lock is held, through Keep and Save, until the function returns.
    auto open = openBookmarks(app, true);
    if (!open) {
        return {Bookmark{}, open.error()};
    }
    Bookmark b;
    b.Name = add.name;
    b.Hz = target->hz;
    // Stores the contract's enum name, such as NFM, which is also what the JSON output shows.
    // ParseMode reads it back for display.
    b.Mode = v1::DemodMode_Name(mode->mode);
    b.BandwidthHz = width;
    b.Tone = add.tone;
    b.Note = add.note;
    b.Tags = add.tags;
    auto kept = open->store.Keep(b);
    if (!kept) {
        return {Bookmark{}, usageError(kept.error())};
    }
    if (auto saved = open->store.Save(); !saved) {
        return {Bookmark{}, saved.error()};
    }
    // Reports the bookmark the store kept, not the one built above. Adding a name again at the
    // same frequency updates the existing record, so its id, tone, note or tags can come from
    // there.
    const Bookmark& k = kept->bookmark;
    if (app.JSON) {
        return {k, app.printArray(bookmarkJSON(k))};
    }
    const ui::Style& st = app.Style;
    std::string line = ui::sanitize(k.Name) + "  " + units::FormatFrequency(k.Hz) + "  " +
                       ModeName(mode->mode) + "  " + bookmarkBandwidth(st, k);
    if (!k.Tone.empty()) {
        line += "  " + bookmarkTone(k);
    }
    *app.Stdout << line << '\n';
    if (!mode->reason.empty()) {
        *app.Stdout << "  " << st.Muted(mode->reason) << '\n';
    }
    // Repeats the argument as typed, not the resolved frequency. Channel 5 with --band gmrs
    // becomes \"corv tune 5 --band gmrs\"; the band has to follow, because 5 alone would be read
    // as MHz.
    std::string tune = "corv tune " + add.argument.value_or("");
    if (!add.band.empty()) {
        tune += " --band " + add.band;
    }
    *app.Stdout << "  " << st.Cmd(ui::sanitize(tune)) << '\n';
    return {k, {}};
}

// Resolves the new frequency before opening the file and passes no band, so a bare number here is
// MHz and never a channel number.
MaybeError runBookmarkMove(const App& app, const std::string& reference, const std::string& frequency) {
    auto target = resolveDialTarget(frequency, "bookmarks move",
                                    "corv bookmarks move \"Local repeater\" 147.0", "147.0 (MHz)", nullptr);
    if (!target) {
        return target.error();
    }
    auto open = openBookmarks(app, true);
    if (!open) {
        return open.error();
    }
    // No separate save follows, unlike in add: Move reports write failures through its own error,
    // and bookmarkStoreError sorts them from refusals.
    auto [moved, err] = open->store.Move(reference, target->hz);
    if (err) {
        return bookmarkStoreError(moved, *err);
    }
    if (app.JSON) {
        return app.printArray(bookmarkJSON(moved));
    }
    const ui::Style& st = app.Style;
    *app.Stdout << ui::sanitize(moved.Name) << "  " << units::FormatFrequency(moved.Hz) << "  "
                << ui::sanitize(bookmarkModeName(moved)) << "  " << bookmarkBandwidth(st, moved) << '\n'
                << "  " << st.Cmd(ui::sanitize("corv tune " + frequency)) << '\n';
    return {};
}

// Hands back the bookmark that was removed, because its name and frequency are needed for the
// message once the store no longer holds it.
std::pair<Bookmark, MaybeError> runBookmarkRemove(const App& app, const std::string& reference) {
    auto open = openBookmarks(app, true);
    if (!open) {
        return {Bookmark{}, open.error()};
    }
    auto [removed, err] = open->store.Remove(reference);
    if (err) {
        // The removed bookmark is used to choose the wording but is not returned, so a caller that
        // gets an error also gets an empty bookmark.
        return {Bookmark{}, bookmarkStoreError(removed, *err)};
    }
    if (app.JSON) {
        return {removed, app.printArray(bookmarkJSON(removed))};
    }
    *app.Stdout << app.Style.Muted("forgot " + ui::sanitize(removed.Name) + " (" +
                                   units::FormatFrequency(removed.Hz) + ")")
                << '\n';
    return {removed, {}};
}

namespace {

// Holds the values the flag parser writes to, kept in one object so that a single shared pointer
// covers their lifetime.
struct AddFlags {
    BookmarkAdd add;
};

CommandPtr newBookmarksAddCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "add <frequency|preset|channel --band BAND> --name NAME";
    c->Short = "Keep a frequency under a name";
    c->Long = "add keeps a frequency so you can find it again by name. The frequency is\nread the way 'corv "
              "tune' reads "
              "one: a bare number is MHz (146.94), a unit is\nexact (162550k), and a preset name (noaa, "
              "marine16) stands "
              "for its frequency.\nWith --band the argument is a channel of that band's plan as its radios "
              "print\nit: "
              "'corv bookmarks add 5 --band gmrs' is GMRS channel 5.\n\nThe mode comes from the band table "
              "when --mode is "
              "not given, the same lookup\ntune does, and the bandwidth is left as the mode's usual width "
              "unless --bw\nsays "
              "otherwise -- so a bookmark keeps following the defaults rather than\nfreezing "
              "today's.\n\n--tone records "
              "the tone the repeater requires on its input, spelled as\nCHIRP spells one: a CTCSS tone with "
              "one decimal "
              "(100.0) or a DCS code as\nD023N or D023I. It is kept beside the frequency and nothing gates "
              "audio on\nit. "
              "--note is free text, and --tag, given once per word, files the bookmark\nunder words 'corv "
              "bookmarks --tag' "
              "lists by.\n\nAdding the same name at the same frequency updates that bookmark instead "
              "of\nmaking a second "
              "one, and keeps the tone, note and tags it had; a --tag joins\nthem.";
    c->Example =
        "  corv bookmarks add 146.94 --name \"Local repeater\"\n  corv bookmarks add 146.94 --name \"Local "
        "repeater\" --tone 100.0 --note \"600 kHz down\" --tag home\n  corv bookmarks add noaa --name "
        "\"Weather\"\n  corv bookmarks add 5 --band gmrs --name \"Channel 5\"\n  corv bookmarks add 121.5 "
        "--name Guard --mode am --bw 10\n  corv bookmarks add 145.8 --name \"ISS\" --json | jq -r .id";
    // Zero arguments are let through on purpose of the check: the run function then answers with
    // its own message and an example instead of a bare argument count.
    c->Args = MaximumNArgs(1);
    // The flags below point straight into this object. The copy of the pointer in Run keeps it
    // alive after this function returns, so dropping that capture would leave them dangling.
    auto flags = std::make_shared<AddFlags>();
    BookmarkAdd& a = flags->add;
    c->AddFlag(
        textFlag("name", &a.name, "what to call it in the list, e.g. --name \"Local repeater\" (required)"));
    c->AddFlag(
        textFlag("band", &a.band,
                 "read the argument as a channel of this band's plan, as its radios print it: --band marine "
                 "16, --band gmrs 5 (corv bands)"));
    c->AddFlag(textFlag("mode", &a.mode,
                        "how to decode it: nfm, wfm, am, usb, lsb, cw (default: by band, as tune does)"));
    c->AddFlag(
        textFlag("bw", &a.bandwidth,
                 "how wide a slice to listen to: a bare number is kHz (12.5), or 200k (default: the mode's "
                 "usual width)"));
    c->AddFlag(
        textFlag("tone", &a.tone,
                 "the tone the repeater requires, as CHIRP spells it: a CTCSS tone (100.0) or a DCS code "
                 "(D023N, D023I)"));
    c->AddFlag(textFlag("note", &a.note,
                        "free text kept beside it, e.g. --note \"600 kHz down, club net Tuesdays\""));
    c->AddFlag(listFlag(
        "tag", &a.tags,
        "a word to file it under; repeat for more: --tag home --tag vhf (corv bookmarks --tag home)"));
    c->Run = [&app, flags](const Context&, Command&, const std::vector<std::string>& args) -> MaybeError {
        // Copied so that setting the argument does not alter the values the flags point at.
        BookmarkAdd add = flags->add;
        // With no positional argument the field stays unset, which resolveDialTarget can tell
        // apart from text that was given.
        if (!args.empty()) {
            add.argument = args[0];
        }
        return runBookmarkAdd(app, add).second;
    };
    return c;
}

CommandPtr newBookmarksMoveCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "move <id|name> <frequency|preset>";
    c->Short = "Re-file a bookmark at another frequency";
    c->Long =
        "move gives a bookmark a new frequency and keeps everything else: the id,\nthe name, the mode and "
        "the "
        "bandwidth. It is for a repeater that changed its\noutput and a number that was typed wrong, where "
        "forgetting the bookmark and\nkeeping it again would hand it a new id.\n\nThe bookmark is named the "
        "way remove names one, by id or by name in any\ncase, and the frequency is read the way add reads "
        "one: "
        "a bare number is MHz\n(147.0), a unit is exact (147000k), and a preset name stands for "
        "its\nfrequency. "
        "Moving onto a frequency another bookmark holds is fine; moving\nonto one the same name already "
        "holds "
        "is refused, because that is one\nbookmark twice.";
    c->Example =
        "  corv bookmarks move \"Local repeater\" 147.0\n  corv bookmarks move bm_01J8Z6R9TC7QK3W4M5N6P7Q8R9 "
        "146940k";
    // Both positions are required, so Run can index them without checking the size.
    c->Args = ExactArgs(2);
    c->Run = [&app](const Context&, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runBookmarkMove(app, args[0], args[1]);
    };
    return c;
}

CommandPtr newBookmarksRemoveCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "remove <id|name>";
    c->Short = "Forget a bookmark";
    c->Long =
        "remove takes a bookmark's id or its name. A name in any case is enough\nwhile only one bookmark "
        "answers to it; when two do, remove names them and\nremoves nothing, because this is the one thing "
        "here that cannot be undone.";
    c->Example =
        "  corv bookmarks remove \"Local repeater\"\n  corv bookmarks remove bm_01J8Z6R9TC7QK3W4M5N6P7Q8R9";
    c->Args = ExactArgs(1);
    // The command needs just the error; the bookmark in the pair is for callers that use the
    // function directly.
    c->Run = [&app](const Context&, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runBookmarkRemove(app, args[0]).second;
    };
    return c;
}

} // namespace

// Builds the parent command, which lists bookmarks when run by itself, and attaches the verbs. The
// run lambdas hold a reference to app, so app must outlive the returned command.
CommandPtr newBookmarksCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "bookmarks";
    c->GroupID = "looking";
    c->Short = "List the frequencies you have kept";
    c->Long = "bookmarks lists the frequencies you asked corv to remember, lowest first,\nwith the mode and "
              "bandwidth to "
              "tune each one with. They are your data, not the\ndaemon's: they live in a small JSON file "
              "($CORVANE_BOOKMARKS overrides its\npath) that the desktop app reads too, so a frequency kept "
              "here is in its "
              "sidebar\nand one kept there is in this list.\n\n'corv bookmarks add' keeps one, 'corv "
              "bookmarks move' "
              "re-files it at another\nfrequency, 'corv bookmarks remove' forgets it and 'corv bookmarks "
              "import'\nreads a "
              "CHIRP CSV export in as bookmarks. A bookmark is a name, a\nfrequency, a mode and a bandwidth, "
              "and can carry "
              "the tone a repeater\nrequires, a note and tags (add --tone, --note and --tag). The TONE, NOTE "
              "and\nTAGS "
              "columns appear once a bookmark has one, and --tag lists only the\nbookmarks filed under that "
              "word. Nothing "
              "is tuned, started or measured by\nany of the five verbs, and a tone is a record of what the "
              "repeater "
              "uses:\ncorv does not gate audio on it.\n\n--json prints an array of {id, name, hz, mode, "
              "bandwidth_hz, "
              "updated_ns} in\nthe same order, the fields the file holds: mode is the contract's "
              "spelling\n(NFM), and "
              "bandwidth_hz 0 means the mode's usual width. A record that has\nthem carries tone (as CHIRP "
              "spells it: "
              "100.0, D023N), note, tags, offset_hz\nand duplex as well.";
    c->Example =
        "  corv bookmarks                                      # the table\n  corv bookmarks --tag home    "
        "                       # only those filed under home\n  corv bookmarks add 146.94 --name \"Local "
        "repeater\"   # keep one\n  corv bookmarks move \"Local repeater\" 147.0          # same bookmark, "
        "new frequency\n  corv bookmarks remove \"Local repeater\"              # forget it\n  corv "
        "bookmarks import ~/memories.csv                # a CHIRP export, tagged memories\n  corv bookmarks "
        "--json | jq -r '.[] | \"\\(.hz) \\(.name)\"'";
    c->Args = NoArgs();
    auto tag = std::make_shared<std::string>();
    c->AddFlag(textFlag("tag", tag.get(),
                        "list only the bookmarks filed under this tag, spelled as add --tag gave it"));
    c->Run = [&app, tag](const Context&, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        // Opened for reading, so no lock is taken and a listing does not wait for a writer.
        auto open = openBookmarks(app, false);
        if (!open) {
            return open.error();
        }
        std::vector<Bookmark> list = open->store.List();
        // Asks whether the flag was given instead of testing its text, so a given tag always
        // filters. The match is exact, including case: --tag Home does not find a bookmark filed
        // under home.
        if (cmd.FlagChanged("tag")) {
            std::erase_if(list, [&](const Bookmark& b) {
                return std::find(b.Tags.begin(), b.Tags.end(), *tag) == b.Tags.end();
            });
        }
        // Filtering is already done, so both outputs show the same bookmarks in the same order.
        // With none left, JSON prints an empty array while the table adds a hint on how to keep
        // one.
        if (app.JSON) {
            nlohmann::ordered_json arr = nlohmann::ordered_json::array();
            for (const Bookmark& b : list) {
                arr.push_back(bookmarkJSON(b));
            }
            return app.printArray(arr);
        }
        return printBookmarkTable(app, list);
    };
    c->AddCommand(newBookmarksAddCommand(app));
    c->AddCommand(newBookmarksMoveCommand(app));
    c->AddCommand(newBookmarksRemoveCommand(app));
    // Import is attached like the other verbs although it is built in its own source file.
    c->AddCommand(newBookmarksImportCommand(app));
    return c;
}

} // namespace corvane::tools::cli
