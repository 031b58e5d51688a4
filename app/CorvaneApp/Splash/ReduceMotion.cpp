/*
 * Decides whether to reduce motion, from an environment variable first and the desktop's setting
 * second. read() takes both sources as functions; system() supplies the real ones.
 */
#include "Splash/ReduceMotion.hpp"

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

namespace corvane::app {

bool ReduceMotion::read(const std::function<std::optional<std::string>(const char*)>& env, const Ask& ask) {
    if (const auto set = env("CORVANE_REDUCE_MOTION"); set && !set->empty()) {
        // Any other non-empty value, such as "0", means off, and the desktop is not asked.
        return *set == "1";
    }
    const auto answer = ask ? ask() : std::nullopt;
    // The sense is reversed: animations disabled means reduce motion. No answer means off.
    return answer && answer->starts_with("false");
}

bool ReduceMotion::system() {
    // Kept for the process's life, so later changes go unnoticed.
    static const bool on = read(
        [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        },
        []() -> std::optional<std::string> {
            const QString program = QStandardPaths::findExecutable("gsettings");
            if (program.isEmpty()) {
                return std::nullopt;
            }
            QProcess p;
            p.start(program, {"get", "org.gnome.desktop.interface", "enable-animations"});
            if (!p.waitForFinished(2000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                return std::nullopt;
            }
            return p.readAllStandardOutput().trimmed().toStdString();
        });
    return on;
}

} // namespace corvane::app
