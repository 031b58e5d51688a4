#pragma once

// The sidebar tests' session: live on a radio reaching 24 MHz to 1.766 GHz, the capture at 446 MHz
// with the window's channel at 446.0625 MHz, and bookmarks in a file of the test's own.

#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/SidebarView.hpp"
#include "TransportFixture.hpp"

#include <QTemporaryDir>

namespace corvane::app::testing {

struct SidebarFixture : TransportFixture {
    QTemporaryDir dir;

    // The store with these bookmarks, as the session would have read it.
    void bookmarks(OpenSession& s, const std::vector<std::tuple<std::string, uint64_t>>& named) {
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        for (const auto& [name, hz] : named) {
            store.add(name, hz, v1::NFM, 12'500);
        }
        s.store(Field::bookmarks, s.f_.bookmarks, store);
        settle();
    }
    // A sweep of the 2 m band as the session holds it; one that ended opens its band.
    void sweep(OpenSession& s, SweepOutcome outcome, bool running) {
        SweepState state;
        state.jobID = "job_sweep";
        state.row = *Bands::resolve("2m", Bands::builtIn());
        state.outcome = std::move(outcome);
        state.restored = !running;
        s.store(Field::sweep, s.f_.sweep, std::optional(state));
        if (!running) {
            s.setExpandedBandID(state.row.id());
        }
    }
    // The radio reaching only 400 to 470 MHz, so most of the plan folds away as out of range.
    static void narrowRadio(OpenSession& s) {
        MirrorState m = s.fields().state;
        std::vector<v1::DeviceDescriptor> devices(m.devices.begin(), m.devices.end());
        devices[0].mutable_tuning_ranges(0)->set_min_hz(400'000'000);
        devices[0].mutable_tuning_ranges(0)->set_max_hz(470'000'000);
        m.devices = {};
        for (const auto& d : devices) {
            m.devices.push_back(d);
        }
        s.store(Field::state, s.f_.state, m);
    }
    static SweepHit hit(uint64_t hz, std::optional<std::string> name, double snr) {
        SweepHit h;
        h.hz = hz;
        h.snrDb = snr;
        h.looks = 3;
        h.looksPossible = 4;
        h.name = std::move(name);
        if (h.name) {
            h.channelHz = hz;
        }
        return h;
    }
    // The sidebar at a full window's height, shown and active.
    std::unique_ptr<SidebarView> view(OpenSession& s) {
        auto v = std::make_unique<SidebarView>(s);
        v->resize(236, 700);
        activate(*v);
        return v;
    }
    static SidebarRow* row(SidebarView& v, const std::string& id) { return v.list()->row(id); }
    // The device with real ranges, so nothing folds; the built-in plan's rows.
    OpenSession& openSidebar() {
        OpenSession& s = open();
        s.f_.bands = Bands::builtIn();
        s.f_.sidebarRows = Bands::sidebar(Bands::builtIn());
        return s;
    }
};

} // namespace corvane::app::testing
