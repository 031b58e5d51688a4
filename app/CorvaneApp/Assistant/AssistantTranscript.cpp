#include "Assistant/AssistantTranscript.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Assistant/ReplyText.hpp"
#include "Assistant/StepView.hpp"
#include "Assistant/TranscriptColumn.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace corvane::app {

namespace {

ReplyText* replyText(const QString& text, QWidget* parent) {
    auto* t = new ReplyText(text, Theme::Font::reply(), Theme::inkSecondary(), parent);
    t->setObjectName(QStringLiteral("assistant.turn.text"));
    return t;
}

} // namespace

TurnView::TurnView(const TurnRow& turn, QWidget* parent)
    : QWidget(parent), turn_(turn), column_(new TranscriptColumn(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setRowGap(6);
    build();
}

void TurnView::build() {
    if (turn_.role == TurnRow::Role::user) {
        text_ = replyText(qText(turn_.text), this);
        text_->setPadding(QMargins(10, 6, 10, 6));
        text_->setMaximumWidth(bubbleWidth);
        // In a row after a stretch rather than aligned, so the wrapped bubble gets its full height.
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(text_);
        column_->addLayout(row);
        return;
    }
    for (const StepRow& step : turn_.steps) {
        auto* v = new StepView(step, this);
        steps_[step.callID] = v;
        column_->addWidget(v);
    }
    text_ = replyText(qText(turn_.text), this);
    text_->setVisible(!turn_.text.empty());
    column_->addWidget(text_);
    stopped_ = plainLabel(QStringLiteral("Stopped."), Theme::Font::aside(), Theme::inkFaint(), this, false);
    stopped_->setObjectName(QStringLiteral("assistant.stopped"));
    stopped_->setVisible(turn_.stopped);
    column_->addWidget(stopped_);
}

// Steps are kept by call id, so an open step stays open while the turn grows.
void TurnView::setTurn(const TurnRow& turn) {
    if (turn == turn_) {
        return;
    }
    const bool sameRole = turn.role == turn_.role;
    turn_ = turn;
    if (!sameRole) {
        delete text_;
        text_ = nullptr;
        delete stopped_;
        stopped_ = nullptr;
        while (QLayoutItem* item = column_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        steps_.clear();
        build();
        return;
    }
    if (text_->text() != qText(turn_.text)) {
        text_->setText(qText(turn_.text));
    }
    if (turn_.role == TurnRow::Role::user) {
        return;
    }
    std::map<std::string, StepView*> kept;
    int at = 0;
    for (const StepRow& step : turn_.steps) {
        StepView* v = nullptr;
        if (const auto it = steps_.find(step.callID); it != steps_.end()) {
            v = it->second;
            steps_.erase(it);
            v->setStep(step);
        } else {
            v = new StepView(step, this);
        }
        if (column_->indexOf(v) != at) {
            column_->removeWidget(v);
            column_->insertWidget(at, v);
        }
        kept[step.callID] = v;
        ++at;
    }
    for (auto& [id, gone] : steps_) {
        delete gone;
    }
    steps_ = std::move(kept);
    text_->setVisible(!turn_.text.empty());
    stopped_->setVisible(turn_.stopped);
}

void TurnView::paintEvent(QPaintEvent*) {
    if (turn_.role != TurnRow::Role::user || !text_) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::raised());
    p.drawRoundedRect(QRectF(text_->geometry()), 6, 6);
}

AssistantTranscript::AssistantTranscript(std::function<WaitingRow::Clock::time_point()> now, QWidget* parent)
    : QScrollArea(parent), now_(WaitingRow::orSystemClock(std::move(now))), column_(new QWidget(this)),
      list_(new TranscriptColumn(column_)), waiting_(new WaitingRow(now_, column_)) {
    setObjectName(QStringLiteral("assistant.transcript"));
    setFrameShape(QFrame::NoFrame);
    // A nameless stop: its turns are read where they are, the panel's controls take Tab.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setContentsMargins(16, 16, 16, 16);
    list_->addWidget(waiting_);
    waiting_->hide();
    setWidget(column_);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel());
    column_->setPalette(pal);
    viewport()->setPalette(pal);
    // Follows the bottom while it stood there.
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int v) { atBottom_ = v >= verticalScrollBar()->maximum(); });
    QObject::connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (atBottom_) {
            verticalScrollBar()->setValue(max);
        }
    });
}

// It scrolls, and takes the height the panel leaves it: the hint does not measure the turns (the
// scroll area's own would lay every turn out at the column's narrowest width first).
QSize AssistantTranscript::sizeHint() const {
    const int frame = 2 * frameWidth();
    return {column_->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + frame,
            8 * fontMetrics().height() + frame};
}

// The column takes the viewport's width before the scroll area measures it, so its turns are
// measured once, at that width.
void AssistantTranscript::resizeEvent(QResizeEvent* event) {
    const int width = std::max(viewport()->width(), column_->minimumSizeHint().width());
    if (column_->width() != width) {
        column_->resize(width, column_->height());
    }
    QScrollArea::resizeEvent(event);
}

TurnView* AssistantTranscript::turnView(const std::string& id) const {
    const auto it = turns_.find(id);
    return it == turns_.end() ? nullptr : it->second;
}

void AssistantTranscript::setView(const ConversationView& view) {
    std::map<std::string, TurnView*> kept;
    int at = 0;
    for (size_t i = 0; i < view.turns.size(); ++i) {
        const TurnRow& turn = view.turns[i];
        TurnView* v = nullptr;
        if (const auto it = turns_.find(turn.id); it != turns_.end()) {
            v = it->second;
            turns_.erase(it);
            v->setTurn(turn);
        } else {
            v = new TurnView(turn, column_);
        }
        // Above a turn: nothing for the first, 6 before the assistant's, 14 before the person's.
        const int gap = i == 0 ? 0 : turn.role == TurnRow::Role::assistant ? 6 : 14;
        if (v->contentsMargins().top() != gap) {
            v->setContentsMargins(0, gap, 0, 0);
        }
        // Kept turns mostly stay where they were: a look at the place, not a search of the list.
        if (const QLayoutItem* there = list_->itemAt(at); !there || there->widget() != v) {
            list_->removeWidget(v);
            list_->insertWidget(at, v);
        }
        kept[turn.id] = v;
        ++at;
    }
    for (auto& [id, gone] : turns_) {
        delete gone;
    }
    turns_ = std::move(kept);
    const bool waiting = view.isWaitingOnModel();
    // Without a time from the daemon the count starts when the row first shows, and keeps on.
    if (waiting && (view.lastChangeAt || waiting_->isHidden())) {
        waiting_->setContentsMargins(0, 6, 0, 0);
        waiting_->setSince(
            view.waitingSince(WaitingRow::TimePoint(now_ ? now_() : WaitingRow::Clock::now())));
    }
    waiting_->setVisible(waiting);
}

} // namespace corvane::app
