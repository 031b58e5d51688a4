/*
 * Runs one corv command line inside the test process and hands back its output and exit status,
 * with the environment and terminal answers taken from the arguments.
 */
#pragma once

#include "internal/cli/shell/Root.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Errors.hpp"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::tools::cli::testing {

// One in-process run of corv with captured streams and a fixed environment.
struct Run {
    std::string out;
    std::string err;
    int status = 0;
};

inline Run runCorv(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                   bool tty = false, int width = 0) {
    std::ostringstream out, err;
    std::istringstream in;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.Stdin = &in;
    // A name missing from env reads as unset, which differs from one set to an empty string.
    app.LookupEnv = [env](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    app.IsTTY = [tty] { return tty; };
    app.IsErrTTY = [tty] { return tty; };
    app.TermWidth = [width] { return width; };
    app.ErrTermWidth = [width] { return width; };
    // Nobody asks this source to stop, so the run is never cancelled.
    std::stop_source never;
    const Context ctx(never.get_token());
    const MaybeError e = Execute(ctx, app, args);
    Run r;
    r.status = exitStatus(ctx, app, e);
    // Read after exitStatus, which also receives the app.
    r.out = out.str();
    r.err = err.str();
    return r;
}

} // namespace corvane::tools::cli::testing
