#include "internal/cli/shell/parser/HelpText.hpp"

#include <algorithm>

namespace corvane::tools::cli {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) {
        s.pop_back();
    }
    return s;
}

std::string rpad(const std::string& s, size_t n) {
    return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

bool listed(const Command& c) {
    return c.IsAvailableCommand() || c.IsHelpCommand();
}

std::vector<Command*> sortedChildren(const Command& cmd) {
    std::vector<Command*> out;
    for (const auto& c : cmd.Commands()) {
        out.push_back(c.get());
    }
    std::sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
    return out;
}

} // namespace

std::string flagUsages(std::vector<Flag*> flags) {
    std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
    std::vector<std::pair<std::string, std::string>> lines;
    size_t maxlen = 0;
    for (Flag* f : flags) {
        if (f->hidden) {
            continue;
        }
        std::string left =
            f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
        if (!f->isBool()) {
            left += " " + f->valueType;
        }
        std::string usage = f->usage;
        if (!f->defValue.empty() && f->defValue != "false") {
            usage += f->valueType == "string" ? " (default \"" + f->defValue + "\")"
                                              : " (default " + f->defValue + ")";
        }
        maxlen = std::max(maxlen, left.size());
        lines.emplace_back(std::move(left), std::move(usage));
    }
    std::string out;
    for (const auto& [left, usage] : lines) {
        out += rpad(left, maxlen) + "   " + usage + "\n";
    }
    return out;
}

std::string usageString(Command& cmd, const std::string& trailer) {
    std::vector<std::string> sections;
    {
        std::string s = "Usage:";
        if (cmd.Runnable()) {
            s += "\n  " + cmd.UseLine();
        }
        if (cmd.HasAvailableSubCommands()) {
            s += "\n  " + cmd.CommandPath() + " [command]";
        }
        sections.push_back(s);
    }
    if (!cmd.Aliases.empty()) {
        std::string names = cmd.Name();
        for (const auto& a : cmd.Aliases) {
            names += ", " + a;
        }
        sections.push_back("Aliases:\n  " + names);
    }
    if (!cmd.Example.empty()) {
        sections.push_back("Examples:\n" + cmd.Example);
    }
    const auto children = sortedChildren(cmd);
    if (cmd.HasAvailableSubCommands()) {
        size_t pad = 0;
        for (Command* c : children) {
            if (listed(*c)) {
                pad = std::max(pad, c->Name().size());
            }
        }
        auto list = [&](const std::string& title, const std::function<bool(const Command&)>& take) {
            std::string s = title;
            for (Command* c : children) {
                if (listed(*c) && take(*c)) {
                    s += "\n  " + rpad(c->Name(), pad) + " " + c->Short;
                }
            }
            sections.push_back(s);
        };
        if (cmd.Groups().empty()) {
            list("Available Commands:", [](const Command&) { return true; });
        } else {
            for (const Group& g : cmd.Groups()) {
                list(g.title, [&g](const Command& c) { return c.GroupID == g.id; });
            }
            const bool ungrouped = std::any_of(children.begin(), children.end(),
                                               [](Command* c) { return listed(*c) && c->GroupID.empty(); });
            if (ungrouped) {
                list("Additional Commands:", [](const Command& c) { return c.GroupID.empty(); });
            }
        }
    }
    if (auto local = cmd.LocalFlags(); !local.empty()) {
        sections.push_back("Flags:\n" + rtrim(flagUsages(local)));
    }
    if (auto inherited = cmd.InheritedFlags(); !inherited.empty()) {
        sections.push_back("Global Flags:\n" + rtrim(flagUsages(inherited)));
    }
    if (std::any_of(children.begin(), children.end(),
                    [](Command* c) { return c->IsAdditionalHelpTopicCommand(); })) {
        size_t pad = 0;
        for (Command* c : children) {
            if (c->IsAdditionalHelpTopicCommand()) {
                pad = std::max(pad, c->CommandPath().size());
            }
        }
        std::string s = "Additional help topics:";
        for (Command* c : children) {
            if (c->IsAdditionalHelpTopicCommand()) {
                s += "\n  " + rpad(c->CommandPath(), pad) + " " + c->Short;
            }
        }
        sections.push_back(s);
    }
    if (cmd.HasAvailableSubCommands()) {
        sections.push_back("Use \"" + cmd.CommandPath() +
                           " [command] --help\" for more information about a command.");
    }
    // The root's topics come last, after the "Use" line, so that its help ends with them.
    if (!trailer.empty()) {
        sections.push_back(rtrim(trailer));
    }
    std::string out;
    for (size_t i = 0; i < sections.size(); ++i) {
        out += (i ? "\n\n" : "") + sections[i];
    }
    return out + "\n";
}

std::string helpText(Command& cmd, const std::string& trailer) {
    std::string out;
    const std::string head = rtrim(cmd.Long.empty() ? cmd.Short : cmd.Long);
    if (!head.empty()) {
        out += head + "\n\n";
    }
    if (cmd.Runnable() || cmd.HasSubCommands()) {
        out += usageString(cmd, trailer);
    }
    return out;
}

} // namespace corvane::tools::cli
