/*
 * Fills an open session with the state the log views read, writing straight into its feeds and
 * fields. Call tuned first: it opens the session and ties the log to chan_1, the id the squelch
 * messages carry. opens, closes and heard only fold messages into the log and signal nothing, so a
 * test calls logsChanged after them; tuned, jobs, keep and bookmarks settle by themselves. Times
 * are seconds of capture cap_1, so transmissions and kept parts given the same seconds fall on the
 * same samples.
 */
#pragma once

// The transmission log's tests' session: the live channel at 446.0625 MHz NFM, its transmission log
// filled by telemetry messages, record jobs in the mirror and kept parts of a recording.

#include "Radio/Inspector/LogRowsView.hpp"
#include "Radio/Inspector/RecordSwitch.hpp"
#include "Radio/Inspector/TransmissionLogView.hpp"
#include "TransportFixture.hpp"

#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <QLabel>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

struct LogFixture : TransportFixture {
    static constexpr uint64_t hz = 446'062'500;
    static constexpr uint64_t rate = 2'400'000;
    // The capture's sample 0, an hour before the session's wall clock.
    static constexpr int64_t zeroNs = (1'780'000'000LL - 3600) * 1'000'000'000LL;

    // Tuned and live, the capture anchored on the wall clock unless told not to.
    OpenSession& tuned(bool anchored = true) {
        OpenSession& s = open();
        live(s, channel(), sink());
        if (anchored) {
            // A copy of the mirror is changed and then put back through store under Field::state,
            // one of the fields the views watch.
            MirrorState m = s.fields().state;
            v1::Capture c = capture();
            c.mutable_anchor()->set_capture_id("cap_1");
            // Sample 0 falls at 1,779,996,400 s, so at this rate a message made by at(90) belongs
            // to 1,779,996,490 s.
            c.mutable_anchor()->set_host_time_ns(zeroNs);
            c.mutable_anchor()->set_sample_rate(rate);
            m.captures = {};
            m.captures.push_back(c);
            s.store(Field::state, s.f_.state, m);
        }
        // The frequency and mode are those that job and bookmarks use, so jobs and bookmarks made
        // here belong to the tuned channel.
        s.f_.telemetry->logs.tune({hz, v1::NFM}, "chan_1");
        logsChanged(s);
        return s;
    }

    static v1::TelemetryMsg at(double seconds) {
        v1::TelemetryMsg m;
        m.mutable_time()->set_capture_id("cap_1");
        // 2.5 s becomes sample 6,000,000; a fraction of a sample is cut off. The seconds must not
        // be negative, as the index is unsigned.
        m.mutable_time()->set_sample_index(static_cast<uint64_t>(seconds * rate));
        return m;
    }
    void fold(OpenSession& s, const v1::TelemetryMsg& m) { s.f_.telemetry->logs.fold(m, rate); }
    void opens(OpenSession& s, double seconds, std::optional<double> toneHz = std::nullopt) {
        auto m = at(seconds);
        m.mutable_squelch()->set_channel_id("chan_1");
        m.mutable_squelch()->set_open(true);
        fold(s, m);
        if (toneHz) {
            // The tone comes in a message of its own, 0.1 s or about 240,000 samples after the
            // opening. A transmission with a tone has to last longer than that for its messages to
            // stay in time order.
            auto t = at(seconds + 0.1);
            auto* a = t.mutable_sub_audible();
            a->set_channel_id("chan_1");
            a->set_kind(v1::SUB_AUDIBLE_CTCSS);
            a->set_standard_tone_hz(*toneHz);
            a->set_tone_hz(*toneHz);
            fold(s, t);
        }
    }
    // The time given is that of the closing; the length travels separately as a sample count and
    // is not checked against the opening.
    void closes(OpenSession& s, double seconds, double length, double snr = 25) {
        auto m = at(seconds);
        auto* q = m.mutable_squelch();
        q->set_channel_id("chan_1");
        q->set_open(false);
        q->set_duration_samples(static_cast<uint64_t>(length * rate));
        q->set_peak_snr_db(snr);
        fold(s, m);
    }
    // A finished transmission from `start` for `length` seconds.
    void heard(OpenSession& s, double start, double length, double snr = 25,
               std::optional<double> toneHz = std::nullopt) {
        opens(s, start, toneHz);
        // heard(s, 10, 4) opens at sample 24,000,000 and closes at 33,600,000 with a duration of
        // 9,600,000.
        closes(s, start + length, length, snr);
    }
    void logsChanged(OpenSession& s) {
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::logsChanged);
        settle();
    }

    // The id is the same unless one is passed, so a list of several jobs needs an id for each.
    static v1::Job job(v1::JobState state, const std::string& detail = {}, const std::string& id = "job_7") {
        v1::Job j;
        j.set_job_id(id);
        j.set_state(state);
        j.set_status_detail(detail);
        j.set_created_at_ns(zeroNs);
        j.mutable_record()->set_frequency_hz(hz);
        j.mutable_record()->set_mode(v1::NFM);
        return j;
    }
    void jobs(OpenSession& s, const std::vector<v1::Job>& list) {
        MirrorState m = s.fields().state;
        // Starts from an empty list, so the jobs given replace the earlier ones and an empty
        // argument clears them.
        m.jobs = SharedList<v1::Job>();
        for (const auto& j : list) {
            m.jobs.push_back(j);
        }
        s.store(Field::state, s.f_.state, m);
        settle();
    }
    // Recording job_a of the tuned channel, one part a span of capture seconds.
    void keep(OpenSession& s, const std::vector<std::pair<double, double>>& spans) {
        s.store(Field::recordings, s.f_.recordings, std::vector<RecordingSummary>{recording("job_a", hz)});
        std::vector<RecordingPart> parts;
        // Parts are numbered from 1. A span of {10, 14} becomes part 1 in part-1.wav, from sample
        // 24,000,000 to 33,600,000, the same bounds as heard(s, 10, 4).
        for (size_t i = 0; i < spans.size(); ++i) {
            RecordingPart p;
            p.part = int64_t(i) + 1;
            p.file = "part-" + std::to_string(i + 1) + ".wav";
            p.captureID = "cap_1";
            p.startSample = static_cast<uint64_t>(spans[i].first * rate);
            p.endSample = static_cast<uint64_t>(spans[i].second * rate);
            // Both ends are unsigned, so a span must not end before it starts; the difference
            // would wrap to a huge count.
            p.samples = p.endSample - p.startSample;
            parts.push_back(p);
        }
        RecordingManifest m = manifestOf("job_a", parts);
        m.uri = "corv://recordings/job_a";
        m.frequencyHz = hz;
        m.mode = v1::NFM;
        // The key is the id of the summary stored above, which ties the two together. The whole
        // map is replaced, so a second keep drops the parts of the first.
        s.store(Field::manifests, s.f_.manifests, std::map<std::string, RecordingManifest>{{"job_a", m}});
        settle();
    }

    QTemporaryDir dir;
    // The store with these (name, tone) bookmarks on the tuned frequency, oldest first.
    void bookmarks(OpenSession& s, const std::vector<std::pair<std::string, std::string>>& named) {
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        for (const auto& [name, tone] : named) {
            const Bookmark b = store.add(name, hz, v1::NFM, 12'500);
            // An empty string stands for a bookmark without a tone.
            if (!tone.empty()) {
                store.setTone(b.ID, tone);
            }
        }
        s.store(Field::bookmarks, s.f_.bookmarks, store);
        settle();
    }

    // Searches all descendants of root and gives null when none matches.
    template <class W = QWidget> static W* named(QWidget& root, const QString& name) {
        return root.findChild<W*>(name);
    }
};

} // namespace corvane::app::testing
