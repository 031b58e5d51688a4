/*
 * Builds the About box from the build's version stamp: text() makes the HTML, with version()
 * supplying the short number, and show() puts it in a message box.
 */
#include "Shell/AboutPanel.hpp"

#include "CorvaneClient/Link/CommandLineTool.hpp"
#include "Shell/AppIcon.hpp"
#include "common/Version.hpp"

#include <QMessageBox>

namespace corvane::app {

// Without a plus sign find() gives npos, and substr() then keeps the whole stamp.
std::string AboutPanel::version(const std::string& versionStamp) {
    return versionStamp.substr(0, versionStamp.find('+'));
}

std::string AboutPanel::text(const std::string& versionStamp) {
    std::string html = "<p align=\"center\"><b>Corvane</b></p><p align=\"center\">Version " +
                       version(versionStamp) + "</p>";
    if (const auto line = BuildInfo::aboutLine(versionStamp)) {
        // The line goes into rich text, so a < or & in it must be escaped to appear as written.
        const QString escaped = QString::fromStdString(*line).toHtmlEscaped();
        html += "<p align=\"center\"><small>" + escaped.toStdString() + "</small></p>";
    }
    return html;
}

// The returned pointer is good only until the box closes, since closing deletes it.
QMessageBox* AboutPanel::show(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("about"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Corvane"));
    box->setTextFormat(Qt::RichText);
    box->setText(QString::fromStdString(text(std::string(common::versionStamp()))));
    box->setIconPixmap(AppIcon::pixmap(64));
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
    return box;
}

} // namespace corvane::app
