#pragma once

#include "Session/Field.hpp"

#include <QMetaObject>

#include <functional>

namespace corvane::app {

class AppSession;

// A view's subscription: runs the slot after each changed() that names one of its fields, until
// the watch goes.
class SessionWatch {
public:
    SessionWatch(AppSession& session, FieldSet fields, std::function<void()> slot);
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

private:
    QMetaObject::Connection connection_;
};

} // namespace corvane::app
