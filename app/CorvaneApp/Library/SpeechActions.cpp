/*
 * Works out which transcription and export actions a recording offers, and puts them into a menu
 * or a row of buttons. Both addTo() overloads take their choices from of(), so the two places
 * offer the same actions for the same session state. An export goes from a format's menu item
 * through exportWith() to the save panel, and reaches the session only when a path comes back.
 */
#include "Library/SpeechActions.hpp"

#include "Library/LibraryTold.hpp"
#include "Library/SavePanel.hpp"
#include "Session/AppSession.hpp"

#include <QBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace corvane::app {

namespace v1 = corvane::v1;

// transcribe and again exclude each other, as both need `offered` and split on whether there are
// words. A gated recording that can be transcribed and has no words gets transcribe; with 12 lines
// it gets again and exportWords; with 12 lines and a transcription still running it gets
// exportWords alone.
SpeechActions SpeechActions::of(AppSession& session, const std::string& recordingID) {
    SpeechActions a;
    const RecordingSpeech* speech = session.speech(recordingID);
    const bool words = speech != nullptr && !speech->all.empty();
    const auto status = session.transcriptionStatus(recordingID);
    // A degraded transcription still counts as running, so no second one is offered beside it.
    const bool running = status && (status->first.state() == v1::RUNNING || status->first.state() == v1::DEGRADED);
    const auto& decoder = session.fields().speechDecoder;
    const bool offered = SpeechRecords::canTranscribe(decoder ? &*decoder : nullptr, session.fields().state.ai) &&
                         session.isGated(recordingID) && !running;
    a.transcribe = offered && !words;
    a.again = offered && words;
    a.exportWords = words;
    return a;
}

void SpeechActions::exportWith(SavePanel& panel, QWidget* over, AppSession& session, const std::string& recordingID,
                               SpeechExportFormat format) {
    const QString ext = QString::fromStdString(SpeechRecords::fileExtension(format));
    SavePanel::Ask ask;
    ask.suggestedName = QString::fromStdString(recordingID) + QLatin1Char('.') + ext;
    // A format other than SRT gets the text filter here and the text label in formatWords(), so a
    // format added to allFormats needs a look at both.
    ask.filter = format == SpeechExportFormat::srt ? QStringLiteral("SRT subtitles (*.srt)") : QStringLiteral("Text (*.txt)");
    ask.suffix = ext;
    // The panel answers later, when the session may be gone. The guard is null by then and the
    // path is dropped.
    QPointer<AppSession> guard(&session);
    // The window outlives the inspector's buttons, which a refresh may make again meanwhile.
    QPointer<QWidget> window(over != nullptr ? over->window() : nullptr);
    panel.ask(over, ask, [guard, window, recordingID, format](std::string path) {
        if (guard) {
            // The file name is taken first, because the path is moved into exportSpeech() below.
            const QString words =
                QStringLiteral("Words exported to ") + QFileInfo(QString::fromStdString(path)).fileName();
            tellIfSucceeded(window, words, guard->exportSpeech(recordingID, format, std::move(path)));
        }
    });
}

namespace {

QString formatWords(SpeechExportFormat f) {
    return f == SpeechExportFormat::srt ? QStringLiteral("As SRT subtitles\u2026") : QStringLiteral("As text\u2026");
}

// The items hold the session, the panel and `over` by reference or bare pointer, so these must
// outlive the menu; the id is copied. With the menu as context, the connections end with it.
void fillExport(QMenu& menu, AppSession& session, const std::string& id, SavePanel& panel, QWidget* over) {
    for (SpeechExportFormat f : SpeechRecords::allFormats) {
        QAction* a = menu.addAction(formatWords(f));
        QObject::connect(a, &QAction::triggered, &menu, [&session, &panel, over, id, f] {
            SpeechActions::exportWith(panel, over, session, id, f);
        });
    }
}

} // namespace

void SpeechActions::addTo(QMenu& menu, AppSession& session, const std::string& id, SavePanel& panel, QWidget* over) {
    const SpeechActions a = of(session, id);
    if (a.transcribe) {
        QObject::connect(menu.addAction(QStringLiteral("Transcribe")), &QAction::triggered, &menu,
                         [&session, id] { session.askTranscribe(id, std::string()); });
    }
    if (a.again) {
        // Only sets the recording in the session; unlike the item above, it does not ask for a
        // transcription here.
        QObject::connect(menu.addAction(QStringLiteral("Transcribe again\u2026")), &QAction::triggered, &menu,
                         [&session, id] { session.setTranscribeAgainFor(id); });
    }
    if (a.exportWords) {
        QMenu* sub = menu.addMenu(QStringLiteral("Export words\u2026"));
        fillExport(*sub, session, id, panel, over);
    }
}

void SpeechActions::addTo(QBoxLayout& row, QWidget* parent, AppSession& session, const std::string& id,
                          SavePanel& panel) {
    const SpeechActions a = of(session, id);
    // One button serves both cases, since at most one of the two flags is set.
    if (a.transcribe || a.again) {
        auto* b = new QPushButton(a.transcribe ? QStringLiteral("Transcribe") : QStringLiteral("Transcribe again\u2026"),
                                  parent);
        b->setObjectName(QStringLiteral("library.inspector.transcribe"));
        // Fixed when the button is made, so a click does what its label says even if words have
        // arrived since.
        const bool first = a.transcribe;
        QObject::connect(b, &QPushButton::clicked, parent, [&session, id, first] {
            if (first) {
                session.askTranscribe(id, std::string());
            } else {
                session.setTranscribeAgainFor(id);
            }
        });
        row.addWidget(b);
    }
    if (a.exportWords) {
        auto* b = new QPushButton(QStringLiteral("Export words\u2026"), parent);
        b->setObjectName(QStringLiteral("library.inspector.export"));
        // setMenu() does not take ownership, so the button is made the menu's parent and deletes
        // it.
        auto* menu = new QMenu(b);
        fillExport(*menu, session, id, panel, parent);
        // Opened by Space as by a click: on its first item, so that the opening is heard.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            // aboutToShow comes before the menu is visible, so the choice waits for the next turn
            // of the event loop. By then the menu may have closed or have an active item, which is
            // left alone.
            QTimer::singleShot(0, menu, [menu] {
                if (menu->isVisible() && menu->activeAction() == nullptr && !menu->actions().isEmpty()) {
                    menu->setActiveAction(menu->actions().constFirst());
                }
            });
        });
        b->setMenu(menu);
        row.addWidget(b);
    }
}

} // namespace corvane::app
