// What the library tells a screen reader after each thing a person does in it: the words, where they
// are heard, the states its lists report, and how little reaches the bus while it idles.
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Library/IdentifiedList.hpp"
#include "Library/LibraryInspector.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/ListElements.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "Library/RecordingsPageHeader.hpp"
#include "Library/SpeechActions.hpp"
#include "Library/SpeechDialogs.hpp"
#include "Library/TickLabel.hpp"
#include "LibraryFixture.hpp"
#include "Theme/ElidedLabel.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::FixturePart;
using testing::fixtureRecording;

// Focus events, with the child they name, as the bridge gets them: the audit's capture leaves them out.
struct FocusHeard {
    QPointer<QObject> object;
    int child = -1;
};
std::vector<FocusHeard>& focusHeard() {
    static std::vector<FocusHeard> heard;
    return heard;
}
void hearFocus(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) {
        focusHeard().push_back({event->object(), event->child()});
    }
}
// Every event of every object, named or not: what the bridge would send.
std::vector<std::pair<QPointer<QObject>, QAccessible::Event>>& allHeard() {
    static std::vector<std::pair<QPointer<QObject>, QAccessible::Event>> heard;
    return heard;
}
void hearAll(QAccessibleEvent* event) {
    allHeard().emplace_back(event->object(), event->type());
}

struct LibraryToldTest : ::testing::Test, testing::LibraryFixture {
    tools::testing::TuneFake fake;

    void SetUp() override { PageView::scrollMilliseconds() = 0; }
    // 446.1625 MHz with a recording of three parts today; 145.5 MHz with one today and one 40 days ago.
    void showOver(const char* channel, const char* part = nullptr) {
        s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        const auto t = now() - 2h;
        add({fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}, {40, 5}}),
             fixtureRecording("job_b", 145'500'000, t - 1h, {{0, 12}}),
             fixtureRecording("job_c", 145'500'000, t - 24h * 40, {{0, 6}, {10, 6}})});
        s->setSelectedRecordingChannel(channel);
        if (part != nullptr) {
            s->setSelectedPartURI(std::string(part));
        }
        show();
        body->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(body.get()));
    }
    // What the library's line told while `heard` listened, each as it showed.
    static std::vector<std::string> toldBy(const testing::HeardEvents& heard) {
        return heard.told(QStringLiteral("library.told"));
    }
    QObject* pageItem(const QString& id) const {
        const int row = body->page()->model().indexOf(id);
        return row < 0 ? nullptr : body->page()->list()->elements().element(row);
    }
    // The widget Tab goes to from w.
    static QWidget* nextTabStop(QWidget* w) {
        for (QWidget* next = w != nullptr ? w->nextInFocusChain() : nullptr; next != nullptr && next != w;
             next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) {
                return next;
            }
        }
        return nullptr;
    }
    QObject* channelItem(int row) const { return body->sidebar()->list()->elements().element(row); }
    QString earlierDayID() const {
        return QStringLiteral("library.day.") +
               QString::fromStdString(ViewIdentifier::slug(body->page()->model().days().back().title));
    }
    // The window's playback listed by the daemon, that many frames of 480 000 in.
    void listPlayback(uint64_t position) {
        MirrorState m = s->fields().state;
        v1::Playback p;
        p.set_playback_id(*s->fields().partPlayback.playbackID);
        p.set_sample_rate(48'000);
        p.set_samples(480'000);
        p.set_position(position);
        m.playbacks = {};
        m.playbacks.push_back(p);
        s->store(Field::state, s->f_.state, m);
        s->followPlayback();
        settle();
    }
    void playPart(const char* uri) {
        const std::optional<std::string> before = s->fields().partPlayback.playbackID;
        (void)s->clickRow(uri);
        ASSERT_TRUE(h.runQueuedUntil([&] {
            return s->fields().partPlayback.playbackID.has_value() &&
                   s->fields().partPlayback.playbackID != before;
        }));
        listPlayback(0);
    }
    // Ended by the event the daemon sends, at its last position, by the daemon ("daemon") or the
    // client that stopped it; with none (nullptr), gone from the listing as a snapshot leaves it.
    void endPlayback(const char* by = nullptr, uint64_t position = 0) {
        MirrorState m = s->fields().state;
        if (by == nullptr) {
            m.playbacks = {};
        } else {
            v1::Event e;
            e.set_seq(m.seq + 1);
            e.mutable_caused_by()->set_kind(by);
            e.mutable_caused_by()->set_client_id(by == std::string("daemon") ? "daemon" : "cli_1");
            v1::Playback& p = *e.mutable_playback();
            p.set_playback_id(*s->fields().partPlayback.playbackID);
            p.set_sample_rate(48'000);
            p.set_samples(480'000);
            p.set_position(position);
            ASSERT_TRUE(m.apply(e));
        }
        s->store(Field::state, s->f_.state, m);
        s->followPlayback();
        ASSERT_TRUE(h.runQueuedUntil([&] { return !s->fields().partPlayback.playingURI; }));
        settle();
    }
    // What the bar shows now, after its first words, in one go as the player says it.
    std::string playerShows(const QString& first) const {
        return QString(first + body->player()->title()->text() + QStringLiteral(", ") +
                       body->player()->time()->text())
            .replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "))
            .toStdString();
    }
    std::string toldByPlayer() const {
        auto* told = body->player()->findChild<QWidget*>(QStringLiteral("player.told"));
        return told != nullptr ? testing::readingOf(told).name.toStdString() : std::string();
    }
    void readyToTranscribe() {
        v1::DecoderManifest d;
        d.set_name("speech");
        d.set_credential_provider("openai");
        s->f_.speechDecoder = d;
    }
    void jobs(const std::vector<v1::Job>& list) {
        MirrorState m = s->fields().state;
        m.jobs = SharedList<v1::Job>(list.begin(), list.end());
        s->store(Field::state, s->f_.state, m);
        s->followRecordJobs();
        settle();
    }
    static v1::Job transcription(const char* id, v1::JobState state) {
        v1::Job job;
        job.set_job_id(id);
        job.set_state(state);
        job.mutable_decode()->set_source_uri("corv://recordings/job_a");
        if (state == v1::FAILED) {
            job.mutable_error()->set_message("the provider refused the key");
        }
        return job;
    }
};

// Each operation a person starts in the library, and where its outcome is told: the library's own
// line for what no notice says, the session's notice (spoken by the window wherever the person is)
// for a failure, never both.
TEST_F(LibraryToldTest, EachOperationsOutcomeIsToldOnceInTheWordsTheScreenShows) {
    showOver("446162500", "corv://recordings/job_a/2");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvane-told-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    s->setSpeechLines({{"job_a", {testing::speechLine("job_a", 1, 1, "hello there")}}});
    const auto selectPart = [&] {
        s->setSelectedRecordingChannel("446162500");
        s->setSelectedPartURI("corv://recordings/job_a/2");
        settle();
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<QString()> told; // empty: nothing told on the library's line
        std::string notice;            // the start of the notice it leaves; empty: the notice untouched
        // The notice the case before left stays up, as when the same thing fails twice in a row.
        bool noticeKept = false;
        // When the outcome is in, for a case whose notice is already up; none: once a line or a notice shows.
        std::function<bool()> ended = {};
    };
    const auto logged = [&](const char* category, const std::string& part) {
        const auto lines = h.log->linesOf(category);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    long refusedBefore = 0;
    QString question;
    const auto deleteByAlert = [&] {
        QTest::mouseClick(named<QPushButton>("library.inspector.delete"), Qt::LeftButton);
        QMessageBox* alert = body->inspector()->deleteAlert();
        ASSERT_NE(alert, nullptr);
        question = alert->text();
        QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("library.alert.delete")),
                          Qt::LeftButton);
        ASSERT_TRUE(
            h.runQueuedUntil([&] { return fake.count("DeleteResource corv://recordings/job_a") > 0; }));
    };
    const auto exportTo = [&](const std::filesystem::path& path) {
        panel->answer = path.string();
        SpeechActions::exportWith(*panel, body.get(), *s, "job_a", SpeechExportFormat::text);
    };
    const std::vector<Case> cases = {
        {"a channel chosen says the page's header",
         [&] {
             const QModelIndex row = body->sidebar()->list()->model()->index(1, 0);
             ASSERT_TRUE(testing::act(channelItem(row.row()), QAccessibleActionInterface::pressAction()));
         },
         [&] {
             return body->page()->header()->title()->text() + QStringLiteral(", ") +
                    QString(body->page()->header()->subtitle()->text())
                        .replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "));
         },
         ""},
        {"an earlier day opened says its words",
         [&] {
             ASSERT_TRUE(testing::act(pageItem(earlierDayID()), QAccessibleActionInterface::pressAction()));
         },
         [&] {
             const DayRows& day = body->page()->model().days().back();
             return QString::fromStdString(day.title + " opened, " + day.earlierWords)
                 .replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "));
         },
         ""},
        {"and closed again",
         [&] {
             ASSERT_TRUE(testing::act(pageItem(earlierDayID()), QAccessibleActionInterface::pressAction()));
         },
         [&] {
             return QString::fromStdString(body->page()->model().days().back().title) +
                    QStringLiteral(" closed");
         },
         ""},
        {"an export written says where", [&] { exportTo(dir / "words.txt"); },
         [] { return QStringLiteral("Words exported to words.txt"); }, ""},
        {"an export that cannot be written is the notice's",
         [&] { exportTo(dir / "missing" / "words.txt"); },
         {},
         "Could not export the words: "},
        // The file queue answers in order: the second export's outcome comes after the first's.
        {"the same export failing again is the notice's still",
         [&] {
             exportTo(dir / "missing" / "words.txt");
             exportTo(dir / "again.txt");
         },
         [] { return QStringLiteral("Words exported to again.txt"); }, "Could not export the words: ", true,
         [&] { return logged("speech", (dir / "again.txt").string()) > 0; }},
        {"a file that cannot be shown is the notice's",
         [&] {
             selectPart();
             const std::filesystem::path file = dir / "job_a" / "part-2.wav";
             std::filesystem::create_directories(file.parent_path());
             std::ofstream(file) << "RIFF";
             fake.onResolve = [file](const std::string&) { return std::optional(file.string()); };
             h.desktop->revealFails = "no file manager";
             h.desktop->openFails = "xdg-open could not be run";
             ASSERT_TRUE(
                 testing::act(named("library.inspector.finder"), QAccessibleActionInterface::pressAction()));
         },
         {},
         "Could not show the file: xdg-open could not be run"},
        {"a delete the daemon refuses is the notice's",
         [&] {
             selectPart();
             fake.onDelete = [](grpc::ServerContext*, const std::string&) {
                 return std::optional(
                     grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "the store is read-only"));
             };
             deleteByAlert();
         },
         {},
         "Could not delete the recording: "},
        {"the same delete refused again is the notice's still",
         [&] {
             refusedBefore = logged("record", " not deleted: ");
             deleteByAlert();
         },
         {},
         "Could not delete the recording: ",
         true,
         [&] { return logged("record", " not deleted: ") > refusedBefore; }},
        {"a delete done says the question's words done",
         [&] {
             fake.onDelete = [](grpc::ServerContext*, const std::string&) {
                 return std::optional(grpc::Status::OK);
             };
             deleteByAlert();
         },
         [&] { return QStringLiteral("Deleted ") + question.mid(7).chopped(1); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.noticeKept) {
            s->setNotice(std::nullopt);
        }
        settle();
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        c.act();
        EXPECT_TRUE(h.runQueuedUntil(
            [&] { return c.ended ? c.ended() : !toldBy(heard).empty() || s->fields().notice.has_value(); }));
        settle();
        if (c.told) {
            EXPECT_EQ(toldBy(heard), std::vector{c.told().toStdString()});
        } else {
            EXPECT_EQ(toldBy(heard), std::vector<std::string>{});
        }
        if (c.notice.empty()) {
            EXPECT_FALSE(s->fields().notice) << *s->fields().notice;
        } else {
            ASSERT_TRUE(s->fields().notice);
            EXPECT_TRUE(s->fields().notice->starts_with(c.notice)) << *s->fields().notice;
        }
    }
    std::filesystem::remove_all(dir);
    s->stop();
}

// A transcription asked for in the library: its start and its end are told in the question's words;
// a failure later is the notice's.
TEST_F(LibraryToldTest, ATranscriptionsStartAndEndAreToldAndItsFailureIsTheNotices) {
    showOver("446162500", "corv://recordings/job_a/1");
    readyToTranscribe();
    const struct {
        const char* what;
        v1::JobState ends;
        const char* told; // after the question's subject; none: nothing
        const char* notice;
    } cases[] = {
        {"done", v1::COMPLETED, "Transcribed ", ""},
        {"failed", v1::FAILED, nullptr, "Could not transcribe: the provider refused the key"},
    };
    // The question asked, as the page's menu asks it; its Transcribe button, or none.
    const auto askTranscribe = [&]() -> QPushButton* {
        TranscribeAsk ask{"job_a", "", "Transcribe 3 parts (0.4 min of squelch-open audio) with whisper-1?"};
        s->store(Field::transcribeAsk, s->f_.transcribeAsk, std::optional(ask));
        settle();
        QMessageBox* q = body->dialogs()->question();
        return q ? q->findChild<QPushButton*>(QStringLiteral("library.question.transcribe")) : nullptr;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jobs({});
        s->setNotice(std::nullopt);
        const std::string id = "tr_" + std::to_string(++n);
        fake.onStartJob = [id](grpc::ServerContext*, const v1::StartJobRequest&, v1::Job& job) {
            job.set_job_id(id);
            return std::optional<grpc::Status>();
        };
        QPushButton* yes = askTranscribe();
        ASSERT_NE(yes, nullptr);
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        QTest::mouseClick(yes, Qt::LeftButton);
        const std::string started = "Transcribing 3 parts (0.4 min of squelch-open audio) with whisper-1";
        ASSERT_TRUE(h.runQueuedUntil([&] { return toldBy(heard).size() == 1; }));
        EXPECT_EQ(toldBy(heard), std::vector{started});
        jobs({transcription(id.c_str(), v1::RUNNING)});
        EXPECT_EQ(toldBy(heard).size(), 1u) << "running is what it said";
        jobs({transcription(id.c_str(), c.ends)});
        ASSERT_TRUE(
            h.runQueuedUntil([&] { return toldBy(heard).size() > 1 || s->fields().notice.has_value(); }));
        settle();
        if (c.told != nullptr) {
            EXPECT_EQ(toldBy(heard),
                      (std::vector{started, std::string(c.told) +
                                                "3 parts (0.4 min of squelch-open audio) with whisper-1"}));
            EXPECT_FALSE(s->fields().notice);
        } else {
            EXPECT_EQ(toldBy(heard), std::vector{started});
            EXPECT_EQ(s->fields().notice, std::optional<std::string>(c.notice));
        }
    }

    // A start the daemon refuses while the same refusal is still the notice tells nothing: a notice
    // left as it was is no success.
    SCOPED_TRACE("refused again");
    jobs({});
    const std::string refusal = "Could not transcribe: no key for openai";
    s->setNotice(refusal);
    fake.onStartJob = [](grpc::ServerContext* ctx, const v1::StartJobRequest&, v1::Job&) {
        return tools::testing::daemonRefusal(ctx, "NO_CREDENTIALS", "no key for openai");
    };
    QPushButton* yes = askTranscribe();
    ASSERT_NE(yes, nullptr);
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    QTest::mouseClick(yes, Qt::LeftButton);
    const auto refused = [&] {
        const auto lines = h.log->linesOf("speech");
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("job_a not transcribed") != std::string::npos; });
    };
    ASSERT_TRUE(h.runQueuedUntil(refused));
    settle();
    EXPECT_TRUE(toldBy(heard).empty()) << toldBy(heard).front();
    EXPECT_EQ(s->fields().notice, std::optional(refusal));
    s->stop();
}

// A part that plays out is told in the bar's words; one stopped half way, or stopped by the person
// however near its end, says only that it stopped.
TEST_F(LibraryToldTest, APartThatPlaysToItsEndIsToldInTheBarsWords) {
    showOver("446162500");
    const struct {
        const char* what;
        uint64_t lastPosition; // of 480 000 frames at 48 kHz, the part's 10 s
        const char* first;
        bool stopAsked = false;
        // Who the ending event names, at what position; none: the playback only went from the listing.
        const char* endedBy = nullptr;
        uint64_t endedAt = 0;
    } cases[] = {
        {"played to its end", 470'000, "Stopped at the end of "},
        {"stopped half way", 240'000, "Stopped "},
        {"stopped by the person in its last second", 470'000, "Stopped ", true},
        {"played to its end, the daemon says", 470'000, "Stopped at the end of ", false, "daemon", 480'000},
        {"stopped by another client in its last second", 470'000, "Stopped ", false, "cli", 475'000},
        {"stopped by another client half way", 240'000, "Stopped ", false, "cli", 250'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        playPart("corv://recordings/job_a/1");
        listPlayback(c.lastPosition);
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        if (c.stopAsked) {
            const std::string stop = "StopPlayback " + *s->fields().partPlayback.playbackID;
            (void)s->stopPlayback();
            ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count(stop) == 1; }));
        }
        endPlayback(c.endedBy, c.endedAt);
        EXPECT_EQ(toldByPlayer(), playerShows(QString::fromUtf8(c.first)));
        EXPECT_TRUE(toldByPlayer().ends_with(", part 1 of 3")) << toldByPlayer();
    }
    s->stop();
}

// The chosen channel's row reports the Selected state, and a change of it is one event on each row
// that changed.
TEST_F(LibraryToldTest, TheChosenChannelsRowIsSelectedAndItsChangeIsHeard) {
    showOver("446162500");
    IdentifiedList* list = body->sidebar()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_TRUE(testing::readingOf(channelItem(0)).selected);
    EXPECT_FALSE(testing::readingOf(channelItem(1)).selected);
    testing::HeardEvents heard(true);
    ASSERT_TRUE(heard.listening());
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    settle();
    heard.clear();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    settle();
    EXPECT_EQ(s->fields().selectedRecordingChannel, "145500000");
    EXPECT_FALSE(testing::readingOf(channelItem(0)).selected);
    EXPECT_TRUE(testing::readingOf(channelItem(1)).selected);
    const std::vector<std::string> words = heard.words();
    for (const char* row :
         {"selected of library.channel.446162500", "selected of library.channel.145500000"}) {
        EXPECT_EQ(std::ranges::count(words, std::string(row)), 1) << row;
    }
    EXPECT_LE(heard.all().size(), 25u) << "a key's events";
    s->stop();
}

// Every item the keys land on is one of the page's list items, so the count a screen reader says is
// theirs; a day's heading offers "Play day", what Space on it does, in words.
TEST_F(LibraryToldTest, ThePageCountsEveryStopAsAListItemAndAHeadingOffersPlayDay) {
    showOver("446162500");
    IdentifiedList* list = body->page()->list();
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(page, nullptr);
    int items = 0;
    int stops = 0;
    for (int i = 0; i < page->childCount(); ++i) {
        items += page->child(i)->role() == QAccessible::ListItem ? 1 : 0;
        stops += list->silent(list->model()->index(i, 0)) ? 0 : 1;
    }
    EXPECT_EQ(items, stops);
    EXPECT_GE(stops, 6) << "a heading, its strip, the column heads and three parts";
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* what;
        QString id;
        QStringList actions;
        QString description;
    } rows[] = {
        {"a day's heading",
         QStringLiteral("library.day.today"),
         {QStringLiteral("Play day")},
         QStringLiteral("Play day")},
        {"a part row", QStringLiteral("library.part.0"), {press}, QStringLiteral("Play")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const testing::Reading read = testing::readingOf(pageItem(r.id));
        EXPECT_EQ(read.role, QAccessible::ListItem) << read;
        EXPECT_EQ(read.actions, r.actions) << read;
        if (!r.description.isEmpty()) {
            EXPECT_EQ(read.description, r.description) << read;
        }
    }
    EXPECT_NE(testing::readingOf(pageItem(QStringLiteral("library.day.today"))).role, QAccessible::Button);
    // The heading's action does what Space does: the day plays from its first part.
    ASSERT_TRUE(testing::act(pageItem(QStringLiteral("library.day.today")), QStringLiteral("Play day")));
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    EXPECT_EQ(fake.playbackStarts().back().resource_uri(), "corv://recordings/job_a/1");
    s->stop();
}

// A part's menu opens on its first item, and that item is told as the focus; the inspector's export
// menu, opened by Space, too.
TEST_F(LibraryToldTest, APartsMenuOpensWithACurrentItemThatIsHeard) {
    showOver("446162500", "corv://recordings/job_a/1");
    s->setSpeechLines({{"job_a", {testing::speechLine("job_a", 1, 1, "hello there")}}});
    settle();
    focusHeard().clear();
    QAccessible::installUpdateHandler(hearFocus);
    ASSERT_TRUE(testing::listenOffscreen(true));
    ASSERT_TRUE(testing::act(pageItem(QStringLiteral("library.part.0")),
                             QAccessibleActionInterface::showMenuAction()));
    settle();
    QMenu* open = nullptr;
    for (QMenu* m : body->findChildren<QMenu*>(QStringLiteral("library.part.menu"))) {
        open = m->isVisible() ? m : open;
    }
    ASSERT_NE(open, nullptr);
    ASSERT_FALSE(open->actions().isEmpty());
    EXPECT_EQ(open->activeAction(), open->actions().first());
    EXPECT_TRUE(std::ranges::any_of(focusHeard(), [open](const FocusHeard& f) {
        return f.object == open && f.child == 0;
    })) << "the opening is heard on its first item";
    open->close();
    settle();

    // The inspector's Export words, opened by Space as its click opens it: the menu runs its own loop
    // until it closes, so it is looked at, and closed, from inside that loop.
    auto* exportWords = named<QPushButton>("library.inspector.export");
    ASSERT_NE(exportWords, nullptr);
    ASSERT_NE(exportWords->menu(), nullptr);
    QMenu* menu = exportWords->menu();
    focusHeard().clear();
    QAction* current = nullptr;
    int looks = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, menu, [&] {
        // The menu's own first look comes with it; a few more turns of its loop at most.
        if (menu->isVisible() && (menu->activeAction() != nullptr || ++looks > 20)) {
            current = menu->activeAction();
            menu->close();
        }
    });
    look.start(0);
    exportWords->setFocus(Qt::TabFocusReason);
    QTest::keyClick(exportWords, Qt::Key_Space);
    look.stop();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(current, menu->actions().first()) << "opened with no current item";
    EXPECT_TRUE(std::ranges::any_of(
        focusHeard(), [menu](const FocusHeard& f) { return f.object == menu && f.child == 0; }));
    testing::listenOffscreen(false);
    QAccessible::installUpdateHandler(nullptr);
    s->stop();
}

// Words typed in the search field, at a person's pace: each key's events are few, and what does not
// show is not renamed.
TEST_F(LibraryToldTest, TypingAFilterRenamesNothingThatDoesNotShow) {
    showOver("446162500");
    auto* search = named<QLineEdit>("library.search");
    ASSERT_NE(search, nullptr);
    search->setFocus(Qt::TabFocusReason);
    settle();
    allHeard().clear();
    QAccessible::installUpdateHandler(hearAll);
    ASSERT_TRUE(testing::listenOffscreen(true));
    for (const char key : std::string("446.1")) {
        allHeard().clear();
        QTest::keyClick(search, key);
        settle();
        SCOPED_TRACE(std::string(1, key));
        EXPECT_LE(allHeard().size(), 25u);
        for (const auto& [object, type] : allHeard()) {
            auto* widget = qobject_cast<QWidget*>(object.data());
            if (widget != nullptr && type == QAccessible::NameChanged) {
                EXPECT_TRUE(widget->isVisible())
                    << "renamed while hidden: " << widget->metaObject()->className();
            }
        }
    }
    testing::listenOffscreen(false);
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_EQ(body->sidebar()->shownChannels().size(), 1u);
    s->stop();
}

// Another part chosen makes the inspector again: each of its labels tells the bus its name once.
TEST_F(LibraryToldTest, ARebuiltInspectorNamesEachLabelOnce) {
    showOver("446162500", "corv://recordings/job_a/2");
    allHeard().clear();
    QAccessible::installUpdateHandler(hearAll);
    ASSERT_TRUE(testing::listenOffscreen(true));
    s->setSelectedPartURI(std::string("corv://recordings/job_a/3"));
    settle();
    testing::listenOffscreen(false);
    QAccessible::installUpdateHandler(nullptr);
    std::map<const QObject*, int> named;
    for (const auto& [object, type] : allHeard()) {
        if (type == QAccessible::NameChanged && qobject_cast<QLabel*>(object.data()) != nullptr) {
            ++named[object.data()];
        }
    }
    ASSERT_FALSE(named.empty()) << "the inspector was made again";
    for (const auto& [label, times] : named) {
        EXPECT_EQ(times, 1) << qobject_cast<const QLabel*>(label)->text().toStdString();
    }
    s->stop();
}

// A rebuilt inspector keeps the focus it held: on the control that took its place, else on its first
// control, else on the control before it in the Tab order; never with the window.
TEST_F(LibraryToldTest, AChangedInspectorHandsTheFocusOnAndNeverToTheWindow) {
    showOver("446162500", "corv://recordings/job_a/2");
    // A speech decoder that needs no key: every recording offers Transcribe.
    v1::DecoderManifest speech;
    speech.set_name("speech");
    speech.mutable_input()->set_mode(v1::SEGMENTED);
    s->store(Field::speechDecoder, s->f_.speechDecoder, std::optional(speech));
    const auto inspecting = [&](const char* part, const char* channel) {
        s->setSelectedRecordingChannel(channel);
        s->setSelectedPartURI(part != nullptr ? std::optional<std::string>(part) : std::nullopt);
        settle();
    };
    const struct {
        const char* what;
        const char* part; // the part inspected before
        const char* focused;
        std::function<void()> act;
        const char* after;
        // Whether the control is made again; another part of the same shape only changes its words.
        bool madeAgain = true;
        const char* channel = "446162500";
    } cases[] = {
        {"no part inspected: the channel's summary", "corv://recordings/job_a/2", "library.inspector.delete",
         [&] {
             s->setSelectedPartURI(std::nullopt);
             settle();
             ASSERT_EQ(body->inspector()->showing(), QStringLiteral("channel"));
         },
         "library.inspector.finder"},
        {"nothing to inspect", nullptr, "library.inspector.finder",
         [&] {
             s->setSelectedRecordingChannel(std::nullopt);
             settle();
             ASSERT_EQ(body->inspector()->showing(), QStringLiteral("empty"));
         },
         "library.channels"},
        {"Play all, which plays the first part and shows it", "corv://recordings/job_a/2",
         "library.inspector.playall",
         [&] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
             settle();
             ASSERT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/1");
         },
         "library.inspector.playall", false},
        {"a part of another recording: its Transcribe made again for it", "corv://recordings/job_b/1",
         "library.inspector.transcribe",
         [&] {
             s->setSelectedPartURI("corv://recordings/job_c/1");
             settle();
             ASSERT_EQ(body->inspector()->showing(), QStringLiteral("part"));
             ASSERT_EQ(body->inspector()->findChildren<QWidget*>(QStringLiteral("library.inspector.transcribe")).size(), 1)
                 << "one Transcribe, this recording's";
         },
         "library.inspector.transcribe", true, "145500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inspecting(c.part, c.channel);
        QPointer<QWidget> before = named(c.focused);
        ASSERT_NE(before.data(), nullptr);
        before->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(before->hasFocus());
        c.act();
        EXPECT_EQ(before.isNull(), c.madeAgain) << "the inspector was made again";
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) {
            ADD_FAILURE() << "the focus fell to the window";
            continue;
        }
        EXPECT_EQ(focused->objectName(), QString::fromUtf8(c.after));
        // The made-again controls keep the inspector's place in the Tab order: after the page, before
        // the player, in the order they are drawn.
        QWidget* page = named("library.page.list");
        if (page != nullptr && page->isVisible()) {
            QStringList drawn;
            for (QWidget* w : body->inspector()->findChildren<QWidget*>()) {
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                    drawn << w->objectName();
                }
            }
            QStringList tabbed;
            for (QWidget* w = nextTabStop(page);
                 w != nullptr && !w->objectName().startsWith(QStringLiteral("player")) && tabbed.size() < 20;
                 w = nextTabStop(w)) {
                tabbed << w->objectName();
            }
            EXPECT_EQ(tabbed.join(QStringLiteral(", ")).toStdString(),
                      drawn.join(QStringLiteral(", ")).toStdString());
        }
    }
    s->stop();
}

// A part playing at idle: the ticks of its position reach the bus as nothing at all; the played time
// is read when asked.
TEST_F(LibraryToldTest, APositionTickSendsNothingAndThePlayedTimeIsReadWhenAsked) {
    showOver("446162500", "corv://recordings/job_a/1");
    playPart("corv://recordings/job_a/1");
    testing::HeardEvents heard(true);
    ASSERT_TRUE(heard.listening());
    for (int tick = 1; tick <= 10; ++tick) {
        listPlayback(uint64_t(tick) * 4'800);
    }
    EXPECT_EQ(heard.words(), std::vector<std::string>()) << "ten ticks of a second";
    EXPECT_EQ(testing::readingOf(body->player()->played()).name, QStringLiteral("0:01.0"));
    s->stop();
}

} // namespace
} // namespace corvane::app
