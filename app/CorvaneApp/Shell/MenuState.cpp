/*
 * Builds the menu bar and keeps its checks, titles and enabled states equal to the session's.
 * Triggering an action calls the session or one of the host's optional commands; the session's
 * changed signal then leads to refresh, which reads everything anew. Actions are registered under
 * their object names, and refresh finds them by name without a null test, so the menus must be
 * built before it first runs. The bandwidth entries are the exception to building once: refresh
 * replaces them when the offered widths change.
 */
#include "Shell/MenuState.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "Session/AppSession.hpp"
#include "Shell/WindowKeyWords.hpp"
#include "Theme/FocusedKeys.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <tuple>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// The modes the Mode menu offers, in its order (raw IQ is not one).
constexpr v1::DemodMode offeredModes[] = {v1::AM, v1::NFM, v1::WFM, v1::USB, v1::LSB, v1::CW};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The answer holds only for the state at the call, so refresh asks again each time.
bool assistantAvailable(const AppSession& session) {
    return AISettings::hasAnyAI(session.fields().state.ai, ProviderCatalog::all());
}

// The menu's own key and the desktop's zoom key; once when they are the same (Ctrl+- on most
// desktops), since one key twice on an action is ambiguous and fires neither.
QList<QKeySequence> zoomKeys(const QKeySequence& own, QKeySequence::StandardKey standard) {
    // The menu's own key stays first, as Qt shows the first shortcut of the list beside the title.
    // Where the desktop zooms in with Ctrl++, the list becomes Ctrl+= and then Ctrl++.
    QList<QKeySequence> keys{own};
    for (const QKeySequence& k : QKeySequence::keyBindings(standard)) {
        if (!keys.contains(k)) {
            keys.append(k);
        }
    }
    return keys;
}

// Without a channel the mode is unspecified. rebuildBandwidths does not take that value but falls
// back to NFM.
int channelMode(const AppSession& session) {
    const auto channel = session.channel();
    return channel ? channel->mode() : v1::DEMOD_MODE_UNSPECIFIED;
}

} // namespace

// The window is the parent and so deletes this object along with itself. The connection and the
// first refresh come after the build calls because refresh expects the named actions to exist.
MenuState::MenuState(AppSession& session, QMainWindow& window, Commands commands)
    : QObject(&window), session_(session), window_(window), commands_(std::move(commands)),
      told_(new WindowKeyWords(session, window)) {
    // Space and the arrows below are bare keys: a focused control takes them first.
    installFocusedKeys();
    QMenuBar* bar = window_.menuBar();
    buildFile(bar->addMenu(QStringLiteral("&File")));
    buildEdit(bar->addMenu(QStringLiteral("&Edit")));
    buildView(bar->addMenu(QStringLiteral("&View")));
    buildTune(bar->addMenu(QStringLiteral("&Tune")));
    buildLibrary(bar->addMenu(QStringLiteral("&Library")));
    buildHelp(bar->addMenu(QStringLiteral("&Help")));
    // The set of changed fields is ignored: one change may touch several entries, and setting an
    // unchanged value again costs little.
    connect(&session_, &AppSession::changed, this, [this](FieldSet) { refresh(); });
    refresh();
}

// The object name is also the key in actions_, so it must be unique: a second action of the same
// name would replace the first in the map. The action is returned for the caller to add a shortcut
// or a role.
QAction* MenuState::add(QMenu* menu, const char* name, const QString& title, std::function<void()> run) {
    auto* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    // Reached from anywhere in the window, menu open or not.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_[action->objectName()] = action;
    return action;
}

// Qt flips the check before triggered is sent, so refresh afterwards puts it back to what the
// session says. If the session did not take up the change, the check returns to where it was.
// setChecked does not send triggered, so this cannot loop.
QAction* MenuState::addToggle(QMenu* menu, const char* name, const QString& title, std::function<void(bool)> set) {
    auto* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    action->setShortcutContext(Qt::WindowShortcut);
    // The check shows the session, not the click: the click only asks for the change.
    connect(action, &QAction::triggered, this, [this, set = std::move(set)](bool on) {
        set(on);
        refresh();
    });
    actions_[action->objectName()] = action;
    return action;
}

// Gives null for an unknown name. Bandwidth names come and go with the mode, so a caller must not
// count on one of them.
QAction* MenuState::action(const QString& objectName) const {
    auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

void MenuState::buildFile(QMenu* menu) {
    addToggle(menu, "menu.record", QStringLiteral("Record Transmissions"), [this](bool on) {
        session_.setRecording(on);
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    menu->addSeparator();
    add(menu, "menu.showRecordings", QStringLiteral("Show Recordings in File Manager"),
        [this] { session_.showRecordingsInFinder(); });
    add(menu, "menu.importCHIRP", QStringLiteral("Import CHIRP…"), [this] {
        // Each host command may be left empty; its entry then does nothing when chosen.
        if (!commands_.chooseCHIRP) {
            return;
        }
        // The answer may come after the menus are gone; the session outlives them.
        commands_.chooseCHIRP([session = QPointer<AppSession>(&session_)](std::optional<std::string> path) {
            // No path means that nothing was chosen, and an empty pointer that the session is
            // gone; either way nothing is imported.
            if (path && session) {
                session->importCHIRP(*path);
            }
        });
    });
    menu->addSeparator();
    QAction* quit = add(menu, "menu.quit", QStringLiteral("Quit"), [this] {
        if (commands_.quit) {
            commands_.quit();
        }
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quitting is the whole app's: the key works from the settings window as well.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // The role lets Qt move the entry to the application menu where the platform has one, as macOS
    // does; elsewhere it stays here. Preferences and About carry theirs for the same reason.
    quit->setMenuRole(QAction::QuitRole);
}

void MenuState::buildEdit(QMenu* menu) {
    QAction* prefs = add(menu, "menu.preferences", QStringLiteral("Preferences…"), [this] {
        if (commands_.preferences) {
            commands_.preferences();
        }
    });
    prefs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    prefs->setMenuRole(QAction::PreferencesRole);
}

void MenuState::buildView(QMenu* menu) {
    // Switching a place off changes nothing: only switching another one on moves the window.
    for (auto [name, title, place, key] :
         {std::tuple{"menu.place.radio", "Radio", WindowPlace::radio, Qt::Key_1},
          std::tuple{"menu.place.library", "Library", WindowPlace::library, Qt::Key_2}}) {
        // The place is copied into p because a lambda cannot capture a structured binding by name
        // before C++20. Choosing the place already shown unchecks it for a moment, then
        // addToggle's refresh checks it again.
        addToggle(menu, name, QString::fromLatin1(title), [this, p = place](bool on) {
            if (on) {
                session_.setPlace(p);
            }
        })->setShortcut(QKeySequence(Qt::CTRL | key));
    }
    menu->addSeparator();
    // This title and the assistant's are only a start: refresh words them as Show or Hide by what
    // is on screen.
    add(menu, "menu.inspector", QStringLiteral("Hide Inspector"), [this] { session_.toggleInspector(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    add(menu, "menu.assistant", QStringLiteral("Show Assistant"), [this] { session_.toggleAssistant(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    menu->addSeparator();
    add(menu, "menu.zoomIn", QStringLiteral("Zoom In"), [this] { session_.stepZoom(&AppSession::zoomIn); })
        ->setShortcuts(zoomKeys(QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence::ZoomIn));
    add(menu, "menu.zoomOut", QStringLiteral("Zoom Out"), [this] { session_.stepZoom(&AppSession::zoomOut); })
        ->setShortcuts(zoomKeys(QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence::ZoomOut));
    addToggle(menu, "menu.maxHold", QStringLiteral("Max Hold"), [this](bool on) { session_.setMaxHold(on); });
    add(menu, "menu.clearMaxHold", QStringLiteral("Clear Max Hold"), [this] { session_.clearMaxHold(); });
}

void MenuState::buildTune(QMenu* menu) {
    // The window's own keys: no focused control shows what they did, so its words are told.
    const auto tuned = [this] { return WindowKeyWords::frequencyWords(session_); };
    // The words go along as a function, not as text, because the frequency is not known when the
    // menu is built. Right and Left are also the keys of the library's part actions; refresh sees
    // to it that only one side is enabled.
    add(menu, "menu.tuneUp", QStringLiteral("Tune Up"), [this, tuned] {
        told_->run([this] { session_.pressArrow(+1); }, tuned);
    })->setShortcut(QKeySequence(Qt::Key_Right));
    add(menu, "menu.tuneDown", QStringLiteral("Tune Down"), [this, tuned] {
        told_->run([this] { session_.pressArrow(-1); }, tuned);
    })->setShortcut(QKeySequence(Qt::Key_Left));
    add(menu, "menu.fineTuneUp", QStringLiteral("Fine Tune Up"), [this, tuned] {
        told_->run([this] { session_.step(+1, true); }, tuned);
    })->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Right));
    add(menu, "menu.fineTuneDown", QStringLiteral("Fine Tune Down"), [this, tuned] {
        told_->run([this] { session_.step(-1, true); }, tuned);
    })->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Left));
    menu->addSeparator();
    add(menu, "menu.enterFrequency", QStringLiteral("Enter Frequency…"),
        [this] {
            // The field stands in the radio place: elsewhere the ask would wait for ever.
            session_.setPlace(WindowPlace::radio);
            session_.setFrequencyEntryShown(true);
        })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    add(menu, "menu.goTo", QStringLiteral("Go to…"), [this] {
        // The place comes first here too, as the filter to be focused belongs to the radio place.
        session_.setPlace(WindowPlace::radio);
        session_.setFilterFocused(true);
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    add(menu, "menu.snapToBookmark", QStringLiteral("Snap to Nearest Bookmark"), [this] {
        // Does nothing while no frequency is tuned or when there is no nearest bookmark to find.
        const auto hz = session_.tunedHz();
        if (!hz) {
            return;
        }
        if (const auto bookmark = session_.fields().bookmarks.nearest(*hz)) {
            session_.tune(*bookmark);
        }
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    add(menu, "menu.centreOnStrongest", QStringLiteral("Centre on Strongest Signal"),
        [this] { session_.centreOnStrongest(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    menu->addSeparator();
    QMenu* modes = menu->addMenu(QStringLiteral("Mode"));
    modes->setObjectName(QStringLiteral("menu.mode"));
    // Made without add, since these have no shortcut to give a context to. They still go into
    // actions_, so action() finds them by menu.mode. and the mode's word.
    for (v1::DemodMode mode : offeredModes) {
        const std::string name = "menu.mode." + DemodMode::word(mode);
        QAction* a = modes->addAction(text(DemodMode::word(mode)));
        a->setObjectName(text(name));
        connect(a, &QAction::triggered, this, [this, mode] { session_.setMode(mode); });
        actions_[a->objectName()] = a;
    }
    // Left empty here; the first refresh fills it through rebuildBandwidths.
    bandwidthMenu_ = menu->addMenu(QStringLiteral("Bandwidth"));
    bandwidthMenu_->setObjectName(QStringLiteral("menu.bandwidth"));
    menu->addSeparator();
    add(menu, "menu.bookmarkCurrent", QStringLiteral("Bookmark This Frequency"),
        [this] { session_.bookmarkCurrent(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // The title is a start only, as refresh swaps it with Unmute.
    add(menu, "menu.mute", QStringLiteral("Mute"), [this] {
        told_->run([this] { session_.pressSpace(); }, [this] { return WindowKeyWords::muteWords(session_); });
    })->setShortcut(QKeySequence(Qt::Key_Space));
    add(menu, "menu.stopListening", QStringLiteral("Stop Listening"), [this] { session_.stopListening(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
}

void MenuState::buildLibrary(QMenu* menu) {
    // The player bar tells what now plays or pauses, whichever key or button did it.
    add(menu, "menu.play", QStringLiteral("Play"), [this] { session_.pressSpace(); })
        ->setShortcut(QKeySequence(Qt::Key_Space));
    add(menu, "menu.stop", QStringLiteral("Stop"), [this] { session_.stopPlayback(); });
    add(menu, "menu.previousPart", QStringLiteral("Previous Part"), [this] { session_.pressArrow(-1); })
        ->setShortcut(QKeySequence(Qt::Key_Left));
    add(menu, "menu.nextPart", QStringLiteral("Next Part"), [this] { session_.pressArrow(+1); })
        ->setShortcut(QKeySequence(Qt::Key_Right));
}

void MenuState::buildHelp(QMenu* menu) {
    QAction* about = add(menu, "menu.about", QStringLiteral("About Corvane"), [this] {
        if (commands_.about) {
            commands_.about();
        }
    });
    about->setMenuRole(QAction::AboutRole);
    add(menu, "menu.checkForUpdates", QStringLiteral("Check for Updates…"), [this] {
        if (commands_.checkForUpdates) {
            commands_.checkForUpdates();
        }
    });
    menu->addSeparator();
    add(menu, "menu.installCLITools", QStringLiteral("Install CLI Tools…"), [this] {
        if (commands_.installCLITools) {
            commands_.installCLITools();
        }
    });
}

void MenuState::rebuildBandwidths() {
    // With no channel the list for NFM is offered, so the submenu does not depend on something
    // being tuned.
    const int mode = session_.channel() ? channelMode(session_) : v1::NFM;
    std::vector<uint32_t> widths = DemodMode::offeredBandwidthsHz(mode);
    // refresh runs on any session change, and clearing the submenu then would pull the entries
    // from under a user who has it open. The test for an empty menu lets the first call through.
    if (widths == shownBandwidths_ && !bandwidthMenu_->isEmpty()) {
        return;
    }
    shownBandwidths_ = widths;
    // Must come before clear(), which deletes the actions: their names could not be read
    // afterwards, and actions_ would be left with dangling pointers.
    for (QAction* a : bandwidthMenu_->actions()) {
        actions_.erase(a->objectName());
    }
    bandwidthMenu_->clear();
    for (uint32_t hz : widths) {
        QAction* a = bandwidthMenu_->addAction(text(Frequency::width(hz)));
        // The width in hertz makes the name unique: 12500 gives menu.bandwidth.12500.
        a->setObjectName(QStringLiteral("menu.bandwidth.%1").arg(hz));
        connect(a, &QAction::triggered, this, [this, hz] { session_.setBandwidth(hz); });
        actions_[a->objectName()] = a;
    }
}

// Sets each entry from the session alone and keeps no state of its own except the shown widths, so
// it can be called at any time and any number of times.
void MenuState::refresh() {
    const SessionFields& f = session_.fields();
    const bool library = f.place == WindowPlace::library;

    // The check belongs to the tuned frequency and mode, not to recording in general, so retuning
    // can change it without a click.
    action(QStringLiteral("menu.record"))
        ->setChecked(session_.switchOn(session_.tunedHz(), static_cast<v1::DemodMode>(channelMode(session_)),
                                       session_.recordingJob()));

    action(QStringLiteral("menu.place.radio"))->setChecked(!library);
    action(QStringLiteral("menu.place.library"))->setChecked(library);
    action(QStringLiteral("menu.inspector"))
        ->setText(f.inspectorShown ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"));
    QAction* assistant = action(QStringLiteral("menu.assistant"));
    assistant->setText(f.assistantShown ? QStringLiteral("Hide Assistant") : QStringLiteral("Show Assistant"));
    // The title still changes while the entry is disabled, so it reads correctly once an AI is
    // there.
    assistant->setEnabled(assistantAvailable(session_));
    action(QStringLiteral("menu.maxHold"))->setChecked(f.maxHold);

    // One of each pair of plain keys is enabled in either place, so the key never is ambiguous.
    for (const char* name : {"menu.tuneUp", "menu.tuneDown", "menu.mute"}) {
        action(QString::fromLatin1(name))->setEnabled(!library);
    }
    // Stop has no key of its own and is here only because it belongs to the library's playback.
    for (const char* name : {"menu.play", "menu.stop", "menu.previousPart", "menu.nextPart"}) {
        action(QString::fromLatin1(name))->setEnabled(library);
    }
    action(QStringLiteral("menu.mute"))
        ->setText(session_.isMuted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    const auto playback = session_.playback();
    // Three states: nothing loaded gives Play, a paused playback Resume, a running one Pause.
    action(QStringLiteral("menu.play"))
        ->setText(!playback          ? QStringLiteral("Play")
                  : playback->paused() ? QStringLiteral("Resume")
                                       : QStringLiteral("Pause"));

    // An unset callback counts as no here, so the entry is disabled. For the CLI tools below it is
    // the other way round: unset means that no installation is running, and the entry stays
    // enabled.
    action(QStringLiteral("menu.checkForUpdates"))
        ->setEnabled(commands_.canCheckForUpdates && commands_.canCheckForUpdates());
    action(QStringLiteral("menu.installCLITools"))
        ->setEnabled(!(commands_.installingCLITools && commands_.installingCLITools()));

    // Returns early when the widths are the same, so calling it on each refresh is cheap.
    rebuildBandwidths();
}

} // namespace corvane::app
