#include "Shell/SingleInstance.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace corvane::app {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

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
    if (bus.registerService(QString::fromLatin1(serviceName))) {
        return Claim::first;
    }
    bus.unregisterObject(QString::fromLatin1(objectPath));
    if (!bus.interface() || !bus.interface()->isServiceRegistered(QString::fromLatin1(serviceName))) {
        why = bus.lastError().message();
        return Claim::noBus;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                       QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(serviceName), QStringLiteral("Activate"));
    // Bounded: a first instance that hangs must not hang the second launch.
    bus.call(call, QDBus::Block, 2000);
    return Claim::another;
}

void SingleInstance::Activate() {
    if (onActivate) {
        onActivate();
    }
}

} // namespace corvane::app
