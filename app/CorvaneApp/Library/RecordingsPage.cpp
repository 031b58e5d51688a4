/*
 * Shows the selected channel's recordings as a header above a list and keeps both in step with the
 * session. Three watches on session fields drive it: the first rebuilds the model, the second as a
 * rule only repaints the playing rows, and the third repaints rows whose level graph is there.
 * rebuild() groups the recordings into day rows and gives the model two lookups, for speech lines
 * and transcription status, that cache their answers for that build. changed() runs the scroll to
 * a newly selected over after the rows are up to date, and keeps it pending until the list can
 * centre it.
 */
#include "Library/RecordingsPage.hpp"

#include "Library/PageDelegate.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/RecordingsPageHeader.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Rule.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>

#include <map>
#include <memory>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane::app {

RecordingsPage::RecordingsPage(AppSession& session, SavePanel*& panel, QWidget* parent)
    : QWidget(parent), session_(session), model_(std::make_unique<PageModel>()),
      inputs_(session,
              {Field::recordings, Field::manifests, Field::openedDays, Field::speechLines, Field::speechTruncated,
               Field::selectedRecordingChannel, Field::selectedPartURI, Field::selectedOver, Field::bookmarks,
               Field::connection, Field::recordSwitchPending},
              [this] { changed(true); }),
      looks_(session, {Field::state, Field::partPlayback}, [this] { changed(false); }),
      graphs_(session, {Field::levelGraphs}, [this] { repaintGraphed(); }) {
    setObjectName(QStringLiteral("library.page"));
    declareTabPart(this, TabPart::libraryPage);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new RecordingsPageHeader(session, this);
    column->addWidget(header_);
    rule_ = new Rule(Qt::Horizontal, Theme::border(), this);
    column->addWidget(rule_);
    view_ = new PageView(session, *model_, panel, this);
    column->addWidget(view_, 1);
    notice_ = new QLabel(QStringLiteral("Nothing is kept on this channel any more. Pick another row, or Radio to listen."),
                         this);
    notice_->setObjectName(QStringLiteral("library.page.gone"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setContentsMargins(20, 20, 20, 20);
    notice_->setFont(Theme::Font::label());
    QPalette np = notice_->palette();
    np.setColor(QPalette::WindowText, Theme::inkTertiary());
    notice_->setPalette(np);
    // The list and the notice both stretch, but rebuild() shows at most one of them, and that one
    // takes the height below the header.
    column->addWidget(notice_, 1);
    // Taken as already seen, so an over that is selected when the page is made does not count as a
    // new target at the first change.
    lastTarget_ = scrollTarget();
    jobsSeen_ = session.fields().state.jobs;
    rebuild();
}

// Defined here because the header only forward-declares PageModel, and the unique_ptr needs the
// complete type to delete it.
RecordingsPage::~RecordingsPage() = default;

// The key the list is centred by: part URI, a hash sign and the over's number, so part "p" and
// over 3 give "p#3". Without both a part and an over there is no target.
std::optional<std::string> RecordingsPage::scrollTarget() const {
    const SessionFields& f = session_.fields();
    if (!f.selectedPartURI || !f.selectedOver) {
        return std::nullopt;
    }
    return *f.selectedPartURI + "#" + std::to_string(*f.selectedOver);
}

// `inputs` says that a field the model is built from has changed. A notice for the state field
// comes in with false, because the state holds more than jobs, and is raised to a rebuild only
// when the job list differs from the last one seen.
void RecordingsPage::changed(bool inputs) {
    const auto& jobs = session_.fields().state.jobs;
    // Calls no two jobs equal, so the messages are not compared field by field here.
    const auto replaced = [](const corvane::v1::Job&, const corvane::v1::Job&) { return false; };
    if (!jobs.equals(jobsSeen_, replaced)) {
        jobsSeen_ = jobs;
        inputs = true;
    }
    if (inputs) {
        rebuild();
    } else {
        repaintPlaying();
    }
    const auto target = scrollTarget();
    if (target != lastTarget_) {
        // Stored before openDay(), so that a change notice raised during that call does not take
        // the same target for a new one.
        lastTarget_ = target;
        if (target && session_.fields().selectedPartURI) {
            session_.openDay(*session_.fields().selectedPartURI);
            pendingScroll_ = target;
        }
    }
    // The row may appear only after the opened day has led to a rebuild. Until centre() succeeds
    // the target stays pending and each later change tries again.
    if (pendingScroll_ && view_->centre(QString::fromStdString(*pendingScroll_))) {
        pendingScroll_.reset();
    }
}

void RecordingsPage::repaintGraphed() {
    // A graph that arrived repaints its row; the graphs come one a row, so a full repaint only when
    // they were dropped.
    const auto& graphs = session_.fields().levelGraphs;
    // Fewer graphs than last time means they were dropped: going from 12 to 0 asks again, going
    // from 12 to 13 does not.
    if (graphs.size() < graphsSeen_) {
        view_->askGraphsAgain();
    }
    graphsSeen_ = graphs.size();
    // Only the rows in view: the others paint their graph when they come into view.
    const QRect shown = view_->viewport()->rect();
    const QModelIndex first = view_->indexAt(QPoint(1, 0));
    // Starts at the row under the top edge, or at row 0 when no row lies there, and stops at the
    // first row that begins below the viewport. The cost follows the rows in view and not the
    // length of the list.
    for (int row = first.isValid() ? first.row() : 0; row < model_->rowCount(); ++row) {
        const QRect r = view_->visualRect(model_->index(row));
        if (r.top() > shown.bottom()) {
            break;
        }
        const PageItem& item = model_->item(row);
        const PartRow* part = item.kind == PageItem::Kind::partRow ? model_->partRow(item) : nullptr;
        if (part != nullptr && graphs.contains(part->uri)) {
            view_->viewport()->update(r);
        }
    }
}

void RecordingsPage::repaintPlaying() {
    // A position tick: only the playing row (and the one that stopped) and the strips show it.
    const auto& playing = session_.fields().partPlayback.playingURI;
    // Both the part last seen and the current one, so that a row that stopped loses its playing
    // look. While the same part plays on, both name the same row.
    for (const auto& uri : {playingSeen_, playing}) {
        if (!uri) {
            continue;
        }
        const int row = model_->rowOfPart(*uri);
        // A negative row means the model has no row for that part, so there is nothing to repaint.
        if (row >= 0) {
            view_->viewport()->update(view_->visualRect(model_->index(row)));
        }
    }
    if (playing != playingSeen_) {
        // Strips move their accent mark and lines their highlight: repaint what is in view.
        view_->viewport()->update();
    }
    // Stored last: the loop above needs the old value to find the row that stopped.
    playingSeen_ = playing;
}

void RecordingsPage::rebuild() {
    ++rebuilds_;
    const auto channel = session_.selectedChannel();
    const bool picked = session_.fields().selectedRecordingChannel.has_value();
    header_->setVisible(channel.has_value());
    rule_->setVisible(channel.has_value());
    view_->setVisible(channel.has_value());
    // The notice needs a pick that no longer leads to a channel. With nothing picked, the header,
    // the list and the notice are all hidden.
    notice_->setVisible(!channel && picked);
    PageModel::Inputs in;
    // Without a channel the inputs stay empty and the model is still built from them, so the rows
    // of the previous channel do not linger.
    if (channel) {
        const std::vector<corvane::v1::Job> jobs(session_.fields().state.jobs.begin(), session_.fields().state.jobs.end());
        const auto groups = Recordings::groups(channel->recordings, session_.fields().manifests, jobs);
        header_->show(*channel, groups);
        in.days = Recordings::dayRows(groups, session_.wallNow(), session_.calendar());
        in.openedDays = session_.fields().openedDays;
        in.truncated = session_.fields().speechTruncated;
        // A recording's shown lines, sorted out by part once rather than once a part. A recording's
        // rows come one after another, so the last one looked up is asked first.
        using Parts = std::map<int64_t, std::vector<SpeechLine>>;
        auto byPart = std::make_shared<std::map<std::string, Parts>>();
        // Points into byPart. Adding to a std::map does not move its other entries, so this
        // pointer and the line vectors handed out stay valid as more recordings are looked up.
        // Both are shared pointers because copies of the lookup must share one cache.
        auto last = std::make_shared<std::pair<std::string, const Parts*>>();
        in.lines = [this, byPart, last](const std::string& jobID,
                                        int64_t part) -> const std::vector<SpeechLine>* {
            if (last->second == nullptr || last->first != jobID) {
                auto it = byPart->find(jobID);
                if (it == byPart->end()) {
                    Parts parts;
                    if (const RecordingSpeech* speech = session_.speech(jobID)) {
                        for (SpeechLine& line : speech->shown(std::nullopt)) {
                            parts[line.part].push_back(std::move(line));
                        }
                    }
                    // A recording without speech is stored with no parts, so it is asked for once
                    // and its rows get null.
                    it = byPart->emplace(jobID, std::move(parts)).first;
                }
                *last = {jobID, &it->second};
            }
            const auto lines = last->second->find(part);
            return lines == last->second->end() ? nullptr : &lines->second;
        };
        // Asked once a recording: the first row of each asks, the others find it here.
        auto statuses = std::make_shared<std::map<std::string, std::optional<std::pair<int, std::string>>>>();
        in.status = [this, statuses](const std::string& jobID) -> std::optional<std::pair<int, std::string>> {
            if (const auto it = statuses->find(jobID); it != statuses->end()) {
                return it->second;
            }
            std::optional<std::pair<int, std::string>> out;
            if (const auto status = session_.transcriptionStatus(jobID)) {
                out = std::pair(int(status->first.state()), status->second);
            }
            // A missing status is stored too; otherwise each row of such a recording would ask the
            // session again.
            statuses->emplace(jobID, out);
            return out;
        };
    }
    // Read before build(), which may replace the rows and with them the scroll range.
    const int scroll = view_->verticalScrollBar()->value();
    if (model_->build(std::move(in))) {
        // The layout has to run now, since setValue() clamps to the range the scroll bar has at
        // that moment: position 900 against a range still ending at 0 would land at 0.
        view_->executeDelayedItemsLayoutPublic();
        view_->verticalScrollBar()->setValue(scroll);
    } else {
        view_->relayout();
        view_->viewport()->update();
    }
    // Marks the current part as seen, so the next position tick repaints its row and not the whole
    // view.
    playingSeen_ = session_.fields().partPlayback.playingURI;
}

void RecordingsPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::ground());
}

} // namespace corvane::app
