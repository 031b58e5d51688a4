#pragma once

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "FakeCredentials.hpp"
#include "SessionHarness.hpp"

#include <QCoreApplication>

#include <functional>
#include <string>

namespace corvane::app::testing {

// A session for the AI settings' views: linked to a credentials service in memory, its AI state set
// as the mirror would, and Qt's events run with the session's queue.
struct AISession {
    SessionHarness h;
    OpenSession* s = &h.open();

    void settle() {
        h.settle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Runs the session's queue and Qt's events until done holds; false after 10 s.
    bool until(const std::function<bool()>& done) {
        return h.runQueuedUntil([&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return done();
        });
    }
    void link(const FakeCredentials& fake) {
        s->store(Field::daemon, s->f_.daemon,
                 DaemonConnection::open(fake.socketPath(), ClientIdentity{"app_test", "app", "Corvane"}));
        settle();
    }
    // The assistant feature set to call this provider's model.
    static void chooseAssistant(corvane::v1::AIState& ai, const std::string& provider,
                                const std::string& model) {
        corvane::v1::FeatureModel* chosen = ai.add_features();
        chosen->set_feature("assistant");
        chosen->set_provider(provider);
        chosen->set_model(model);
    }
    void setAI(const corvane::v1::AIState& ai) {
        MirrorState state = s->fields().state;
        state.ai = ai;
        s->store(Field::state, s->f_.state, state, [](const auto&) {});
        settle();
    }
};

} // namespace corvane::app::testing
