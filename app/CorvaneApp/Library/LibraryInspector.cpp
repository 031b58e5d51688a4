/*
 * Shows the inspected part, the selected channel or nothing, and follows the session through two
 * watches that both lead to refresh. Refresh sums up what would be shown in a signature and, for a
 * part, its controls in a shape. An equal signature ends the work, an equal shape only changes
 * words in the existing labels, and anything else builds new content and deletes the old after the
 * focus has moved. The shown_ record ties these paths together: buildPart fills it, updatePart
 * rewrites it, and the part's buttons read it when clicked.
 */
#include "Library/LibraryInspector.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "Library/LibraryTold.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/SavePanel.hpp"
#include "Library/SpeechActions.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/Rule.hpp"
#include "Theme/ShowingHold.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

QLabel* columnHead(QWidget* parent, const std::string& text) {
    QFont f = Theme::Font::columnHead();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.33);
    return LibraryWords::plainLabel(parent, LibraryWords::q(text).toUpper(), f, Theme::inkFaint());
}

// The name's size and weight in the fixed face, so the clock's digits keep one width as they change.
const QFont& timeFont() {
    static const QFont f = Theme::Font::make(21, QFont::Medium, Theme::Font::Design::monospaced);
    return f;
}

QLabel* sentence(QWidget* parent, const std::string& text) {
    QLabel* l = LibraryWords::plainLabel(parent, LibraryWords::q(text), Theme::Font::footnote(), Theme::inkFaint());
    l->setWordWrap(true);
    return l;
}

// The new layout belongs to the column once added, so callers may keep the returned pointer only
// as long as the content that holds the column.
QVBoxLayout* section(QVBoxLayout& column, QWidget* parent, int spacing) {
    auto* box = new QVBoxLayout();
    box->setContentsMargins(16, 14, 16, 14);
    box->setSpacing(spacing);
    column.addLayout(box);
    Q_UNUSED(parent);
    return box;
}

// Value labels are appended in row order. updatePart relies on that order to match the n-th row
// with the n-th label; row names get no pointer kept, since a changed name changes the shape and
// leads to new content.
void table(QVBoxLayout& box, QWidget* parent, const std::vector<PartTableRow>& rows,
           const std::function<QColor(const PartTableRow&)>& ink, std::vector<QLabel*>& values) {
    auto* t = new QVBoxLayout();
    t->setSpacing(8);
    for (const PartTableRow& r : rows) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        QLabel* label = LibraryWords::plainLabel(parent, LibraryWords::q(r.label), Theme::Font::label(), Theme::inkMuted());
        label->setFixedWidth(62);
        row->addWidget(label);
        QLabel* value = LibraryWords::plainLabel(parent, LibraryWords::q(r.value), Theme::Font::value(), ink(r));
        value->setObjectName(QStringLiteral("library.inspector.value.") + LibraryWords::q(r.label));
        values.push_back(value);
        row->addWidget(value);
        row->addStretch(1);
        t->addLayout(row);
    }
    box.addLayout(t);
}

// Clipping colours one row, the one whose label is exactly "Peak"; the other level rows keep the
// secondary ink even when the part clipped.
QColor levelInk(bool clipped, const PartTableRow& r) {
    return clipped && r.label == "Peak" ? Theme::accentRec() : Theme::inkSecondary();
}

// What a part's content is made of, its words aside: another part of the same shape, of this
// recording or another, takes the same controls with their words changed where they stand.
std::string partShape(const PartInspectorWords& w, bool running, const SpeechActions& a) {
    // Each flag has a fixed place, so a missing one still holds its position: a running recording
    // that offers only transcribe, with no extra sentences, starts "Rt----". The row labels
    // follow, since a row added, removed or renamed needs other widgets, while a changed value
    // does not.
    std::string shape = std::string(running ? "R" : "-") + (a.transcribe ? "t" : "-") + (a.again ? "a" : "-") +
                        (a.exportWords ? "e" : "-") + (w.clippedSentence ? "c" : "-") + (w.droppedSentence ? "d" : "-");
    for (const auto* rows : {&w.levels, &w.recording}) {
        shape += "\x1f";
        for (const PartTableRow& r : *rows) {
            shape += r.label + "\x1e";
        }
    }
    return shape;
}

// With no channel selected, the manifest's frequency stands in as the title, so the delete
// question still has something to name.
std::string channelTitleFor(const AppSession& s, const RecordingManifest& manifest) {
    if (const auto c = s.selectedChannel()) {
        return c->title();
    }
    return BookmarkNaming::frequencyWords(manifest.frequencyHz);
}

} // namespace

// The panel is held as a reference to the owner's pointer, not as a copy, so each use reads what
// the owner has set by then, null included. The owner's pointer must therefore outlive this
// widget.
LibraryInspector::LibraryInspector(AppSession& session, SavePanel*& panel, QWidget* parent)
    : QWidget(parent), session_(session), panel_(panel),
      watch_(session,
             {Field::selectedPartURI, Field::partPlayback, Field::manifests, Field::recordings,
              Field::selectedRecordingChannel, Field::place, Field::speechLines, Field::speechDecoder,
              Field::bookmarks},
             [this] { refresh(); }),
      stateWatch_(session, {Field::state}, [this] {
          // A playback tick changes the state too: only the jobs and the AI settings show here.
          const auto replaced = [](const corvane::v1::Job&, const corvane::v1::Job&) { return false; };
          const MirrorState& st = session_.fields().state;
          if (!st.jobs.equals(jobsSeen_, replaced) || !messagesEqual(st.ai, aiSeen_)) {
              refresh();
          }
      }) {
    setObjectName(QStringLiteral("library.inspector"));
    declareTabPart(this, TabPart::libraryInspector);
    setFixedWidth(312);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The first fill must come after column_ exists, because the build methods add their content
    // to it.
    refresh();
}

void LibraryInspector::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

void LibraryInspector::refresh() {
    // The session inspects no part while the radio shows: emptied then, the content would be made
    // again on every return, each label telling the bus its name anew. It stays as it was until the
    // library shows again, and is made again then only if what it shows changed meanwhile.
    if (session_.fields().place != WindowPlace::library && !showing_.isEmpty()) {
        return;
    }
    // Remembered before the comparisons below, so that even a refresh that changes nothing moves
    // the baseline on, and the state watch does not call again for the same jobs and AI settings.
    jobsSeen_ = session_.fields().state.jobs;
    aiSeen_ = session_.fields().state.ai;
    std::string signature;
    std::string shape;
    QString showing = QStringLiteral("empty");
    // An inspected part wins over the selected channel. With neither, the signature and shape stay
    // empty and showing stays "empty".
    if (const auto inspected = session_.inspectedPart()) {
        showing = QStringLiteral("part");
        const PartInspectorWords w = Recordings::partInspectorWords(inspected->part, inspected->manifest,
                                                                    inspected->group.running, session_.calendar().zone);
        const SpeechActions a = SpeechActions::of(session_, inspected->group.jobID);
        // Whether a save panel is there belongs to the shape, because buildPart makes the speech
        // row only with one, and updatePart cannot add that row later.
        shape = partShape(w, inspected->group.running, a) + (panel_ != nullptr ? "p" : "-");
        // The part's uri is in the signature although it is not displayed: two parts with the same
        // words must still count as different, or the buttons would go on acting on the earlier
        // one.
        signature = "part\x1f" + inspected->manifest.uriOf(inspected->part) + "\x1f" + w.heading +
                    w.time + w.playAll + w.deleteLine + (w.clippedSentence ? *w.clippedSentence : "") +
                    (w.droppedSentence ? *w.droppedSentence : "") + (inspected->group.running ? "R" : "-") +
                    (a.transcribe ? "t" : "-") + (a.again ? "a" : "-") + (a.exportWords ? "e" : "-");
        for (const auto* rows : {&w.levels, &w.recording}) {
            for (const PartTableRow& r : *rows) {
                signature += "\x1f" + r.label + "=" + r.value;
            }
        }
    } else if (const auto channel = session_.selectedChannel()) {
        showing = QStringLiteral("channel");
        const std::vector<corvane::v1::Job> jobs(session_.fields().state.jobs.begin(), session_.fields().state.jobs.end());
        const auto groups = Recordings::groups(channel->recordings, session_.fields().manifests, jobs);
        // The first recording's uri is included because the channel's file manager button keeps a
        // copy of it; a new first recording must lead to a new button even when the words are
        // equal.
        signature = "channel\x1f" + channel->title() + "\x1f" + LibraryWords::tuningWords(*channel, groups) + "\x1f" +
                    Recordings::pageWords(groups) + "\x1f" +
                    (channel->recordings.empty() ? std::string() : channel->recordings.front().uri);
    }
    // The content pointer is checked too, except for "empty", which has no content. On the first
    // call showing_ is still blank and so differs from all three names, and the call goes on to
    // set it up.
    if (signature == signature_ && showing == showing_ && (content_ != nullptr || showing == QStringLiteral("empty"))) {
        return;
    }
    signature_ = std::move(signature);
    // Only part to part can be updated in place. Moving between two parts with the same rows,
    // flags and sentences keeps every label; if the next one has a clipped sentence and this one
    // does not, the shapes differ and the content is built anew. A channel's summary is rebuilt on
    // each change.
    if (showing == QStringLiteral("part") && showing_ == showing && content_ != nullptr && shape == shape_) {
        updatePart();
        return;
    }
    showing_ = showing;
    shape_ = std::move(shape);
    // Only the session's queued flush lands here, never a click inside the old content. The old
    // content goes once the new one holds the focus it had, so the focus never falls to the window.
    QWidget* old = std::exchange(content_, nullptr);
    // The focus holder and its name are read while the old content still exists. The name is what
    // links a control to its successor, as the widgets themselves are not reused.
    QWidget* focused = QApplication::focusWidget();
    const bool held = old != nullptr && focused != nullptr && old->isAncestorOf(focused);
    const QString heldName = held ? focused->objectName() : QString();
    {
        // The content being made is read whole once it shows: its labels' words, set one by one as
        // they are made, would each be told first.
        const ShowingHold quiet{{this}, ShowingHold::Held::showingAndWords};
        if (showing_ == QStringLiteral("part")) {
            buildPart();
        } else if (showing_ == QStringLiteral("channel")) {
            buildChannel();
        }
    }
    // The Tab order is set before the focus is handed on and before the old content is deleted.
    orderTabs();
    if (held && !handFocus(heldName)) {
        // Nothing in its place: the control before the inspector in the Tab order takes it.
        QWidget* before = previousInFocusChain();
        // Walks backwards past the old content's own controls, which are about to go, and past
        // those that cannot take the focus now. The chain is a ring, so coming back to the
        // inspector means that no control qualified and the focus is left alone.
        while (before != this && (old->isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus) ||
                                  !before->isVisible() || !before->isEnabled())) {
            before = before->previousInFocusChain();
        }
        if (before != this) {
            before->setFocus(Qt::OtherFocusReason);
        }
    }
    // On the first build, and after "empty", old is null and this does nothing.
    delete old;
}

void LibraryInspector::orderTabs() {
    if (content_ == nullptr) {
        return;
    }
    // Widgets made later join the end of the window's Tab order, after the player: the new
    // content's controls go back to the inspector's place, in the order they are drawn.
    // Qt orders only controls that take the focus: the one before the inspector is the anchor.
    QWidget* previous = previousInFocusChain();
    // The chain is a ring here as well: if the walk comes back to the inspector, the window has no
    // other Tab control to anchor to and the order is left as it stands.
    while (previous != this && !(previous->focusPolicy() & Qt::TabFocus)) {
        previous = previous->previousInFocusChain();
    }
    if (previous == this) {
        return;
    }
    // Each control becomes the anchor for the next, so with anchor A and controls X and Y the Tab
    // goes A, X, Y. Labels and other widgets that take no Tab focus are skipped.
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

// The channel and the part both name a control "library.inspector.finder", so the focus on it
// passes from one content to the other. From the part's Delete there is no namesake in a channel,
// and the first usable control takes it. A channel without recordings has no control at all, which
// gives false and leaves the choice to refresh.
bool LibraryInspector::handFocus(const QString& name) {
    if (content_ == nullptr) {
        return false;
    }
    // The control that took its place, else the first the Tab reaches in the new content.
    QWidget* first = nullptr;
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        // Visibility is asked relative to the content, so the answer does not depend on whether
        // the window itself is on screen.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(content_)) {
            continue;
        }
        if (!name.isEmpty() && w->objectName() == name) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (first == nullptr) {
            first = w;
        }
    }
    if (first != nullptr) {
        first->setFocus(Qt::OtherFocusReason);
    }
    return first != nullptr;
}

// Needs a selected channel, which it reads without a check: refresh calls it only after finding
// one in the same run. The groups are worked out from the same inputs as the signature, so the
// words shown are those that were compared.
void LibraryInspector::buildChannel() {
    const auto channel = session_.selectedChannel();
    const std::vector<corvane::v1::Job> jobs(session_.fields().state.jobs.begin(), session_.fields().state.jobs.end());
    const auto groups = Recordings::groups(channel->recordings, session_.fields().manifests, jobs);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("library.inspector.channel"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* words = section(*column, content_, 6);
    QFont tf = Theme::Font::name();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.315);
    auto* title = new ElidedLabel(tf, Theme::ink(), content_);
    title->setText(LibraryWords::q(channel->title()));
    title->setObjectName(QStringLiteral("library.inspector.title"));
    words->addWidget(title);
    words->addWidget(
        LibraryWords::plainLabel(content_, LibraryWords::q(LibraryWords::tuningWords(*channel, groups)), Theme::Font::value(), Theme::inkMuted()));
    words->addWidget(LibraryWords::plainLabel(content_, LibraryWords::q(Recordings::pageWords(groups)), Theme::Font::value(), Theme::inkMuted()));
    column->addWidget(new Rule(Qt::Horizontal, Theme::hairline(), content_));
    // A channel with no recordings gets no button, since there would be no file to show.
    if (!channel->recordings.empty()) {
        auto* box = section(*column, content_, 0);
        auto* finder = new QPushButton(QStringLiteral("Show in File Manager"), content_);
        finder->setObjectName(QStringLiteral("library.inspector.finder"));
        finder->setFocusPolicy(Qt::TabFocus);
        setPlainTip(finder, LibraryWords::q("Show the newest recording of " + channel->title() +
                                            " in the file manager"));
        const std::string uri = channel->recordings.front().uri;
        // The uri is captured by value because the channel copy ends with this method. The content
        // is the connection's context, so the connection goes when the content is deleted.
        QObject::connect(finder, &QPushButton::clicked, content_, [this, uri] { (void)session_.revealInFinder(uri); });
        auto* row = new QHBoxLayout();
        row->addWidget(finder);
        row->addStretch(1);
        box->addLayout(row);
    }
    column->addStretch(1);
    column_->addWidget(content_);
    // A child made after its parent is on screen stays hidden until shown. Showing it here rather
    // than waiting for the layout lets refresh move the focus into it in the same run.
    content_->show();
}

// Needs an inspected part, read without a check because refresh has just found one. Whatever it
// makes or leaves out by condition must also be reflected in the shape, or updatePart would later
// run on content that lacks a needed control or has one too many.
void LibraryInspector::buildPart() {
    const auto inspected = session_.inspectedPart();
    const PartInspectorWords w = Recordings::partInspectorWords(inspected->part, inspected->manifest,
                                                                inspected->group.running, session_.calendar().zone);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("library.inspector.part"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Cleared first, so the label lists do not keep pointers into the old content, and the
    // sentences and speech row that this part lacks read as null.
    shown_ = {};
    shown_.uri = inspected->manifest.uriOf(inspected->part);
    shown_.group = inspected->group;
    auto* part = section(*column, content_, 8);
    shown_.heading = columnHead(content_, w.heading);
    part->addWidget(shown_.heading);
    shown_.time = LibraryWords::plainLabel(content_, LibraryWords::q(w.time), timeFont(), Theme::ink());
    shown_.time->setObjectName(QStringLiteral("library.inspector.time"));
    shown_.time->setContentsMargins(0, 0, 0, 4);
    part->addWidget(shown_.time);
    const bool clipped = w.clipped;
    table(*part, content_, w.levels, [clipped](const PartTableRow& r) { return levelInk(clipped, r); },
          shown_.levels);
    // The sentence label exists only when there is a sentence. Its presence is a flag in the
    // shape, so a sentence that appears or disappears brings a rebuild, while one whose wording
    // changes is rewritten in place.
    if (w.clippedSentence) {
        shown_.clipped = sentence(content_, *w.clippedSentence);
        shown_.clipped->setObjectName(QStringLiteral("library.inspector.clipped"));
        shown_.clipped->setContentsMargins(0, 4, 0, 0);
        part->addWidget(shown_.clipped);
    }
    if (w.droppedSentence) {
        shown_.dropped = sentence(content_, *w.droppedSentence);
        shown_.dropped->setObjectName(QStringLiteral("library.inspector.dropped"));
        shown_.dropped->setContentsMargins(0, 4, 0, 0);
        part->addWidget(shown_.dropped);
    }
    column->addWidget(new Rule(Qt::Horizontal, Theme::hairline(), content_));

    auto* recording = section(*column, content_, 8);
    auto* heading = new QHBoxLayout();
    heading->setContentsMargins(0, 0, 0, 4);
    heading->addWidget(columnHead(content_, "Recording"));
    heading->addStretch(1);
    auto* playAll = new QToolButton(content_);
    playAll->setObjectName(QStringLiteral("library.inspector.playall"));
    playAll->setText(LibraryWords::q(w.playAll));
    playAll->setToolTip(QStringLiteral("Play all"));
    playAll->setAutoRaise(true);
    playAll->setFocusPolicy(Qt::TabFocus);
    playAll->setFont(Theme::Font::label());
    QPalette pp = playAll->palette();
    pp.setColor(QPalette::ButtonText, Theme::accent());
    playAll->setPalette(pp);
    shown_.playAll = playAll;
    const RecordingGroup& group = shown_.group;
    // The group is read from shown_ at the click, not captured now. After updatePart has moved to
    // another recording, the same button plays that one without being connected again.
    QObject::connect(playAll, &QToolButton::clicked, content_, [this] { (void)session_.playAll(shown_.group); });
    heading->addWidget(playAll);
    recording->addLayout(heading);
    table(*recording, content_, w.recording, [](const PartTableRow&) { return Theme::inkSecondary(); },
          shown_.recording);
    // The speech buttons are made for one job, unlike Play all, which looks the recording up when
    // clicked. The layout is kept in shown_ so that recordingChanged can empty it and fill it for
    // another job.
    if (panel_ != nullptr) {
        auto* speech = new QHBoxLayout();
        speech->setSpacing(8);
        speech->setContentsMargins(0, 4, 0, 0);
        SpeechActions::addTo(*speech, content_, session_, group.jobID, *panel_);
        speech->addStretch(1);
        recording->addLayout(speech);
        shown_.speech = speech;
    }
    column->addWidget(new Rule(Qt::Horizontal, Theme::hairline(), content_));

    auto* file = section(*column, content_, 10);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* finder = new QPushButton(QStringLiteral("Show in File Manager"), content_);
    finder->setObjectName(QStringLiteral("library.inspector.finder"));
    finder->setFocusPolicy(Qt::TabFocus);
    finder->setToolTip(QStringLiteral("Select this part's file in the file manager"));
    // As with Play all, the uri is looked up at the click, so the button follows the part across
    // updates in place.
    QObject::connect(finder, &QPushButton::clicked, content_, [this] { (void)session_.revealInFinder(shown_.uri); });
    buttons->addWidget(finder);
    auto* remove = new QPushButton(QStringLiteral("Delete recording\u2026"), content_);
    shown_.remove = remove;
    remove->setObjectName(QStringLiteral("library.inspector.delete"));
    remove->setFocusPolicy(Qt::TabFocus);
    // Set once and not touched by updatePart: running is part of the shape, so a recording that
    // stops gets a new, enabled button through a rebuild.
    remove->setEnabled(!group.running);
    QPalette rp = remove->palette();
    rp.setColor(QPalette::ButtonText, group.running ? Theme::inkDisabled() : Theme::accentRec());
    rp.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::inkDisabled());
    remove->setPalette(rp);
    // The refusal names the job and so has to be renewed when another running recording takes this
    // place, which recordingChanged does. The other tip suits any finished recording and can stay.
    setPlainTip(remove, group.running ? LibraryWords::q(Recordings::deleteRefusalWords(group.jobID))
                                      : QStringLiteral("Delete every part of this recording"));
    QObject::connect(remove, &QPushButton::clicked, content_, [this] { askDelete(); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    file->addLayout(buttons);
    shown_.deleteLine = sentence(content_, w.deleteLine);
    file->addWidget(shown_.deleteLine);
    column->addStretch(1);
    column_->addWidget(content_);
    content_->show();
}

// Runs only while the current content was made by buildPart with the same shape, which is what
// keeps the pointers in shown_ valid and the row counts equal.
void LibraryInspector::updatePart() {
    // The same shape: each label takes its new words, and only those that differ tell the bus.
    const auto inspected = session_.inspectedPart();
    const PartInspectorWords w = Recordings::partInspectorWords(inspected->part, inspected->manifest,
                                                                inspected->group.running, session_.calendar().zone);
    // The old job is copied before the group is overwritten. recordingChanged reads the new group
    // from shown_, so it has to come after the assignment, and it is skipped between two parts of
    // one recording.
    const std::string recordingBefore = shown_.group.jobID;
    shown_.uri = inspected->manifest.uriOf(inspected->part);
    shown_.group = inspected->group;
    if (shown_.group.jobID != recordingBefore) {
        recordingChanged();
    }
    // Raised to capitals here as columnHead did at the start, so the heading looks the same after
    // an update as after a build.
    shown_.heading->setText(LibraryWords::q(w.heading).toUpper());
    shown_.time->setText(LibraryWords::q(w.time));
    for (size_t i = 0; i < w.levels.size() && i < shown_.levels.size(); ++i) {
        shown_.levels[i]->setText(LibraryWords::q(w.levels[i].value));
        // The colour is set again with the words, as the next part may be clipped where this one
        // was not. The recording rows below have one ink and need only their text.
        LibraryWords::setColour(shown_.levels[i], levelInk(w.clipped, w.levels[i]));
    }
    for (size_t i = 0; i < w.recording.size() && i < shown_.recording.size(); ++i) {
        shown_.recording[i]->setText(LibraryWords::q(w.recording[i].value));
    }
    if (shown_.clipped != nullptr && w.clippedSentence) {
        shown_.clipped->setText(LibraryWords::q(*w.clippedSentence));
    }
    if (shown_.dropped != nullptr && w.droppedSentence) {
        shown_.dropped->setText(LibraryWords::q(*w.droppedSentence));
    }
    shown_.playAll->setText(LibraryWords::q(w.playAll));
    shown_.deleteLine->setText(LibraryWords::q(w.deleteLine));
}

// Handles what depends on the recording rather than on the part: the refusal tip and the speech
// buttons. It expects shown_.group to hold the new recording already.
void LibraryInspector::recordingChanged() {
    // A running recording's Delete says which job holds it.
    if (shown_.group.running) {
        setPlainTip(shown_.remove, LibraryWords::q(Recordings::deleteRefusalWords(shown_.group.jobID)));
    }
    if (shown_.speech == nullptr || panel_ == nullptr) {
        return;
    }
    // The speech buttons act on the recording they were made for: made again in their place for this
    // one, the focus on the one of the same name if it was on one of them. As for the whole content,
    // only the session's queued flush lands here, never a click on one of them: they go at once.
    QWidget* focused = QApplication::focusWidget();
    QString heldName;
    // Taking an item out of the layout hands it over, and deleting it does not delete its widget,
    // so the two are deleted separately. The stretch at the end is an item without a widget. The
    // name of a focused button is saved before the button goes.
    while (QLayoutItem* item = shown_.speech->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (focused != nullptr && (w == focused || w->isAncestorOf(focused))) {
                heldName = w->objectName();
            }
            delete w;
        }
        delete item;
    }
    SpeechActions::addTo(*shown_.speech, content_, session_, shown_.group.jobID, *panel_);
    // The loop above took the old stretch out too; without a new one the buttons would no longer
    // be held to the left.
    shown_.speech->addStretch(1);
    // Shown now, not on the layout's next turn, so that the focus can be handed to one.
    for (int i = 0; i < shown_.speech->count(); ++i) {
        if (QWidget* w = shown_.speech->itemAt(i)->widget()) {
            w->show();
        }
    }
    // The new buttons have joined the end of the window's Tab order and are brought back before
    // the focus is handed over. When the focus was elsewhere the name is empty and it is not
    // moved.
    orderTabs();
    if (!heldName.isEmpty()) {
        handFocus(heldName);
    }
}

// Asks first and deletes only from the alert's Delete button. The part is read from the session
// again, and with none inspected no alert opens.
void LibraryInspector::askDelete() {
    const auto inspected = session_.inspectedPart();
    if (!inspected) {
        return;
    }
    const PartInspectorWords w = Recordings::partInspectorWords(inspected->part, inspected->manifest,
                                                                inspected->group.running, session_.calendar().zone);
    const std::string question = Recordings::deleteQuestion(channelTitleFor(session_, inspected->manifest),
                                                            inspected->group, session_.wallNow(), session_.calendar());
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("library.inspector.alert"));
    // The alert deletes itself on closing, and alert_ then turns null by itself, so deleteAlert
    // gives no stale pointer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Plain text keeps a channel title containing markup characters from being read as formatting.
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(LibraryWords::q(question));
    alert->setText(LibraryWords::q(question));
    alert->setInformativeText(LibraryWords::q(w.deleteLine));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("library.alert.cancel"));
    QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("library.alert.delete"));
    // Both Return and Escape lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Copied now because the alert stays open while the session goes on: the selection may move to
    // another recording, and the one named in the question must be the one deleted.
    const std::string uri = inspected->group.uri;
    // "Delete 446.1625, Today 12:02?" said done.
    QString done = LibraryWords::q(question);
    // "Delete " is 7 characters long, so mid(7) keeps what follows it. A question worded otherwise
    // is left without that change.
    if (done.startsWith(QStringLiteral("Delete "))) {
        done = QStringLiteral("Deleted ") + done.mid(7);
    }
    if (done.endsWith(QLatin1Char('?'))) {
        done.chop(1);
    }
    QObject::connect(remove, &QPushButton::clicked, this, [this, uri, done] {
        // The daemon is checked at the click rather than when the alert opens, as it may have gone
        // in between; without one nothing is sent and nothing is told.
        if (session_.fields().daemon) {
            tellIfSucceeded(this, done, session_.deleteRecording(uri));
        }
    });
    alert_ = alert;
    // open returns at once and does not wait for an answer, so the outcome arrives through the
    // connection above and session updates carry on meanwhile.
    alert->open();
}

} // namespace corvane::app
