/*
 * Reports the program's version with the compiler, system and architecture it was built for, the
 * last two as fixed names. versionInfo and versionLine use the same four functions, so the JSON
 * document and the printed line agree.
 */
#include "internal/cli/shell/Version.hpp"
#include "internal/cli/shell/parser/Text.hpp"

#include "common/Version.hpp"

#include <ostream>

namespace corvane::tools::cli {

const std::string& Version() {
    // Filled on the first call, so the returned reference stays valid until the program ends.
    static const std::string v(common::versionStamp());
    return v;
}

std::string compilerVersion() {
#if defined(__clang__)
    // Clang has to be tested first, because it defines __GNUC__ as well and would otherwise be
    // reported as gcc.
    return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    return std::string("gcc ") + __VERSION__;
#else
    return "unknown";
#endif
}

std::string osName() {
    return "linux";
}

// This is the architecture of the build, not of the machine: a 32-bit x86 build reports 386 on a
// 64-bit system too.
std::string archName() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

nlohmann::ordered_json versionInfo() {
    // The ordered type keeps the keys as inserted; plain nlohmann::json would sort them by name.
    nlohmann::ordered_json j;
    j["version"] = Version();
    j["compiler"] = compilerVersion();
    j["os"] = osName();
    j["arch"] = archName();
    return j;
}

std::string versionLine(const ui::Style& st) {
    return st.Label("corv") + " " + Version() + " " +
           st.Muted("(" + compilerVersion() + " " + osName() + "/" + archName() + ")");
}

std::unique_ptr<Command> newVersionCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "version";
    c->Short = "Print the corv version";
    c->Long = "version prints the version of this corv program and of the toolchain it was built with.\n"
              "The daemon's own version is in corv daemon status. A version with a \"+\" carries the\n"
              "source-control description of the tree it was built from; only a build of the tagged\n"
              "commit prints the bare number. --json prints a client-local document, not a wire message.";
    c->Example = "  corv version\n  corv version --json";
    c->GroupID = "daemon";
    c->Args = NoArgs();
    c->Run = [&app](const Context&, Command&, const std::vector<std::string>&) -> MaybeError {
        if (app.JSON) {
            return app.printArray(versionInfo());
        }
        *app.Stdout << versionLine(app.Style) << '\n';
        return flushed(*app.Stdout);
    };
    return c;
}

} // namespace corvane::tools::cli
