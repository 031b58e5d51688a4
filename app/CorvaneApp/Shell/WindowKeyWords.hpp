#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace corvane::app {

class AppSession;

// A window key that acts where no focused control takes it (Space mutes, the arrows tune)
// changes what the screen shows and no focused control says so: once the session shows the change,
// its words are told to assistive technologies in the window, as a sighted person reads them there.
class WindowKeyWords : public QObject {
public:
    WindowKeyWords(AppSession& session, QWidget& window);

    // Runs act; words are told once they read otherwise than before it, at once or when the session
    // changes. A later key replaces what an earlier one still waits for.
    void run(const std::function<void()>& act, std::function<QString()> words);

    // What the Mute button shows, the tuned frequency: the views' own words.
    static QString muteWords(const AppSession& session);
    static QString frequencyWords(const AppSession& session);

private:
    void follow();

    AppSession& session_;
    QWidget& window_;
    std::function<QString()> words_;
    QString before_;
};

} // namespace corvane::app
