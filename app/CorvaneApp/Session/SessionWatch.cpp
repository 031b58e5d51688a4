/*
 * Passes the session's changed signal on to a slot only when the changed fields meet the watched
 * ones; the connection keeps its own copies of both until the destructor cuts it.
 */
#include "Session/SessionWatch.hpp"

#include "Session/AppSession.hpp"

namespace corvane::app {

SessionWatch::SessionWatch(AppSession& session, FieldSet fields, std::function<void()> slot) {
    connection_ = QObject::connect(&session, &AppSession::changed, [fields, slot = std::move(slot)](FieldSet changed) {
        if (changed.intersects(fields)) {
            slot();
        }
    });
}

SessionWatch::~SessionWatch() {
    QObject::disconnect(connection_);
}

} // namespace corvane::app
