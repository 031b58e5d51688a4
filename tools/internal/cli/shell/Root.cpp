/*
 * Takes a command line through the command tree: parse, check arguments, run one pre-run hook,
 * then the action. The first error ends the run and is returned. rootArgs and wrapArgs shape the
 * argument checks that runCommandTree later calls through Args, so wrapArgs has to be applied to
 * the tree before the run.
 */
#include "internal/cli/shell/Root.hpp"

#include "internal/cli/shell/Topics.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Parser.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <exception>

namespace corvane::tools::cli {

MaybeError rootArgs(const Command& root, const std::vector<std::string>& args) {
    if (args.empty()) {
        return std::nullopt;
    }
    std::string msg = "no command or topic named " + Quote(args[0]) + ".";
    const auto suggestions = SuggestionsFor(root, args[0]);
    if (!suggestions.empty()) {
        msg += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) {
            msg += "  " + s + "\n";
        }
    } else {
        msg += "\n\nTopics:\n" + topicList() + "\n";
    }
    msg += "\nRun '" + root.CommandPath() + " --help' for the commands.";
    return Error::exit(kExitUsage, msg);
}

void wrapArgs(Command& cmd) {
    if (cmd.Args) {
        // The old check is copied into the new one, since cmd.Args is about to be overwritten.
        // Each call adds another layer, so one call on the root is enough for the whole tree.
        ArgsFunc inner = cmd.Args;
        cmd.Args = [inner](const Command& c, const std::vector<std::string>& args) {
            return usageError(inner(c, args));
        };
    }
    std::vector<Command*> kids;
    for (const auto& k : cmd.Commands()) {
        kids.push_back(k.get());
    }
    std::sort(kids.begin(), kids.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
    for (Command* k : kids) {
        wrapArgs(*k);
    }
}

std::set<std::string> commandNames(const Command& cmd) {
    std::set<std::string> out;
    for (const auto& k : cmd.Commands()) {
        out.insert(k->Name());
    }
    return out;
}

MaybeError runCommandTree(const Context& ctx, Command& root, const std::vector<std::string>& args) {
    auto parsed = parseCommandLine(root, args);
    if (!parsed) {
        return parsed.error();
    }
    Command& cmd = *parsed->command;
    const std::vector<std::string>& words = parsed->args;
    try {
        // A group without its own check would otherwise print help for a mistyped subcommand. The
        // root is left out, so its words go to its own Args check if it has one.
        if (!cmd.Args && cmd.HasSubCommands() && cmd.Parent() != nullptr && !words.empty()) {
            return usageError(
                Error::text("unknown command " + Quote(words[0]) + " for " + Quote(cmd.CommandPath())));
        }
        // Help comes before the argument check, so asking for it works even when required
        // arguments are absent.
        if (parsed->help || !cmd.Runnable()) {
            return cmd.PrintHelp();
        }
        if (cmd.Args) {
            if (MaybeError e = cmd.Args(cmd, words)) {
                return e;
            }
        }
        // The search goes from the command up to the root and stops at the first hook found, so a
        // command's own hook replaces its ancestors' hooks. The hook receives the command being
        // run, not the one that owns it.
        for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
            if (c->PersistentPreRun) {
                if (MaybeError e = c->PersistentPreRun(ctx, cmd)) {
                    return e;
                }
                break;
            }
        }
        return cmd.Run(ctx, cmd, words);
    } catch (const std::exception& e) {
        return Error::text(e.what());
    }
}

} // namespace corvane::tools::cli
