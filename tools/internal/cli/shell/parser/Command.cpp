#include "internal/cli/shell/parser/Command.hpp"

#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>

namespace corvane::tools::cli {

namespace {

std::string plural(int n) {
    return n == 1 ? "arg" : "args";
}

} // namespace

Flag textFlag(const std::string& name, std::string* target, const std::string& usage,
              const std::string& def) {
    Flag f;
    f.name = name;
    f.valueType = "string";
    f.usage = usage;
    f.defValue = def;
    f.textTarget = target;
    return f;
}

Flag boolFlag(const std::string& name, bool* target, const std::string& usage) {
    Flag f;
    f.name = name;
    f.usage = usage;
    f.boolTarget = target;
    return f;
}

void Flag::set(const std::string& v) {
    value = v;
    changed = true;
    if (boolTarget != nullptr) {
        *boolTarget = (v == "true");
    }
    if (textTarget != nullptr) {
        *textTarget = v;
    }
}

void Flag::reset() {
    value = isBool() && defValue.empty() ? "false" : defValue;
    changed = false;
    if (boolTarget != nullptr) {
        *boolTarget = (value == "true");
    }
    if (textTarget != nullptr) {
        *textTarget = value;
    }
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

std::unique_ptr<Command> Command::RemoveCommand(const std::string& name) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if ((*it)->Name() == name) {
            std::unique_ptr<Command> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            return out;
        }
    }
    return nullptr;
}

void Command::AddGroup(std::string id, std::string title) {
    groups_.push_back({std::move(id), std::move(title)});
}

Flag& Command::AddFlag(Flag f) {
    flags_.push_back(std::move(f));
    flags_.back().reset();
    return flags_.back();
}

Flag& Command::AddPersistentFlag(Flag f) {
    persistentNames_.push_back(f.name);
    return AddFlag(std::move(f));
}

std::string Command::Name() const {
    const auto sp = Use.find(' ');
    return sp == std::string::npos ? Use : Use.substr(0, sp);
}

std::string Command::CommandPath() const {
    return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

std::string Command::UseLine() const {
    return parent_ ? parent_->CommandPath() + " " + Use : Use;
}

Command& Command::Root() {
    return parent_ ? parent_->Root() : *this;
}

Command* Command::Find(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->Name() == name || c->HasAlias(name)) {
            return c.get();
        }
    }
    return nullptr;
}

bool Command::HasAlias(const std::string& name) const {
    return std::find(Aliases.begin(), Aliases.end(), name) != Aliases.end();
}

bool Command::IsHelpCommand() const {
    return parent_ != nullptr && parent_->parent_ == nullptr && Name() == "help";
}

bool Command::IsAvailableCommand() const {
    if (Hidden || IsHelpCommand()) {
        return false;
    }
    return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAdditionalHelpTopicCommand() const {
    return !Runnable() && !HasSubCommands() && !Hidden && !IsHelpCommand();
}

Flag& Command::HelpFlag() {
    if (Flag* f = OwnFlag("help")) {
        return *f;
    }
    Flag f;
    f.name = "help";
    f.shorthand = 'h';
    f.usage = "help for " + Name();
    return AddFlag(std::move(f));
}

std::vector<Flag*> Command::LocalFlags() {
    HelpFlag();
    std::vector<Flag*> out;
    for (Flag& f : flags_) {
        out.push_back(&f);
    }
    return out;
}

std::vector<Flag*> Command::InheritedFlags() {
    std::vector<Flag*> out;
    for (Command* p = parent_; p != nullptr; p = p->parent_) {
        for (const auto& name : p->persistentNames_) {
            Flag* f = p->OwnFlag(name);
            const bool shadowed =
                OwnFlag(name) != nullptr ||
                std::any_of(out.begin(), out.end(), [&](Flag* g) { return g->name == name; });
            if (f != nullptr && !shadowed) {
                out.push_back(f);
            }
        }
    }
    return out;
}

Flag* Command::OwnFlag(const std::string& name) {
    for (Flag& f : flags_) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

Flag* Command::LookupFlag(const std::string& name) {
    if (Flag* f = OwnFlag(name)) {
        return f;
    }
    for (Flag* f : InheritedFlags()) {
        if (f->name == name) {
            return f;
        }
    }
    return nullptr;
}

bool Command::FlagChanged(const std::string& name) {
    Flag* f = LookupFlag(name);
    return f != nullptr && f->changed;
}

std::string Command::FlagValue(const std::string& name) {
    Flag* f = LookupFlag(name);
    return f ? f->value : std::string();
}

bool Command::BoolFlag(const std::string& name) {
    return FlagValue(name) == "true";
}

HelpFunc Command::EffectiveHelp() const {
    for (const Command* c = this; c != nullptr; c = c->parent_) {
        if (c->Help) {
            return c->Help;
        }
    }
    return nullptr;
}

MaybeError Command::PrintHelp() {
    if (HelpFunc h = EffectiveHelp()) {
        return h(*this);
    }
    return std::nullopt;
}

ArgsFunc NoArgs() {
    return [](const Command& c, const std::vector<std::string>& args) -> MaybeError {
        if (!args.empty()) {
            return Error::text("unknown command " + Quote(args[0]) + " for " + Quote(c.CommandPath()));
        }
        return std::nullopt;
    };
}

ArgsFunc ArbitraryArgs() {
    return [](const Command&, const std::vector<std::string>&) -> MaybeError { return std::nullopt; };
}

ArgsFunc ExactArgs(int n) {
    return [n](const Command&, const std::vector<std::string>& args) -> MaybeError {
        if (static_cast<int>(args.size()) != n) {
            return Error::text("accepts " + std::to_string(n) + " " + plural(n) + ", received " +
                               std::to_string(args.size()));
        }
        return std::nullopt;
    };
}

ArgsFunc MinimumNArgs(int n) {
    return [n](const Command&, const std::vector<std::string>& args) -> MaybeError {
        if (static_cast<int>(args.size()) < n) {
            return Error::text("requires at least " + std::to_string(n) + " " + plural(n) +
                               ", only received " + std::to_string(args.size()));
        }
        return std::nullopt;
    };
}

ArgsFunc MaximumNArgs(int n) {
    return [n](const Command&, const std::vector<std::string>& args) -> MaybeError {
        if (static_cast<int>(args.size()) > n) {
            return Error::text("accepts at most " + std::to_string(n) + " " + plural(n) + ", received " +
                               std::to_string(args.size()));
        }
        return std::nullopt;
    };
}

ArgsFunc RangeArgs(int min, int max) {
    return [min, max](const Command&, const std::vector<std::string>& args) -> MaybeError {
        const int n = static_cast<int>(args.size());
        if (n < min || n > max) {
            return Error::text("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                               " " + plural(max) + ", received " + std::to_string(n));
        }
        return std::nullopt;
    };
}

std::vector<std::string> SuggestionsFor(const Command& cmd, const std::string& typed) {
    std::vector<std::string> out;
    const std::string t = LowerASCII(typed);
    for (const auto& c : cmd.Commands()) {
        if (!c->IsAvailableCommand()) {
            continue;
        }
        const std::string n = LowerASCII(c->Name());
        const bool near = bandplan::editDistance(t, n) <= 2;
        const bool prefix = !t.empty() && n.rfind(t, 0) == 0;
        if (near || prefix) {
            out.push_back(c->Name());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace corvane::tools::cli
