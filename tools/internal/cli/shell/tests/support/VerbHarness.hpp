#pragma once

// A verb session on the in-process tune fake, with the command's streams captured. Tests derive
// from it and add the opening step of the verb they test.

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <stop_token>

namespace corvane::tools::testing {

// The fixture of a test that needs no radio: the fake's state as it starts.
inline void noFixture(corvane::v1::GetStateResponse&) {}

struct VerbHarness {
    TuneFake fake;
    std::ostringstream out, err;
    cli::App app;
    std::stop_source stop;
    Context ctx{stop.get_token()};
    std::optional<cli::VerbSession> vs;

    explicit VerbHarness(const std::function<void(corvane::v1::GetStateResponse&)>& fixture) {
        fake.edit(fixture);
        app.Stdout = &out;
        app.Stderr = &err;
        app.Socket = fake.socketPath();
        app.IsErrTTY = [] { return false; };
    }
    ~VerbHarness() {
        if (vs) {
            vs->Session.Close();
        }
    }

    // Opens the session as the verbs do, prose on standard error.
    cli::VerbSession& begin() {
        auto s = cli::openSession(ctx, app);
        if (!s.ok()) {
            throw std::runtime_error(s.error().message());
        }
        vs.emplace(std::move(s.value()));
        vs->proseToStderr = true;
        return *vs;
    }
};

} // namespace corvane::tools::testing
