#pragma once

// The identity block's tests' session: the transport's live session (the channel at 446.0625 MHz NFM
// in the 70 cm band) with bookmarks in a file of the test's own, and another terminal's changes.

#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "FakeFeedStreams.hpp"
#include "Radio/Inspector/IdentityBlock.hpp"
#include "TransportFixture.hpp"

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace corvane::app::testing {

struct IdentityFixture : TransportFixture {
    static constexpr uint64_t tunedHz = 446'062'500;
    QTemporaryDir dir;
    uint64_t seq = 0;

    struct Mark {
        Mark(std::string n, uint64_t at = tunedHz, std::string t = {}, std::string text = {},
             std::vector<std::string> tagged = {})
            : name(std::move(n)), hz(at), tone(std::move(t)), note(std::move(text)), tags(std::move(tagged)) {
        }
        std::string name;
        uint64_t hz;
        std::string tone;
        std::string note;
        std::vector<std::string> tags;
    };

    // The store with these bookmarks, as the session would have read it; their ids in order.
    std::vector<std::string> bookmarks(OpenSession& s, const std::vector<Mark>& marks) {
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        std::vector<std::string> ids;
        for (const auto& m : marks) {
            const Bookmark b = store.add(m.name, m.hz, v1::NFM, 12'500);
            if (!m.tone.empty()) {
                store.setTone(b.ID, m.tone);
            }
            if (!m.note.empty()) {
                store.setNote(b.ID, m.note);
            }
            if (!m.tags.empty()) {
                store.addTags(b.ID, m.tags);
            }
            ids.push_back(b.ID);
        }
        s.store(Field::bookmarks, s.f_.bookmarks, store);
        settle();
        return ids;
    }

    // Another terminal changed the held channel: the mirror's event, attributed to it.
    void changedByTerminal(OpenSession& s, const v1::Channel& ch) {
        if (!s.f_.daemon) {
            s.store(Field::daemon, s.f_.daemon, unreachedConnection());
        }
        v1::ClientInfo terminal;
        terminal.set_client_id("cli_1");
        terminal.set_kind("cli");
        terminal.set_label("corv");
        v1::Event e;
        MirrorState m = s.fields().state;
        e.set_seq(m.seq + 1);
        *e.mutable_channel() = ch;
        *e.mutable_caused_by() = terminal;
        m.apply(e);
        s.store(Field::state, s.f_.state, m);
        settle();
    }

    // The held channel is outside its capture and has stayed there.
    void outside(OpenSession& s) {
        v1::Channel ch = channel();
        ch.set_state(v1::OUT_OF_CAPTURE);
        mirrorChannel(s, ch);
        s.store(Field::outOfCaptureHeld, s.f_.outOfCaptureHeld, std::optional<std::string>("chan_1"));
        settle();
    }

    std::vector<std::string> lines(const char* category) const { return h.log->linesOf(category); }
};

} // namespace corvane::app::testing
