#pragma once

#include "CorvaneClient/Recordings/SpeechRecords.hpp"

#include <string>

class QMenu;
class QWidget;
class QBoxLayout;

namespace corvane::app {

class AppSession;
class SavePanel;

// Which speech controls a recording offers now.
struct SpeechActions {
    bool transcribe = false; // "Transcribe"
    bool again = false;      // "Transcribe again…"
    bool exportWords = false; // "Export words…"

    static SpeechActions of(AppSession& session, const std::string& recordingID);
    bool any() const { return transcribe || again || exportWords; }
    // As menu items, the export as a submenu (a part row's context menu).
    static void addTo(QMenu& menu, AppSession& session, const std::string& recordingID, SavePanel& panel, QWidget* over);
    // As bordered buttons, the export as a button with a menu (the part inspector).
    static void addTo(QBoxLayout& row, QWidget* parent, AppSession& session, const std::string& recordingID,
                      SavePanel& panel);
    // Asks for the file, then writes the words there through the session.
    static void exportWith(SavePanel& panel, QWidget* over, AppSession& session, const std::string& recordingID,
                           SpeechExportFormat format);
};

} // namespace corvane::app
