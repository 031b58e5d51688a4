#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace corvane::app {

// Asks where to save a file without waiting for the answer: `chosen` runs with the path once the
// user confirms, and never after a cancel.
class SavePanel {
public:
    struct Ask {
        QString suggestedName; // "<id>.srt"
        QString filter;        // "SRT subtitles (*.srt)"
        QString suffix;        // "srt"
    };
    virtual ~SavePanel() = default;
    virtual void ask(QWidget* over, const Ask& ask, std::function<void(std::string path)> chosen) = 0;
};

// A window-modal QFileDialog opened with open(); the path comes from fileSelected.
class DefaultSavePanel : public SavePanel {
public:
    void ask(QWidget* over, const Ask& ask, std::function<void(std::string path)> chosen) override;
};

} // namespace corvane::app
