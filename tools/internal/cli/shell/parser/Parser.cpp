/*
 * Mirrors the Command tree as a tree of CLI11 apps, lets CLI11 parse the words, then reads the
 * outcome back. While building, each flag is bound to a callback that writes into its Flag, so
 * values reach the model during parsing, whereas positionals gather in the Node of the command
 * they followed. The parse step then walks the chosen subcommands from the root down, decides
 * which command owns the line, and runs the checks of single-value flags last.
 */
#include "internal/cli/shell/parser/Parser.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/FlagShapes.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

namespace corvane::tools::cli {

namespace {

struct Node {
    Command* command = nullptr;
    CLI::App* app = nullptr;
    std::vector<std::string> positionals;
};

class Bridge {
public:
    explicit Bridge(Command& root) {
        app_.name(root.Name());
        build(root, &app_);
    }

    Result<ParsedLine> parse(const std::vector<std::string>& args) {
        // CLI11's vector overload takes arguments off the back, so it needs them in reverse order.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::ParseError& e) {
            // This also catches the ValidationError that a repeatable flag's callback throws.
            return usageError(Error::text(e.what()));
        }
        // The chain of parsed commands, root first.
        std::vector<Node*> chain{&nodes_.at(&app_)};
        // At most one subcommand is allowed per level, so the front one is the whole choice.
        for (CLI::App* a = &app_; !a->get_subcommands().empty();) {
            a = a->get_subcommands().front();
            chain.push_back(&nodes_.at(a));
        }
        ParsedLine out;
        for (Node* n : chain) {
            out.help = out.help || n->command->HelpFlag().changed;
        }
        // A word that named nothing on a parent stops the walk there, as if the rest were its arguments.
        size_t stop = chain.size() - 1;
        // With the chain root, a, b and a word "x" held by a, the command becomes a and its
        // arguments are "x", "b", then b's own positionals.
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            if (!chain[i]->positionals.empty()) {
                stop = i;
                break;
            }
        }
        out.command = chain[stop]->command;
        for (size_t i = stop; i < chain.size(); ++i) {
            if (i > stop) {
                out.args.push_back(chain[i]->command->Name());
            }
            const Node* n = chain[i];
            out.args.insert(out.args.end(), n->positionals.begin(), n->positionals.end());
            // Words CLI11 did not place are kept in remaining(). With flag parsing off no
            // positional option exists, so all the arguments come from there.
            if (n->command->DisableFlagParsing || n->command->AllowUnknownFlags) {
                const auto rest = n->app->remaining();
                out.args.insert(out.args.end(), rest.begin(), rest.end());
            }
        }
        for (Node* n : chain) {
            for (Flag* f : n->command->LocalFlags()) {
                // A repeatable flag's check has seen every value as it came.
                if (f->changed && f->check && f->valueType != kListValueType) {
                    if (MaybeError e = f->check(f->value)) {
                        return usageError(*e);
                    }
                }
            }
        }
        return out;
    }

private:
    // CLI11's own help flags are removed because the model carries its help flag itself and parse
    // reads it from there.
    void build(Command& cmd, CLI::App* app) {
        Node& node = nodes_[app];
        node.command = &cmd;
        node.app = app;
        app->set_help_flag();
        app->set_help_all_flag();
        app->require_subcommand(0, 1);
        if (cmd.DisableFlagParsing) {
            // No flag is registered on such a command, so words like "--json" after its name stay
            // plain arguments.
            app->prefix_command();
        } else {
            if (cmd.AllowUnknownFlags) {
                app->allow_extras();
            }
            // Inherited flags are registered again at this level so that they are accepted after
            // the subcommand's name too. Both registrations write to the same Flag.
            std::vector<Flag*> flags = cmd.LocalFlags();
            const auto inherited = cmd.InheritedFlags();
            flags.insert(flags.end(), inherited.begin(), inherited.end());
            for (Flag* f : flags) {
                add(app, f);
            }
            app->add_option("args", node.positionals);
        }
        for (const auto& child : cmd.Commands()) {
            CLI::App* sub = app->add_subcommand(child->Name(), child->Short);
            for (const auto& alias : child->Aliases) {
                sub->alias(alias);
            }
            build(*child, sub);
        }
    }

    static void add(CLI::App* app, Flag* f) {
        std::string names = "--" + f->name;
        if (f->shorthand != 0) {
            names = std::string("-") + f->shorthand + "," + names;
        }
        // Every reset runs while the tree is being built, before a value is parsed, so adding one
        // flag at several levels cannot wipe what the user gave.
        f->reset();
        if (f->isBool()) {
            app->add_flag_function(
                names, [f](int64_t count) { f->set(count > 0 ? "true" : "false"); }, f->usage);
        } else if (f->valueType == kListValueType) {
            // Each occurrence takes exactly one value, so in "--where a aprs" the word "aprs"
            // stays a positional. TakeAll hands the callback the values of all occurrences
            // together.
            app->add_option_function<std::vector<std::string>>(
                   names,
                   [f](const std::vector<std::string>& vs) {
                       for (const auto& v : vs) {
                           f->set(v);
                           if (f->check) {
                               if (MaybeError e = f->check(v)) {
                                   throw CLI::ValidationError(f->name, e->message());
                               }
                           }
                       }
                   },
                   f->usage)
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                ->allow_extra_args(false);
        } else if (const auto bare = bareValueOf(*f)) {
            // A flag, so that the bare form never takes the next word; "=value" overrides its value.
            app->add_flag(names + "{" + *bare + "}")->description(f->usage)->each([f](const std::string& v) {
                // The text in braces arrives as v for the bare form: with "macos" there,
                // "--notify" sets macos and "--notify=x" sets x.
                f->set(v);
            });
        } else {
            app->add_option_function<std::string>(
                names, [f](const std::string& v) { f->set(v); }, f->usage);
        }
    }

    CLI::App app_;
    // CLI11 keeps references to the positionals vectors in here, and build holds a Node reference
    // while it recurses. A std::map never moves its elements on insertion, so both stay valid.
    std::map<CLI::App*, Node> nodes_;
};

} // namespace

// The result's command points into root's tree, so root must outlive it. The CLI11 tree itself
// lasts for this one call.
Result<ParsedLine> parseCommandLine(Command& root, const std::vector<std::string>& args) {
    Bridge bridge(root);
    return bridge.parse(args);
}

} // namespace corvane::tools::cli
