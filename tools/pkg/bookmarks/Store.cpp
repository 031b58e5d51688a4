/*
 * Holds the bookmarks of one file in a map by id: Open fills it, Keep, Remove and Move change it,
 * and Save encodes all of it and replaces the file. Name and frequency together identify a
 * bookmark for the user, so Keep merges into such a match and Move refuses to create a second one.
 * Remove and Move find their target through resolve and save at once, whereas Keep leaves the save
 * to its caller.
 */
#include "pkg/bookmarks/Store.hpp"

#include "pkg/bookmarkfile/Entry.hpp"
#include "pkg/bookmarkfile/FileText.hpp"
#include "pkg/bookmarks/Tone.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/corvane/base/Ulid.hpp"
#include "pkg/labels/JsonFile.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <chrono>

namespace corvane::tools::bookmarks {

namespace {

using nlohmann::json;

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += sep;
        }
        out += p;
    }
    return out;
}

bool listOrder(const Bookmark& a, const Bookmark& b) {
    if (a.Hz != b.Hz) {
        return a.Hz < b.Hz;
    }
    return a.Name < b.Name;
}

std::string lowered(std::string_view s) {
    return LowerASCII(s);
}

} // namespace

std::vector<std::string> ModeNames() {
    std::vector<std::string> names;
    for (auto m : {v1::NFM, v1::AM, v1::WFM, v1::USB, v1::LSB, v1::CW}) {
        names.push_back(v1::DemodMode_Name(m));
    }
    return names;
}

Result<Store> Store::Open(const std::string& path) {
    Store s;
    s.path_ = path;
    auto data = labels::readFileIfExists(path);
    if (!data) {
        return data.error();
    }
    // The outer result carries a read error, the inner optional a missing file; path_ is already
    // set, so a later Save knows where to write.
    if (!data->has_value()) {
        return s;
    }
    try {
        s.byID_ = decodeFile(**data, Strictness::lenient);
    } catch (const FileFormatError& e) {
        return Error::text(e.what());
    }
    return s;
}

std::vector<Bookmark> Store::List() const {
    std::vector<Bookmark> out;
    out.reserve(byID_.size());
    for (const auto& [id, b] : byID_) {
        out.push_back(b);
    }
    std::sort(out.begin(), out.end(), listOrder);
    return out;
}

Result<Kept> Store::Keep(Bookmark b) {
    // Text the file cannot hold as it is (invalid UTF-8, as an old CHIRP export has) is kept as the
    // file will hold it, so the bookmark returned is the one a reopen reads.
    b.Name = fileText(trimWhiteSpace(b.Name));
    b.Note = fileText(b.Note);
    b.Duplex = fileText(b.Duplex);
    for (std::string& tag : b.Tags) {
        tag = fileText(tag);
    }
    // Tested after trimming, so a name of blanks alone is refused. Every check comes before the
    // map is touched, and a refusal leaves the store as it was.
    if (b.Name.empty()) {
        return Error::text("a bookmark needs a name: what you would look for in the list");
    }
    if (auto mode = ParseMode(b.Mode); !mode || *mode == v1::DEMOD_MODE_UNSPECIFIED) {
        return Error::text("a bookmark needs a mode: one of " + joined(ModeNames(), ", "));
    }
    if (!b.Tone.empty()) {
        if (auto tone = ParseTone(b.Tone); !tone) {
            return tone.error();
        }
    }
    // These values are for a new bookmark; a match below puts back the old id and Extra. Whatever
    // Extra the caller passed is dropped.
    b.ID = NewID("bm_");
    b.UpdatedNs = now();
    b.Extra.clear();
    bool replaced = false;
    for (const auto& [id, old] : byID_) {
        if (old.Hz != b.Hz || old.Name != b.Name) {
            continue;
        }
        replaced = true;
        // Keeping the old id makes the assignment at the end overwrite the entry instead of adding
        // a second.
        b.ID = old.ID;
        b.Extra = old.Extra;
        // An empty or zero field means "not given" here and takes the old value, so Keep cannot
        // clear a tone, note, offset or duplex. Mode and bandwidth come from the new bookmark as
        // they are.
        if (b.Tone.empty()) {
            b.Tone = old.Tone;
        }
        if (b.Note.empty()) {
            b.Note = old.Note;
        }
        if (b.OffsetHz == 0) {
            b.OffsetHz = old.OffsetHz;
        }
        if (b.Duplex.empty()) {
            b.Duplex = old.Duplex;
        }
        // Tags are merged, not replaced: old "net" with new "rpt" and "net" gives "net", "rpt"
        // once tagSet has dropped the repeat.
        std::vector<std::string> tags = old.Tags;
        tags.insert(tags.end(), b.Tags.begin(), b.Tags.end());
        b.Tags = std::move(tags);
        break;
    }
    b.Tags = tagSet(b.Tags);
    byID_[b.ID] = b;
    return Kept{replaced, std::move(b)};
}

Result<std::string> Store::resolve(std::string_view idOrName, const char* verb) const {
    const std::string text(trimWhiteSpace(idOrName));
    // An id is tried first, so it wins over a bookmark that has the same text as its name.
    if (byID_.count(text) != 0) {
        return text;
    }
    std::vector<Bookmark> exact, folded;
    const std::string key = lowered(text);
    for (const auto& b : List()) {
        if (b.Name == text) {
            exact.push_back(b);
        } else if (lowered(b.Name) == key) {
            folded.push_back(b);
        }
    }
    // Names that differ only in ASCII case count only when none matches exactly: with "Net" and
    // "NET" kept, "Net" finds one, but "net" matches both and is refused.
    const auto& matches = exact.empty() ? folded : exact;
    if (matches.size() == 1) {
        return matches.front().ID;
    }
    if (matches.empty()) {
        return Error::text("no bookmark called " + Quote(idOrName) + "; corv bookmarks lists them");
    }
    std::vector<std::string> named;
    for (const auto& b : matches) {
        named.push_back(b.ID + " (" + units::FormatFrequency(b.Hz) + ")");
    }
    // The message gives ids with frequencies because an id is the one text that picks out a single
    // bookmark among equal names.
    return Error::text(Quote(idOrName) + " names " + std::to_string(matches.size()) + " bookmarks; " + verb +
                       " one by id: " + joined(named, ", "));
}

std::pair<Bookmark, MaybeError> Store::Remove(std::string_view idOrName) {
    auto id = resolve(idOrName, "remove");
    if (!id) {
        return {Bookmark{}, id.error()};
    }
    const auto it = byID_.find(*id);
    // Moved out before the erase destroys the entry, so the caller can still report what was
    // removed.
    Bookmark removed = std::move(it->second);
    byID_.erase(it);
    return {std::move(removed), Save().maybeError()};
}

std::pair<Bookmark, MaybeError> Store::Move(std::string_view idOrName, uint64_t hz) {
    auto id = resolve(idOrName, "move");
    if (!id) {
        return {Bookmark{}, id.error()};
    }
    Bookmark& b = byID_.at(*id);
    for (const auto& [otherID, other] : byID_) {
        // The bookmark itself is skipped, so a move to its present frequency succeeds and only
        // renews UpdatedNs.
        if (otherID != b.ID && other.Name == b.Name && other.Hz == hz) {
            return {Bookmark{},
                    Error::text(Quote(b.Name) + " is already kept at " + units::FormatFrequency(hz) + " (" +
                                otherID + "); remove one of them first")};
        }
    }
    b.Hz = hz;
    b.UpdatedNs = now();
    return {b, Save().maybeError()};
}

Status Store::Save() const {
    return labels::writeFileAtomic(path_, ".bookmarks-", encodeFile(byID_));
}

int64_t Store::now() const {
    // An empty std::function throws when called, hence the test; setting Now gives callers a fixed
    // clock.
    if (Now) {
        return Now();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace corvane::tools::bookmarks
