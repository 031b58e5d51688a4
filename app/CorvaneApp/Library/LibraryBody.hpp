#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <memory>

namespace corvane::app {

class AppSession;
class LibraryInspector;
class LibrarySidebar;
class PlayerBar;
class RecordingsPage;
class SavePanel;
class SpeechDialogs;

// The library place: the sidebar of recorded channels, the page, the inspector while shown, and
// the player bar along the foot.
class LibraryBody : public QWidget {
public:
    explicit LibraryBody(AppSession& session, QWidget* parent = nullptr);
    ~LibraryBody() override;
    LibrarySidebar* sidebar() const { return sidebar_; }
    RecordingsPage* page() const { return page_; }
    LibraryInspector* inspector() const { return inspector_; }
    PlayerBar* player() const { return player_; }
    SpeechDialogs* dialogs() const { return dialogs_; }
    // Tests hand in a fake; the body keeps the default otherwise.
    void setSavePanel(std::shared_ptr<SavePanel> panel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSession& session_;
    std::shared_ptr<SavePanel> panelOwner_;
    SavePanel* panel_ = nullptr;
    LibrarySidebar* sidebar_;
    RecordingsPage* page_;
    QWidget* inspectorRule_;
    LibraryInspector* inspector_;
    PlayerBar* player_;
    SpeechDialogs* dialogs_;
    SessionWatch watch_;
};

} // namespace corvane::app
