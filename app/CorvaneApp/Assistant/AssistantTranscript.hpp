#pragma once

#include "Assistant/WaitingRow.hpp"
#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include <QScrollArea>
#include <QWidget>

#include <map>
#include <string>

class QLabel;

namespace corvane::app {

class ReplyText;
class StepView;
class TranscriptColumn;

// One turn: the person's words in a bubble at the trailing edge, or the assistant's steps, reply
// and stopped line. Its widgets are kept and only what differs is set.
class TurnView : public QWidget {
public:
    static constexpr int bubbleWidth = 230;
    explicit TurnView(const TurnRow& turn, QWidget* parent = nullptr);
    void setTurn(const TurnRow& turn);
    const TurnRow& turn() const { return turn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    TurnRow turn_;
    TranscriptColumn* column_;
    ReplyText* text_ = nullptr;
    QLabel* stopped_ = nullptr;
    std::map<std::string, StepView*> steps_;
};

// The turns of the conversation and, while the model works, the waiting row; it stays at the
// bottom while it stood there.
class AssistantTranscript : public QScrollArea {
public:
    AssistantTranscript(std::function<WaitingRow::Clock::time_point()> now, QWidget* parent = nullptr);
    void setView(const ConversationView& view);
    // The kept turn widgets, for the views' tests.
    TurnView* turnView(const std::string& id) const;
    WaitingRow* waitingRow() const { return waiting_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<WaitingRow::Clock::time_point()> now_;
    QWidget* column_;
    TranscriptColumn* list_;
    std::map<std::string, TurnView*> turns_;
    WaitingRow* waiting_;
    bool atBottom_ = true;
};

} // namespace corvane::app
