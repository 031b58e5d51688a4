#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace corvane::app {

// One app per desktop session: the first claims the bus name, a later launch asks it to come forward.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenlo.Corvane")

public:
    static constexpr const char* serviceName = "com.quenlo.Corvane";
    static constexpr const char* objectPath = "/com/quenlo/Corvane";

    enum class Claim {
        // This process holds the name and answers Activate.
        first,
        // Another process holds it and was asked to come forward.
        another,
        // No session bus answers: this process runs alone.
        noBus,
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // Registers the name, or asks its holder to come forward. why is set for noBus.
    Claim claim(QString& why);

    // What Activate does: show, raise and activate the main window.
    std::function<void()> onActivate;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();
};

} // namespace corvane::app
