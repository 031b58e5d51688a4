#pragma once

#include "CorvaneClient/Assistant/AssistantModels.hpp"
#include "Session/SessionWatch.hpp"

#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace corvane::app {

class AppSession;

// The text the person writes to the assistant: Return sends, Shift+Return breaks the line; one to
// four lines high. It edits the session's draft and nothing else.
class AssistantInput : public QPlainTextEdit {
public:
    explicit AssistantInput(QWidget* parent = nullptr);
    std::function<void()> submitted;
    std::function<void(bool)> focusChanged;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int linesShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The usage so far, the field box with Stop, and the hint while Return waits.
class AssistantField : public QWidget {
public:
    AssistantField(AppSession& session, QWidget* parent = nullptr);
    void setView(std::optional<ConversationView> view);
    bool canSend() const;
    void send();
    bool submitting() const { return submitting_; }
    AssistantInput* input() const { return input_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void restore(const std::string& draft);
    AppSession& session_;
    std::optional<ConversationView> view_;
    bool submitting_ = false;
    bool focused_ = false;
    QLabel* usage_;
    QWidget* box_;
    AssistantInput* input_;
    QPushButton* stop_;
    QLabel* hint_;
    SessionWatch watch_;
};

} // namespace corvane::app
