#include "CorvaneClient/Plan/BookmarkError.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace corvane::app {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string modeWidth(v1::DemodMode mode, uint32_t hz) {
    return DemodMode::word(mode) + " " + std::to_string(hz) + " Hz";
}

// A change made again on the file another program wrote, which that file's contents refuse: the file
// was writable, the change no longer applies to it.
CorvaneError refusedByTheFile(const std::exception_ptr& error, CorvaneError otherwise,
                              const std::string& path) {
    try {
        std::rethrow_exception(error);
    } catch (const BookmarkError& e) {
        if (e.kind() == BookmarkError::Kind::noSuchBookmark) {
            return CorvaneError(
                "BOOKMARKS_CHANGED",
                "Another program removed that bookmark from bookmarks.json, so nothing was written: " +
                    e.description(),
                path);
        }
    } catch (...) {
    }
    return otherwise;
}

} // namespace

std::string AppSession::defaultBookmarkName(uint64_t hz) const {
    // fields().bands is the built-in plan, made once with the session.
    if (const auto hit = Plans::channel(hz, f_.bands); hit && hit->channel != nullptr) {
        return hit->channel->name;
    }
    return BookmarkNaming::frequencyWords(hz);
}

bool AppSession::changeBookmarks(const BookmarkChange& change, std::string saved) {
    if (!f_.bookmarks.loaded() && bookmarkReads_ > 0) {
        // Not the unreadable file's error: the read is only slow, and the edit is not kept for it.
        setNotice(std::string("bookmarks.json is still being read, so nothing was changed. Try again in a moment."));
        return false;
    }
    BookmarkStore next = f_.bookmarks;
    try {
        change(next);
    } catch (const std::exception&) {
        setLastError(bookmarkWriteError(std::current_exception()));
        return false;
    }
    // The edit shows at once; the file is written behind it, in order.
    BookmarkStore before = f_.bookmarks;
    store(Field::bookmarks, f_.bookmarks, std::move(next));
    spawn(saveBookmarks(std::move(before), change, std::move(saved)));
    return true;
}

Task<> AppSession::saveBookmarks(BookmarkStore before, BookmarkChange change, std::string savedLine) {
    const uint64_t mine = ++f_.bookmarkSaves;
    auto alive = alive_;
    struct Saved {
        BookmarkStore store;
        std::exception_ptr error;
        // The file read again and its contents refused the change: `store` is the file's list.
        bool refused = false;
    };
    auto write = offFileWrites([edited = f_.bookmarks, before = std::move(before), change, mine,
                                seen = bookmarkLanded_, file = bookmarkFile_](std::stop_token) mutable {
        const auto left = [&](const BookmarkStore& store) {
            const std::lock_guard lock(file->mu);
            file->save = mine;
            file->store = store;
        };
        try {
            if (!edited.changedSinceLoad()) {
                edited.save();
                left(edited);
                return Saved{std::move(edited), nullptr};
            }
        } catch (...) {
            return Saved{std::move(edited), std::current_exception()};
        }
        // Another program wrote the file since it was read: its version is read and the edit made
        // again on it, so that save is not lost. Read onto the list as it was before the edit: a file
        // that does not read leaves that list, not loaded, and the edit is refused; one that reads
        // but no longer takes the edit (its bookmark removed there) is shown as it was read. A save
        // whose outcome had not come back when this edit was made has since found the file's list or
        // left it, and that list is the one before this edit: an edit the file refused is not in it.
        if (const std::lock_guard lock(file->mu); file->store && file->save > seen) {
            before = *file->store;
        }
        try {
            before.load();
        } catch (...) {
            // Left not loaded: the change below is refused as unreadable.
        }
        try {
            change(before);
        } catch (...) {
            const bool refused = before.loaded();
            if (refused) {
                left(before);
            }
            return Saved{std::move(before), std::current_exception(), refused};
        }
        try {
            before.save();
        } catch (...) {
            return Saved{std::move(before), std::current_exception()};
        }
        left(before);
        return Saved{std::move(before), nullptr};
    });
    std::optional<Saved> saved;
    try {
        saved = co_await write;
    } catch (const std::exception&) {
        saved = Saved{f_.bookmarks, std::current_exception()};
    }
    if (!*alive) {
        co_return;
    }
    bookmarkLanded_ = std::max(bookmarkLanded_, mine);
    if (saved->error) {
        // A file that no longer reads: its last good list stays on show and no later edit is let
        // through. Only the first such turn's list is the one before any unsaved edit.
        if (!saved->store.loaded() && f_.bookmarks.loaded()) {
            store(Field::bookmarks, f_.bookmarks, std::move(saved->store));
        } else if (saved->refused) {
            // The file as this save read it, at once: the edit it refused is not kept on show, and a
            // later save that fails too leaves nothing of it there.
            store(Field::bookmarks, f_.bookmarks, std::move(saved->store));
        }
        CorvaneError shown = bookmarkWriteError(saved->error);
        setLastError(saved->refused ? refusedByTheFile(saved->error, std::move(shown), f_.bookmarks.path())
                                    : std::move(shown));
        co_return;
    }
    // A later edit is on its way to the file and brings the newer store.
    if (mine == f_.bookmarkSaves) {
        store(Field::bookmarks, f_.bookmarks, std::move(saved->store));
    }
    if (!savedLine.empty()) {
        log("bookmark", savedLine);
    }
}

Task<> AppSession::reloadBookmarks() {
    const uint64_t before = f_.bookmarkSaves;
    auto alive = alive_;
    ++bookmarkReads_;
    struct Read {
        std::optional<BookmarkStore> store;
        std::exception_ptr error;
    };
    auto read = offFileWrites([store = f_.bookmarks](std::stop_token) mutable -> Read {
        // The app's own save leaves the file as loaded: nothing to read.
        if (store.loaded() && !store.changedSinceLoad()) {
            return {};
        }
        try {
            store.load();
        } catch (...) {
            // Not loaded, with the last good list: it stays on show and every change is refused until
            // the file reads again.
            return {std::move(store), std::current_exception()};
        }
        return {std::move(store), nullptr};
    });
    Read got;
    try {
        got = co_await read;
    } catch (const std::exception&) {
        got.error = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    --bookmarkReads_;
    if (before != f_.bookmarkSaves) {
        co_return;
    }
    // A failed read leaves the list on show not loaded, and only when its copy is that list. The copy
    // was taken with any edit still on its way to the file; a save that landed since shows the last
    // good list (the file did not read) or the file's own (it refused the edit), and that edit must
    // not come back over them. Otherwise the list stays, and the next edit's save reads the file again.
    if (got.store &&
        (!got.error || (f_.bookmarks.loaded() && got.store->bookmarks() == f_.bookmarks.bookmarks()))) {
        store(Field::bookmarks, f_.bookmarks, std::move(*got.store));
    }
    if (got.error) {
        std::string why;
        try {
            std::rethrow_exception(got.error);
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        setLastError(CorvaneError("BOOKMARKS_UNREADABLE", "bookmarks.json could not be read: " + why,
                                  f_.bookmarks.path()));
    }
}

void AppSession::bookmarkCurrent() {
    const auto ch = channel();
    const auto hz = tunedHz();
    if (!ch || !hz) {
        return;
    }
    const std::string name = defaultBookmarkName(*hz);
    std::optional<Bookmark> added;
    const v1::DemodMode mode = ch->mode();
    const uint32_t width = ch->bandwidth_hz();
    const uint64_t at = *hz;
    // Only the first run, here and now, reports what it added: a save that makes the change again on
    // another program's write runs on the file thread after this frame is gone.
    std::optional<Bookmark>* report = &added;
    const auto add = [report, name, at, mode, width](BookmarkStore& s) mutable {
        const Bookmark made = s.add(name, at, mode, width);
        if (report != nullptr) {
            *std::exchange(report, nullptr) = made;
        }
    };
    // Logged once the file holds it: a save that finds the file unreadable adds nothing.
    if (!changeBookmarks(add, "added " + name + " at " + std::to_string(at) + " Hz")) {
        return;
    }
    setEditingBookmarkID(added->ID);
    const auto group = BookmarkGroup::at(at, f_.bookmarks);
    if (group && group->isMerged() && group->lead().ID != added->ID && !f_.inspectorShown) {
        toggleInspector();
    }
}

// These take a copy: a caller may hand a bookmark of the store, which the change replaces.
void AppSession::rename(const Bookmark& given, const std::string& to) {
    const Bookmark bookmark = given;
    const std::string name = trimmed(to);
    if (name.empty() || name == bookmark.Name) {
        return;
    }
    if (changeBookmarks([id = bookmark.ID, name](BookmarkStore& s) { s.renameBookmark(id, name); })) {
        log("bookmark", "renamed " + bookmark.Name + " -> " + name + " at " + std::to_string(bookmark.Hz) + " Hz");
    }
}

void AppSession::saveTunedBookmark() {
    const auto hz = tunedHz();
    const auto ch = channel();
    const auto group = hz ? BookmarkGroup::at(*hz, f_.bookmarks) : std::nullopt;
    if (!group || !ch) {
        return;
    }
    const Bookmark lead = group->lead();
    const v1::DemodMode mode = ch->mode();
    const uint32_t width = ch->bandwidth_hz();
    if (changeBookmarks([id = lead.ID, mode, width](BookmarkStore& s) { s.updateBookmark(id, std::nullopt, mode, width); })) {
        log("bookmark", lead.Name + " takes " + modeWidth(mode, width));
    }
}

void AppSession::replace(const Bookmark& given) {
    const Bookmark bookmark = given;
    const auto hz = tunedHz();
    const auto ch = channel();
    if (!hz || !ch) {
        return;
    }
    const v1::DemodMode mode = ch->mode();
    const uint32_t width = ch->bandwidth_hz();
    if (changeBookmarks([id = bookmark.ID, at = *hz, mode, width](BookmarkStore& s) { s.updateBookmark(id, at, mode, width); })) {
        log("bookmark", bookmark.Name + " moved " + std::to_string(bookmark.Hz) + " -> " + std::to_string(*hz) +
                            " Hz, " + modeWidth(mode, width));
    }
}

void AppSession::revertToTunedBookmark() {
    const auto hz = tunedHz();
    const auto ch = channel();
    const auto group = hz ? BookmarkGroup::at(*hz, f_.bookmarks) : std::nullopt;
    if (!group || !ch) {
        return;
    }
    const Bookmark& lead = group->lead();
    const auto mode = DemodMode::named(lead.Mode);
    if (!mode || *mode == v1::DEMOD_MODE_UNSPECIFIED) {
        return;
    }
    const uint32_t width = lead.BandwidthHz != 0 ? lead.BandwidthHz : DemodMode::defaultBandwidthHz(*mode);
    log("bookmark", lead.Name + " put back: " + modeWidth(*mode, width));
    spawn(apply(*mode, width, *ch));
}

void AppSession::renameTuned(const std::string& to) {
    const auto hz = tunedHz();
    const auto ch = channel();
    if (!hz || !ch) {
        return;
    }
    std::string name = trimmed(to);
    const auto group = BookmarkGroup::at(*hz, f_.bookmarks);
    if (name.empty()) {
        if (group) {
            return;
        }
        name = defaultBookmarkName(*hz);
    }
    if (group) {
        const Bookmark lead = group->lead();
        if (lead.Name == name) {
            return;
        }
        log("bookmark", "renamed " + lead.Name + " -> " + name + " at " + std::to_string(*hz) + " Hz");
        changeBookmarks([id = lead.ID, name](BookmarkStore& s) { s.renameBookmark(id, name); });
        return;
    }
    log("bookmark", "added " + name + " at " + std::to_string(*hz) + " Hz from the inspector");
    changeBookmarks([name, at = *hz, mode = ch->mode(), width = ch->bandwidth_hz()](BookmarkStore& s) {
        s.add(name, at, mode, width);
    });
}

void AppSession::editBookmark(const std::string& id, BookmarkTone tone) {
    editBookmarkText(id, tone.text, false);
}

void AppSession::editBookmark(const std::string& id, BookmarkNote note) {
    editBookmarkText(id, note.text, true);
}

void AppSession::editBookmarkText(const std::string& id, const std::string& given, bool note) {
    const auto found = f_.bookmarks.bookmarks().find(id);
    if (found == f_.bookmarks.bookmarks().end()) {
        return;
    }
    const Bookmark bookmark = found->second;
    const std::string text = trimmed(given);
    if (note) {
        if (text == bookmark.Note) {
            return;
        }
        if (changeBookmarks([id, text](BookmarkStore& s) { s.setNote(id, text); })) {
            log("bookmark", bookmark.Name + (text.empty() ? " note cleared" : " note set"));
        }
        return;
    }
    const auto hz = tunedHz();
    const auto group = hz ? BookmarkGroup::at(*hz, f_.bookmarks) : std::nullopt;
    const bool shown = group && std::any_of(group->entries().begin(), group->entries().end(),
                                            [&](const Bookmark& b) { return b.ID == id; });
    const auto clearShownToneError = [&] {
        if (shown) {
            clearToneError();
        }
    };
    if (text == bookmark.Tone) {
        clearShownToneError();
        return;
    }
    // An invalid tone is the store's refusal before anything is written: shown beside the field.
    try {
        BookmarkStore probe = f_.bookmarks;
        probe.setTone(id, text);
    } catch (const BookmarkError& e) {
        if (e.kind() == BookmarkError::Kind::invalidTone) {
            if (shown) {
                store(Field::toneError, f_.toneError, std::optional(e.description()));
                store(Field::toneErrorID, f_.toneErrorID, std::optional(id));
                store(Field::toneErrorHz, f_.toneErrorHz, std::optional(bookmark.Hz));
            }
            log("bookmark", "tone \"" + text + "\" refused for " + bookmark.Name + ": " + e.description());
            return;
        }
    } catch (const std::exception&) {
    }
    if (changeBookmarks([id, text](BookmarkStore& s) { s.setTone(id, text); })) {
        clearShownToneError();
        log("bookmark", bookmark.Name + (text.empty() ? " tone cleared" : " tone " + text));
    }
}

void AppSession::clearToneError() {
    store(Field::toneError, f_.toneError, std::optional<std::string>());
    store(Field::toneErrorID, f_.toneErrorID, std::optional<std::string>());
    store(Field::toneErrorHz, f_.toneErrorHz, std::optional<uint64_t>());
}

void AppSession::remove(const Bookmark& given) {
    const Bookmark bookmark = given;
    if (changeBookmarks([id = bookmark.ID](BookmarkStore& s) { s.remove(id); })) {
        log("bookmark", "removed " + bookmark.Name + " at " + std::to_string(bookmark.Hz) + " Hz");
    }
}

} // namespace corvane::app
