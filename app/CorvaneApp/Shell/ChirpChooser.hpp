#pragma once

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace corvane::app {

// The CHIRP file chooser: one CSV file, opened over the window and never run, so nothing waits on it.
struct ChirpChooser {
    // Answers with the chosen file's path, or none when cancelled; the dialog deletes itself.
    static QFileDialog* open(QWidget* parent, std::function<void(std::optional<std::string>)> done);
};

} // namespace corvane::app
