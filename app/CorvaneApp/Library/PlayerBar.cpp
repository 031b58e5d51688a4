/*
 * Shows the selected or playing part with its transport buttons, progress and volume, and speaks
 * its changes. The buttons only ask the session; the session's field watches then call refresh(),
 * which reads everything anew and sets the widgets. When there is a part, refresh() ends in
 * tell(), which compares a snapshot of what sounds with the previous one and announces real
 * changes, not position ticks. The channel title is cached by job, so a tick does not look it up
 * again.
 */
#include "Library/PlayerBar.hpp"

#include "Library/LibraryGeometry.hpp"
#include "Library/LibraryTold.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/TickLabel.hpp"
#include "Radio/Transport/VolumeControl.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/PathGlyphs.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace corvane::app {

PlayerButton::PlayerButton(QWidget* parent) : QAbstractButton(parent) {
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(44, 44);
}

// Called on every refresh, so it repaints only on a real change.
void PlayerButton::setSounding(bool sounding) {
    if (sounding_ != sounding) {
        sounding_ = sounding;
        update();
    }
}

void PlayerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? Theme::accent() : Theme::border());
    p.drawEllipse(QRectF(0, 0, 44, 44));
    const QColor glyph = isEnabled() ? Theme::ground() : Theme::inkDisabled();
    if (sounding_) {
        // Centred in the circle: 15 + 14 / 2 = 22 across and 14 + 16 / 2 = 22 down.
        p.fillPath(PathGlyphs::pause(QRectF(15, 14, 14, 16)), glyph);
    } else {
        // This box's middle lies at 16 + 15 / 2 = 23.5, so the play glyph sits 1.5 to the right of
        // the circle's centre.
        p.fillPath(PathGlyphs::play(QRectF(16, 14, 15, 16)), glyph);
    }
}

PartStepButton::PartStepButton(bool next, QWidget* parent) : QAbstractButton(parent), next_(next) {
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(18, 18);
}

void PartStepButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred in the 18 by 18 button: 3 + 12 / 2 and 4 + 10 / 2 are both 9.
    const QRectF box(3, 4, 12, 10);
    p.fillPath(next_ ? PathGlyphs::next(box) : PathGlyphs::previous(box),
               isEnabled() ? Theme::inkTertiary() : Theme::inkDisabled());
}

PartProgressBar::PartProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pointer passes through to the box around the bar, whose tooltip shows over the bar too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PartProgressBar::setFraction(double fraction) {
    // NaN differs from itself, so without the second test a fraction that stays NaN would repaint
    // on every tick.
    if (fraction_ != fraction && !(std::isnan(fraction) && std::isnan(fraction_))) {
        fraction_ = fraction;
        update();
    }
}

void PartProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::border());
    // Drawn over the full-width ground; the fraction is clamped here because setFraction() stores
    // it as given.
    p.fillRect(QRectF(0, 0, width() * clampedFraction(fraction_), height()), Theme::accent());
}

PlayerBar::PlayerBar(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), names_(session, {Field::recordings, Field::bookmarks, Field::manifests}, [this] {
          // A change in these fields can rename the channel while the job stays the same, so the
          // cached title is dropped before the refresh.
          titleJob_.clear();
          refresh();
      }),
      watch_(session,
             {Field::state, Field::partPlayback, Field::selectedPartURI, Field::selectedRecordingChannel},
             [this] { refresh(); }) {
    setObjectName(QStringLiteral("player"));
    declareTabPart(this, TabPart::libraryPlayer);
    // The row's margins of 12 and 10 leave 66 of the 88 for its contents.
    setFixedHeight(88);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 10);
    row->setSpacing(20);

    auto* transport = new QHBoxLayout();
    transport->setSpacing(10);
    previous_ = new PartStepButton(false, this);
    previous_->setObjectName(QStringLiteral("player.previous"));
    previous_->setToolTip(QStringLiteral("Previous part"));
    play_ = new PlayerButton(this);
    play_->setObjectName(QStringLiteral("player.play"));
    next_ = new PartStepButton(true, this);
    next_->setObjectName(QStringLiteral("player.next"));
    next_->setToolTip(QStringLiteral("Next part"));
    transport->addWidget(previous_, 0, Qt::AlignVCenter);
    transport->addWidget(play_, 0, Qt::AlignVCenter);
    transport->addWidget(next_, 0, Qt::AlignVCenter);
    row->addLayout(transport);

    auto* wordsBox = new QWidget(this);
    // A fixed width, so that a longer title is cut and does not push the progress bar along.
    wordsBox->setFixedWidth(220);
    auto* words = new QVBoxLayout(wordsBox);
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(4);
    words->addStretch(1);
    title_ = new ElidedLabel(Theme::Font::label(), Theme::inkSecondary(), wordsBox);
    title_->setObjectName(QStringLiteral("player.title"));
    time_ = new ElidedLabel(Theme::Font::value(), Theme::ink(), wordsBox);
    time_->setObjectName(QStringLiteral("player.time"));
    hint_ = LibraryWords::plainLabel(wordsBox, QString(), Theme::Font::label(), Theme::inkTertiary());
    hint_->setObjectName(QStringLiteral("player.hint"));
    hint_->setText(QStringLiteral("No part selected. Click a part on the page to play it."));
    hint_->setWordWrap(true);
    // Room for two wrapped lines, rounded up: a spacing of 16.4 gives 33, where 32 would clip the
    // second.
    hint_->setMaximumHeight(int(std::ceil(QFontMetricsF(Theme::Font::label()).lineSpacing() * 2)));
    words->addWidget(title_);
    words->addWidget(time_);
    words->addWidget(hint_);
    words->addStretch(1);
    row->addWidget(wordsBox);

    auto* progressBox = new QWidget(this);
    progressBox->setToolTip(QStringLiteral("How far the part has played; a part plays from its start (no seeking in v1)"));
    auto* progress = new QHBoxLayout(progressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    played_ = new TickLabel(Theme::Font::valueSmall(), Theme::inkMuted(), progressBox);
    played_->setObjectName(QStringLiteral("player.played"));
    progress_ = new PartProgressBar(progressBox);
    progress_->setObjectName(QStringLiteral("player.progress"));
    length_ = new TickLabel(Theme::Font::valueSmall(), Theme::inkMuted(), progressBox);
    length_->setObjectName(QStringLiteral("player.length"));
    // Fixed sizes: a position tick changes the words, never the row's layout.
    const QFontMetrics small(Theme::Font::valueSmall());
    for (TickLabel* l : {played_, length_}) {
        // The width of the longest form expected, hours included, in the labels' own font.
        l->setFixedSize(small.horizontalAdvance(QStringLiteral("00:00:00.0")), small.height());
    }
    played_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress->addWidget(played_);
    progress->addWidget(progress_, 1);
    progress->addWidget(length_);
    row->addWidget(progressBox, 1);

    // The live audio's volume, captioned for the library: it keeps its own height, at the row's top.
    volume_ = new VolumeControl(session, true, this);
    row->addWidget(volume_, 0, Qt::AlignTop);

    QObject::connect(play_, &QAbstractButton::clicked, this, [this] { (void)session_.togglePlayer(); });
    QObject::connect(previous_, &QAbstractButton::clicked, this, [this] {
        // Set before the step, since the session's change may reach tell() from within the call.
        // It lets a part that is only selected be announced.
        stepAsked_ = true;
        (void)session_.stepPart(-1);
    });
    QObject::connect(next_, &QAbstractButton::clicked, this, [this] {
        stepAsked_ = true;
        (void)session_.stepPart(1);
    });
    // Comes last, as it uses the widgets made above; it gives the bar its first state and tell()
    // its first snapshot.
    refresh();
}

// Safe to call at any time after construction: it keeps no state from one call to the next but the
// cached title and the last snapshot told.
void PlayerBar::refresh() {
    ++refreshes_;
    const SessionFields& f = session_.fields();
    const auto player = session_.player();
    const auto playback = session_.playback();
    // A paused playback does not count as sounding, so the button then offers Play.
    const bool sounding = playback && !playback->paused();
    play_->setSounding(sounding);
    setPlainTip(play_, sounding ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Any one of the three is enough: a playback, a URI marked as playing before its playback
    // exists, or a part in the bar.
    play_->setEnabled(playback.has_value() || f.partPlayback.playingURI.has_value() || player.has_value());
    // A step needs a neighbour within the same manifest, so the first part has no previous one and
    // the last no next.
    previous_->setEnabled(player && Recordings::neighbourPart(player->uri, player->manifest, -1).has_value());
    next_->setEnabled(player && Recordings::neighbourPart(player->uri, player->manifest, 1).has_value());
    title_->setVisible(player.has_value());
    time_->setVisible(player.has_value());
    hint_->setVisible(!player);
    if (!player) {
        // Forgets the last snapshot, so the next part to enter the bar counts as a first reading
        // and is not announced.
        told_.reset();
        played_->setText(QStringLiteral("0:00.0"));
        length_->setText(QStringLiteral("0:00.0"));
        played_->setColour(Theme::inkDisabled());
        length_->setColour(Theme::inkDisabled());
        // The labels and the bar are set back to zero, or the last part's progress would stay
        // beside the hint.
        progress_->setFraction(0);
        return;
    }
    // Stays empty when the bar's part is not the one playing, which is not the same as a position
    // of 0 at its start.
    std::optional<uint64_t> frames;
    uint32_t rate = 0;
    if (f.partPlayback.playingURI && *f.partPlayback.playingURI == player->uri) {
        // A part marked as playing whose playback is not there yet reads as position 0 at rate 0.
        frames = playback ? playback->position() : 0;
        rate = playback ? playback->sample_rate() : 0;
    }
    // An empty job counts as not cached, which is how the names watch forces a new lookup.
    if (titleJob_ != player->manifest.jobID || titleJob_.empty()) {
        titleJob_ = player->manifest.jobID;
        titleWords_ = session_.channelTitle(player->manifest);
    }
    const PlayerWords w = Recordings::playerWords(titleWords_, player->part, player->manifest,
                                                  frames, rate, session_.wallNow(), session_.calendar());
    title_->setText(LibraryWords::q(w.title));
    time_->setText(LibraryWords::q(w.time));
    played_->setText(LibraryWords::q(w.played));
    length_->setText(LibraryWords::q(w.length));
    played_->setColour(Theme::inkMuted());
    length_->setColour(Theme::inkMuted());
    progress_->setFraction(w.fraction);
    // Called after the widgets are set, with the same words, so what is heard matches what is
    // shown.
    tell(player->uri, w);
}

// Takes the words already made for the bar, and decides whether the change since the last call is
// worth speaking.
void PlayerBar::tell(const std::string& uri, const PlayerWords& words) {
    const PartPlayback& pp = session_.fields().partPlayback;
    const auto playback = session_.playback();
    const bool ours = pp.playingURI && *pp.playingURI == uri;
    // The part is marked but its playback is missing. Returning before told_ is replaced keeps
    // this passing state from being taken for a stop.
    if (ours && !playback) {
        return;
    }
    // Holds no position, so two ticks of the same over compare equal. The playback and over are
    // left empty unless the bar's own part is the one playing.
    Told now{uri, ours ? pp.playbackID : std::nullopt, ours ? pp.playingOver : std::nullopt,
             !ours                ? Told::Sound::still
             : playback->paused() ? Told::Sound::paused
                                  : Told::Sound::playing};
    // The snapshot is stored even when nothing is said, so the next call compares with the latest
    // state and not with the last one spoken.
    const std::optional<Told> before = std::exchange(told_, now);
    // What the bar sounded stopped with it still in the bar: the part played out, or was stopped.
    const bool stopped = before && before->uri == now.uri && before->playback && !now.playback &&
                         now.sound == Told::Sound::still;
    // The first reading tells nothing, nor a part only selected.
    if (!before || *before == now || (now.sound == Told::Sound::still && !stepAsked_ && !stopped)) {
        return;
    }
    // Cleared only once a change gets past the tests above, so an unchanged refresh in between
    // does not use up the request.
    stepAsked_ = false;
    // The session tells a playback that ended on its own at its end from one stopped.
    const bool atEnd = stopped && session_.fields().playbackPlayedOut == before->playback;
    // The prefix stays empty for a part that was stepped to and is still: only its title and time
    // are spoken. If playback 7 of this part has gone, it is "Stopped at the end of" when the
    // session names 7 as played out, else "Stopped".
    QString said = now.sound == Told::Sound::playing  ? QStringLiteral("Playing ")
                   : now.sound == Told::Sound::paused ? QStringLiteral("Paused ")
                   : atEnd                            ? QStringLiteral("Stopped at the end of ")
                   : stopped                          ? QStringLiteral("Stopped ")
                                                      : QString();
    // A stop names what stopped: an over played out is not its whole part.
    if (const auto over = stopped ? before->over : now.over) {
        // After a stop the current snapshot has no over left, so the number comes from the one
        // before. A stop during over 3 begins "Stopped over 3, ".
        said += QStringLiteral("over %1, ").arg(*over);
    }
    said += LibraryWords::q(words.title) + QStringLiteral(", ") + LibraryWords::q(words.time);
    // The dots between the bar's words are heard as pauses.
    announce(this, QStringLiteral("player.told"), spokenWords(said));
}

void PlayerBar::paintEvent(QPaintEvent*) {
    // Fills the whole bar first; the child widgets are painted over it.
    QPainter(this).fillRect(rect(), Theme::chrome());
}

} // namespace corvane::app
