/*
 * Works out a D-Bus name from the environment and tries to own it on the session bus. Whichever
 * process gets the name exports its object there; claim in a later process finds the name taken
 * and calls Activate on that object, which runs the holder's onActivate.
 */
#include "Shell/SingleInstance.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <algorithm>

namespace corvane::app {

SingleInstance::SingleInstance(QString busName, QObject* parent)
    : QObject(parent), busName_(std::move(busName)) {}

QString SingleInstance::busName(const Environment& env, std::string& refusal) {
    refusal.clear();
    const auto it = env.find("CORVANE_APP_INSTANCE");
    if (it == env.end() || it->second.empty()) {
        return QString::fromLatin1(serviceName);
    }
    const std::string& v = it->second;
    // Plain ASCII ranges, so accented letters are refused. v[0] exists because an empty value has
    // already returned above.
    const auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const bool valid = v.size() <= 64 && word(v[0]) && std::all_of(v.begin(), v.end(), [&](char c) {
                           return word(c) || (c >= '0' && c <= '9');
                       });
    if (!valid) {
        refusal = "CORVANE_APP_INSTANCE \"" + v +
                  "\" is not a name of letters, digits and underscores, so this app is the desktop's own one";
        return QString::fromLatin1(serviceName);
    }
    // "demo_2" gives com.quenlo.Corvane.demo_2, while "2demo" is refused for its leading digit and
    // gives the plain service name.
    return QString::fromLatin1(serviceName) + QLatin1Char('.') + QString::fromStdString(v);
}

SingleInstance::Claim SingleInstance::claim(QString& why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        why = bus.lastError().message();
        if (why.isEmpty()) {
            why = QStringLiteral("no session bus");
        }
        return Claim::noBus;
    }
    // The object first, so a second launch that finds the name also finds what answers under it.
    bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(busName_)) {
        return Claim::first;
    }
    // The name was not obtained, so the object exported for it is withdrawn.
    bus.unregisterObject(QString::fromLatin1(objectPath));
    // Registration can fail without another holder. Only a name that is registered has someone to
    // call; otherwise this process goes on as noBus.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(busName_)) {
        why = bus.lastError().message();
        return Claim::noBus;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName_, QString::fromLatin1(objectPath),
                                       QString::fromLatin1(serviceName), QStringLiteral("Activate"));
    // Bounded: a first instance that hangs must not hang the second launch.
    bus.call(call, QDBus::Block, 2000);
    return Claim::another;
}

void SingleInstance::Activate() {
    // Calling an empty std::function throws, so an Activate that comes before a handler is set
    // does nothing.
    if (onActivate) {
        onActivate();
    }
}

} // namespace corvane::app
