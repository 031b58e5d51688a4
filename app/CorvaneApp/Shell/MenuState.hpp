#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;

namespace corvane::app {

class AppSession;
class WindowKeyWords;

// The window's menu bar: every command with its shortcut, each a thin call on the session. Titles,
// checks and enabled states are set again on every change of the session, so they (and so the
// shortcuts) are right while no menu is open. Each action's objectName is "menu." and its words.
class MenuState : public QObject {
    Q_OBJECT

public:
    // What the window's owner does for the commands that are not the session's.
    struct Commands {
        std::function<void()> about;
        std::function<void()> checkForUpdates;
        std::function<bool()> canCheckForUpdates;
        std::function<void()> installCLITools;
        std::function<bool()> installingCLITools;
        std::function<void()> preferences;
        // Asks for a CHIRP export and answers with its path, or none when cancelled.
        std::function<void(std::function<void(std::optional<std::string>)>)> chooseCHIRP;
        std::function<void()> quit;
    };

    MenuState(AppSession& session, QMainWindow& window, Commands commands);

    // Titles, checks, enabled states and the bandwidth items from the session as it is now.
    void refresh();

    // The action of that objectName, or null.
    QAction* action(const QString& objectName) const;

private:
    QAction* add(QMenu* menu, const char* name, const QString& title, std::function<void()> run);
    QAction* addToggle(QMenu* menu, const char* name, const QString& title, std::function<void(bool)> set);
    void buildFile(QMenu* menu);
    void buildEdit(QMenu* menu);
    void buildView(QMenu* menu);
    void buildTune(QMenu* menu);
    void buildLibrary(QMenu* menu);
    void buildHelp(QMenu* menu);
    void rebuildBandwidths();

    AppSession& session_;
    QMainWindow& window_;
    Commands commands_;
    std::map<QString, QAction*> actions_;
    QMenu* bandwidthMenu_ = nullptr;
    std::vector<uint32_t> shownBandwidths_;
    WindowKeyWords* told_;
};

} // namespace corvane::app
