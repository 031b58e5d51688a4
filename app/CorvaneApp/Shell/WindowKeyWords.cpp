/*
 * Holds one pending announcement at a time: run stores the wording from before an action, and
 * follow compares it with the current wording after the action and on each session change.
 */
#include "Shell/WindowKeyWords.hpp"

#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QWidget>

namespace corvane::app {

WindowKeyWords::WindowKeyWords(AppSession& session, QWidget& window)
    : QObject(&window), session_(session), window_(window) {
    connect(&session_, &AppSession::changed, this, [this](FieldSet) { follow(); });
}

void WindowKeyWords::run(const std::function<void()>& act, std::function<QString()> words) {
    // Read before act, or there would be no old wording to compare. words_ is also set first,
    // since act may emit changed and reach follow before it returns.
    before_ = words();
    words_ = std::move(words);
    act();
    follow();
}

void WindowKeyWords::follow() {
    if (!words_) {
        return;
    }
    const QString now = words_();
    if (now == before_) {
        return;
    }
    // Cleared before announcing so one key is told once; the follow that ends run then returns
    // early. Words that became empty end the wait silently.
    words_ = nullptr;
    if (!now.isEmpty()) {
        announce(&window_, QStringLiteral("window.keyWords"), now);
    }
}

QString WindowKeyWords::muteWords(const AppSession& session) {
    if (!session.channel() || session.audioElsewhere()) {
        return {};
    }
    return session.isMuted() ? QStringLiteral("Muted: the channel's audio is detached; the radio keeps running")
                             : QStringLiteral("Unmuted: the channel's audio is attached again");
}

QString WindowKeyWords::frequencyWords(const AppSession& session) {
    const auto hz = session.displayHz();
    return hz ? QString::fromStdString(FrequencyEntry::exactWords(*hz)) : QString();
}

} // namespace corvane::app
