#pragma once

#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include <QAbstractButton>
#include <QLayout>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace corvane::app {

class AppSession;

// The card's button look: text only, or filled (Allow); greyed while an answer is out. Held, it
// stays enabled to Qt so the focus stays on it, and reads as unavailable to a screen reader.
class AssistantButton : public QAbstractButton {
public:
    AssistantButton(const QString& text, bool filled, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setHeld(bool held);
    bool held() const { return held_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool filled_;
    bool held_ = false;
};

// Decline, "Allow in this chat" and Allow in one row at the trailing edge when they fit, else
// "Allow in this chat" above a row of the other two.
class CardButtonsLayout : public QLayout {
public:
    explicit CardButtonsLayout(QWidget* parent);
    ~CardButtonsLayout() override;
    void setButtons(QWidget* decline, QWidget* conversation, QWidget* allow);
    bool isRow(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    QWidget* decline_ = nullptr;
    QWidget* conversation_ = nullptr;
    QWidget* allow_ = nullptr;
};

// The approval question and its answers; one answer per question at a time.
class PendingCard : public QWidget {
public:
    PendingCard(AppSession& session, QWidget* parent = nullptr);
    void setQuestion(const PendingQuestion& question);
    const std::optional<PendingQuestion>& question() const { return question_; }
    // The answer the focus goes to when the card shows a question it did not show before.
    QWidget* firstAnswer() const;
    const std::optional<std::string>& answering() const { return answering_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool approve, corvane::v1::ApprovalScope scope);
    void follow();
    AppSession& session_;
    std::optional<PendingQuestion> question_;
    std::optional<std::string> answering_;
    QLabel* question_label_;
    QLabel* note_;
    QWidget* buttons_;
    AssistantButton* decline_;
    AssistantButton* conversation_;
    AssistantButton* allow_;
};

// One notice under the card, with the way to the settings when it points there.
class AssistantNoticeLine : public QWidget {
public:
    AssistantNoticeLine(std::function<void()> openSettings, QWidget* parent = nullptr);
    void setNotice(const QString& text, const QColor& colour, bool settings);
    QString text() const;

private:
    QLabel* text_;
    QAbstractButton* settings_;
};

} // namespace corvane::app
