/*
 * Asks the desktop to show a file or open a folder. Both calls block the caller for up to about
 * five seconds and return no value on success, or the reason for a failure as text.
 */
#include "Shell/DefaultDesktopShell.hpp"

#include "pkg/systemd/RunAndWait.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include <cstring>

namespace corvane::app {

namespace {

constexpr int replyWithinMs = 5000;
constexpr std::chrono::seconds openWithin{5};

} // namespace

std::optional<std::string> DefaultDesktopShell::reveal(const std::string& path) {
    // xdg-open of a file would run its program; ShowItems only selects it.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs, not paths, so characters such as spaces are percent-encoded;
    // the empty string is the startup id.
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, replyWithinMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // An error reply may carry no message, in which case its D-Bus name is returned.
        return reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> DefaultDesktopShell::openFolder(const std::string& dir) {
    const auto outcome = tools::systemd::runAndWait({"xdg-open", dir}, openWithin);
    // Checked first, since an exit status means something only for a program that started and
    // ended in time.
    if (outcome.startError) {
        return std::string("xdg-open could not be run: ") + std::strerror(*outcome.startError);
    }
    if (outcome.timedOut) {
        // The 5 s in this text repeats openWithin and must change with it.
        return "xdg-open did not answer within 5 s";
    }
    if (outcome.status != 0) {
        return "xdg-open ended with status " + std::to_string(outcome.status);
    }
    return std::nullopt;
}

} // namespace corvane::app
