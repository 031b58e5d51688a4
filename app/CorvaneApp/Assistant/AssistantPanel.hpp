#pragma once

#include "Assistant/RepliesTold.hpp"
#include "Assistant/WaitingRow.hpp"
#include "CorvaneClient/Assistant/AssistantModels.hpp"
#include "Session/SessionWatch.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvane::app {

class AppSession;
class AssistantField;
class AssistantNoticeLine;
class AssistantTranscript;
class PendingCard;

// The square-and-pencil glyph that ends the conversation and starts empty.
class NewConversationButton : public QAbstractButton {
public:
    explicit NewConversationButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Assistant", the state word while there is a conversation, and New Conversation; 36 px high.
class AssistantHeader : public QWidget {
public:
    static constexpr int height = 36;
    explicit AssistantHeader(AppSession& session, QWidget* parent = nullptr);
    void setView(const std::optional<ConversationView>& view, bool lost);
    QString stateWord() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSession& session_;
    QLabel* state_;
    NewConversationButton* new_;
};

// What the assistant does and, without a model for it, the way to the settings.
class AssistantEmpty : public QWidget {
public:
    AssistantEmpty(std::function<void()> openSettings, QWidget* parent = nullptr);
    void setHasModel(bool hasModel);

private:
    QLabel* noModel_;
    QAbstractButton* settings_;
};

// Header, rule, the transcript or the empty state, the approval card, the notice lines, rule and
// the message field, folded afresh from the session's conversation on each change.
class AssistantPanel : public QWidget {
public:
    AssistantPanel(AppSession& session, std::function<WaitingRow::Clock::time_point()> now,
                   std::function<void()> openSettings, QWidget* parent = nullptr);
    // The assistant feature names a provider in the mirrored AI state (the daemon resolves the
    // model by provider).
    static bool hasAssistantModel(const corvane::v1::AIState& ai);

    AssistantTranscript* transcript() const { return transcript_; }
    AssistantField* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // Tells a screen reader, in one line, what came since the last change: a reply, a question, an
    // error or a notice, in the words the panel shows.
    void tell(const std::optional<ConversationView>& view);
    AppSession& session_;
    RepliesTold replies_;
    bool looked_ = false;
    std::optional<std::string> toldCall_;
    std::optional<std::string> toldError_;
    std::optional<std::string> toldNotice_;
    AssistantHeader* header_;
    AssistantEmpty* empty_;
    AssistantTranscript* transcript_;
    PendingCard* card_;
    AssistantNoticeLine* errorLine_;
    AssistantNoticeLine* noticeLine_;
    AssistantField* field_;
    SessionWatch watch_;
};

} // namespace corvane::app
