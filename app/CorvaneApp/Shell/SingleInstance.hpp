#pragma once

#include "CorvaneClient/Link/Environment.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace corvane::app {

// One app per desktop session and instance name: the first claims the bus name, a later launch asks
// it to come forward. CORVANE_APP_INSTANCE names an instance of its own (the demo's app beside the
// user's): its bus name is the service name, a full stop and that name.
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

    explicit SingleInstance(QString busName = QString::fromLatin1(serviceName), QObject* parent = nullptr);

    // The bus name the environment asks for. A CORVANE_APP_INSTANCE that is not a name of letters,
    // digits and underscores, at most 64 and not starting with a digit, gives the plain service
    // name and the words that say so in refusal.
    static QString busName(const Environment& env, std::string& refusal);
    const QString& name() const { return busName_; }

    // Registers the name, or asks its holder to come forward. why is set for noBus.
    Claim claim(QString& why);

    // What Activate does: show, raise and activate the main window.
    std::function<void()> onActivate;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

private:
    QString busName_;
};

} // namespace corvane::app
