/*
 * Builds one hidden command for each planned verb in the table, whose Run does nothing but return
 * a usage error saying what to use today. The table is empty, so newStubCommands returns no
 * commands.
 */
#include "internal/cli/shell/Stubs.hpp"

#include "internal/cli/shell/parser/Errors.hpp"

namespace corvane::tools::cli {

const std::vector<stub>& stubs() {
    static const std::vector<stub> table;
    return table;
}

std::vector<std::unique_ptr<Command>> newStubCommands(App&) {
    std::vector<std::unique_ptr<Command>> out;
    for (const stub& s : stubs()) {
        auto c = std::make_unique<Command>();
        c->Use = s.use;
        c->Short = s.shortText + " (not yet: " + s.milestone + ")";
        c->Long = s.use + " is not implemented yet (" + s.milestone + "). Today: " + s.today + ".";
        c->Example = "  corv help roadmap   # what is planned and when";
        c->GroupID = "looking";
        c->Hidden = true;
        // Flags go through unparsed, so an option typed after a planned verb does not hide the
        // message below.
        c->DisableFlagParsing = true;
        c->Args = ArbitraryArgs();
        const std::string message =
            s.use + " is not implemented yet (" + s.milestone + "). Today: " + s.today;
        // The message is captured by value, so the command does not depend on the table entry.
        c->Run = [message](const Context&, Command&, const std::vector<std::string>&) -> MaybeError {
            return Error::exit(kExitUsage, message);
        };
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace corvane::tools::cli
