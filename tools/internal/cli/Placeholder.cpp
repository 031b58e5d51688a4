#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr placeholderCommand(const std::string& use, const std::string& group, const std::string& shortText,
                              bool hidden) {
    auto c = std::make_unique<Command>();
    c->Use = use;
    c->GroupID = group;
    c->Short = shortText;
    c->Hidden = hidden;
    c->AllowUnknownFlags = true;
    c->Args = ArbitraryArgs();
    const std::string message = "corv " + c->Name() + " is not built yet";
    c->Run = [message](const Context&, Command&, const std::vector<std::string>&) -> MaybeError {
        return Error::text(message);
    };
    return c;
}

} // namespace corvane::tools::cli
