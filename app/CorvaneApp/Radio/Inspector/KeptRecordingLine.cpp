/*
 * Shows a sentence about a kept recording beside a Stop button, and shortens the sentence to the
 * width that is left. New words arrive through setKept and new widths through resizeEvent; both
 * end in fit, which writes the label from the full text held in words_. A press on Stop goes to
 * the session's queue instead of acting inside the click.
 */
#include "Radio/Inspector/KeptRecordingLine.hpp"

#include "Radio/Inspector/InspectorButtons.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace corvane::app {

namespace {

constexpr int rowSpacing = 4;
const QString closing = QStringLiteral(" \u00B7");

} // namespace

KeptRecordingLine::KeptRecordingLine(AppSession& session, QWidget* parent) : QWidget(parent) {
    identifiedGroup(this, QStringLiteral("inspector.kept"));
    setFont(Theme::Font::aside());
    sentence_ = new QLabel(this);
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setFont(Theme::Font::aside());
    // With the width ignored, a long sentence can't widen the row; fit works from the width of the
    // whole line.
    sentence_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette p = sentence_->palette();
    p.setColor(QPalette::WindowText, Theme::inkTertiary());
    sentence_->setPalette(p);
    stop_ = new PlainTextButton(QStringLiteral("Stop"), Theme::Font::aside(), Theme::inkSecondary(), this);
    stop_->setObjectName(QStringLiteral("inspector.kept.stop"));
    stop_->setToolTip(QStringLiteral("Stops this recording, and the window then lets the channel go"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    row->addWidget(sentence_, 1);
    row->addWidget(stop_);

    // The session may be gone before a click, or between the click and the queued task, so each
    // lambda tests the pointer for itself.
    QPointer<AppSession> owner(&session);
    QObject::connect(stop_, &QAbstractButton::clicked, this, [owner] {
        if (!owner) {
            return;
        }
        // The click returns at once; the task reads the kept recording as it is then, not as drawn.
        owner->services().queue->post([owner] {
            if (!owner) {
                return;
            }
            if (const auto kept = owner->keptRecording()) {
                (void)owner->stopRecording(kept->jobID, kept->hz, kept->mode);
            }
        });
    });
}

void KeptRecordingLine::setKept(const ChannelFollow::KeptRecording& kept) {
    const QString words = QString::fromStdString(kept.words);
    if (words != words_) {
        words_ = words;
        // Screen readers get the whole sentence, whatever fit cuts from the drawn one.
        setAccessibleName(words_);
        fit();
    }
}

QString KeptRecordingLine::shownSentence() const {
    return sentence_->text();
}

QSize KeptRecordingLine::minimumSizeHint() const {
    return {stop_->sizeHint().width(), std::max(stop_->sizeHint().height(), sentence_->sizeHint().height())};
}

void KeptRecordingLine::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit();
}

void KeptRecordingLine::fit() {
    const QFontMetricsF fm(sentence_->font());
    // The closing dot is measured apart and added after the cut, so it is not elided. At width
    // 200, with Stop 24 wide and the dot 6, the words get 166; a line too narrow gives a negative
    // room, taken as 0.
    const double room = width() - rowSpacing - stop_->sizeHint().width() - fm.horizontalAdvance(closing);
    sentence_->setText(fm.elidedText(words_, Qt::ElideMiddle, std::max(0.0, room)) + closing);
}

} // namespace corvane::app
