#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Error.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

class Command;

// Completion of a command's arguments: "name", "description" pairs and a shell directive.
struct Completion {
    static constexpr int kError = 1;
    static constexpr int kNoSpace = 2;
    static constexpr int kNoFileComp = 4;
    std::vector<std::pair<std::string, std::string>> items;
    int directive = 0;
};

// One flag of a command. A bool flag has an empty valueType; others name their value's type for
// the help ("string", "int", "duration"...). Values are kept as text; bound targets follow them.
struct Flag {
    std::string name; // long name, without "--"
    char shorthand = 0;
    std::string valueType;
    std::string usage;
    std::string defValue; // shown as "(default ...)" unless empty or "false"
    bool* boolTarget = nullptr;
    std::string* textTarget = nullptr;
    // A refused value becomes a usage error.
    std::function<MaybeError(const std::string& value)> check;
    // Bound by the parser but left out of the help and of flag-name completion.
    bool hidden = false;
    // The candidates for this flag's value, when the word before the one completed is the flag.
    std::function<Completion(Command&, const std::string& toComplete)> complete;

    std::string value;
    bool changed = false;

    bool isBool() const { return valueType.empty(); }
    void set(const std::string& v);
    void reset(); // back to the default, changed cleared
};

// The two common flag shapes: a text value bound to a string, and a switch bound to a bool.
Flag textFlag(const std::string& name, std::string* target, const std::string& usage,
              const std::string& def = "");
Flag boolFlag(const std::string& name, bool* target, const std::string& usage);

struct Group {
    std::string id;
    std::string title;
};

using RunFunc = std::function<MaybeError(const Context&, Command&, const std::vector<std::string>&)>;
using ArgsFunc = std::function<MaybeError(const Command&, const std::vector<std::string>&)>;
using CompleteFunc =
    std::function<Completion(Command&, const std::vector<std::string>& args, const std::string& toComplete)>;
using HelpFunc = std::function<MaybeError(Command&)>;
using PreRunFunc = std::function<MaybeError(const Context&, Command&)>;

// Our model of one command of the tree; it alone drives parsing, help, suggestions and completion.
class Command {
public:
    std::string Use;   // the word and its argument sketch: "label <device-id> [name]"
    std::string Short; // one line
    std::string Long;
    std::string Example;
    std::string GroupID;
    std::vector<std::string> Aliases;
    bool Hidden = false;
    bool DisableFlagParsing = false; // every word after the command is an argument
    bool AllowUnknownFlags = false;  // unknown flags pass as arguments (placeholder commands)
    ArgsFunc Args;                   // positional check; absent: any (see the runner for parents)
    RunFunc Run;                     // absent: the command only prints its help
    CompleteFunc ValidArgs;
    HelpFunc Help;               // absent: the nearest ancestor's
    PreRunFunc PersistentPreRun; // runs for this command and every one below it

    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Adds a child and returns it.
    Command& AddCommand(std::unique_ptr<Command> child);
    // Takes the child out (for replacing a node); none when there is no such child.
    std::unique_ptr<Command> RemoveCommand(const std::string& name);
    void AddGroup(std::string id, std::string title);
    Flag& AddFlag(Flag f);
    Flag& AddPersistentFlag(Flag f);

    std::string Name() const;
    std::string CommandPath() const;
    // The use line: the command path of the parent, a blank and Use.
    std::string UseLine() const;
    Command* Parent() const { return parent_; }
    Command& Root();
    const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
    const std::vector<Group>& Groups() const { return groups_; }
    Command* Find(const std::string& name) const; // a direct child by name or alias
    bool HasAlias(const std::string& name) const;

    bool Runnable() const { return static_cast<bool>(Run); }
    bool HasSubCommands() const { return !children_.empty(); }
    // Listed and suggested: not hidden, and runnable or holding available children.
    bool IsAvailableCommand() const;
    bool HasAvailableSubCommands() const;
    bool IsAdditionalHelpTopicCommand() const;
    bool IsHelpCommand() const;

    // Own flags (persistent ones included) with -h/--help, and the persistent flags of ancestors.
    std::vector<Flag*> LocalFlags();
    std::vector<Flag*> InheritedFlags();
    // A flag by name: own, then inherited.
    Flag* LookupFlag(const std::string& name);
    Flag* OwnFlag(const std::string& name);
    bool FlagChanged(const std::string& name);
    std::string FlagValue(const std::string& name);
    bool BoolFlag(const std::string& name);

    // The -h/--help flag, made on first use.
    Flag& HelpFlag();
    // The help function for this command: its own or the nearest ancestor's.
    HelpFunc EffectiveHelp() const;
    MaybeError PrintHelp();

private:
    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    std::vector<Group> groups_;
    std::deque<Flag> flags_; // a deque keeps addresses stable for the parser's bindings
    std::vector<std::string> persistentNames_;
};

// Positional checks with the parser's own wording.
ArgsFunc NoArgs();
ArgsFunc ArbitraryArgs();
ArgsFunc ExactArgs(int n);
ArgsFunc MinimumNArgs(int n);
ArgsFunc MaximumNArgs(int n);
ArgsFunc RangeArgs(int min, int max);

// Visible child names within edit distance 2 of the word (case ignored), or beginning with it.
std::vector<std::string> SuggestionsFor(const Command& cmd, const std::string& typed);

} // namespace corvane::tools::cli
