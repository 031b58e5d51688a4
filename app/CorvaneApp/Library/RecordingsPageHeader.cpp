/*
 * Shows a channel's title and tuning words, and turns clicks on its record switch and Tune button
 * into session calls. show() supplies the channel and keeps a copy; until it has run, a click
 * reaches no channel and changes nothing in the session. The switch follows the session: both
 * show() and the click handler set it from switchOn(), so it can differ from what the user just
 * clicked.
 */
#include "Library/RecordingsPageHeader.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "Library/LibraryWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/SwitchTrack.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app {

RecordSwitchButton::RecordSwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Keeps a layout from stretching the switch, which is painted into the whole of rect().
    setFixedSize(sizeHint());
}

void RecordSwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SwitchTrack::paint(p, QRectF(rect()), isChecked(), isEnabled());
}

RecordingsPageHeader::RecordingsPageHeader(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("library.page.header"));
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(12);
    auto* words = new QVBoxLayout();
    words->setSpacing(3);
    QFont tf = Theme::Font::name();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.315);
    title_ = new ElidedLabel(tf, Theme::ink(), this);
    title_->setObjectName(QStringLiteral("library.page.title"));
    subtitle_ = LibraryWords::plainLabel(this, QString(), Theme::Font::value(), Theme::inkMuted());
    subtitle_->setObjectName(QStringLiteral("library.page.subtitle"));
    // Ignoring the width hint lets a long subtitle be cut off instead of forcing the header, and
    // the page with it, to grow wider.
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    words->addStretch(1);
    words->addWidget(title_);
    words->addWidget(subtitle_);
    words->addStretch(1);
    row->addLayout(words, 1);
    row->addSpacing(12);
    auto* recordWords = LibraryWords::plainLabel(this, QString(), Theme::Font::label(), Theme::inkSecondary());
    recordWords->setText(QStringLiteral("Record transmissions"));
    row->addWidget(recordWords);
    switch_ = new RecordSwitchButton(this);
    switch_->setObjectName(QStringLiteral("library.page.record"));
    switch_->setAccessibleName(QStringLiteral("Record transmissions"));
    // A check box, checked while recording, as the inspector's switch reads.
    accessibleSwitch(switch_);
    row->addWidget(switch_);
    tune_ = new QPushButton(QStringLiteral("Tune"), this);
    tune_->setObjectName(QStringLiteral("library.page.tune"));
    tune_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(tune_);

    // A checkable button has already toggled when clicked is emitted, so `on` is the state the
    // user asks for. setChecked() does not emit clicked, so setting the switch from code starts or
    // stops no recording.
    QObject::connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (channel_) {
            (void)session_.setRecording(on, *channel_);
        }
        // The switch shows what the session answers, not the click.
        const auto jobs = std::vector<corvane::v1::Job>(session_.fields().state.jobs.begin(),
                                                        session_.fields().state.jobs.end());
        // The jobs are read after setRecording(), so a change it made at once is counted. If the
        // session still answers off after a click to on, the switch goes back to off; that is also
        // why the call's own result can be dropped.
        if (channel_) {
            switch_->setChecked(session_.switchOn(channel_->frequencyHz, channel_->mode,
                                                  Recordings::activeJob(jobs, channel_->frequencyHz, channel_->mode)));
        }
    });
    QObject::connect(tune_, &QPushButton::clicked, this, [this] {
        if (channel_) {
            // A copy, because a show() during tune() would overwrite channel_ while the call still
            // refers to it.
            const RecordingChannel channel = *channel_;
            session_.tune(channel);
        }
    });
}

// Runs at each rebuild of the page that has a channel. The name hides QWidget::show() for callers
// of this class, so the page shows and hides the header with setVisible().
void RecordingsPageHeader::show(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups) {
    channel_ = channel;
    title_->setText(LibraryWords::q(channel.title()));
    subtitle_->setText(LibraryWords::q(LibraryWords::tuningWords(channel, groups) + " \u00B7 " +
                                       Recordings::pageWords(groups)));
    const std::vector<corvane::v1::Job> jobs(session_.fields().state.jobs.begin(), session_.fields().state.jobs.end());
    const auto active = Recordings::activeJob(jobs, channel.frequencyHz, channel.mode);
    switch_->setChecked(session_.switchOn(channel.frequencyHz, channel.mode, active));
    // Recording can be switched only over a live connection. The page watches the connection field
    // and rebuilds on a change, which brings this line up to date.
    switch_->setEnabled(session_.fields().connection.status == MirrorConnection::Status::live);
    // The tip goes by the active job and not by the switch: with a job it names the one that would
    // be stopped, without one it says what recording will do.
    setPlainTip(switch_,
                active ? LibraryWords::q("Stop recording " + active->job_id() + "; its parts stay on disk")
                       : QStringLiteral("Record this channel while its squelch is open, at the daemon's auto "
                                        "squelch. The daemon keeps recording after the window closes."));
    setPlainTip(tune_, LibraryWords::q("Back to Radio, tuned to " +
                                       BookmarkNaming::frequencyWords(channel.frequencyHz)));
}

} // namespace corvane::app
