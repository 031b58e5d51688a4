#pragma once

#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace corvane::app {

// The About box: the brand mark, the name, the version and the build line, small and centred.
struct AboutPanel {
    // "0.2.0" of "0.2.0+c82e354".
    static std::string version(const std::string& versionStamp);
    // The box's rich text for a version stamp.
    static std::string text(const std::string& versionStamp);
    // Opened, not run: it returns at once and the box deletes itself when closed.
    static QMessageBox* show(QWidget* parent);
};

} // namespace corvane::app
