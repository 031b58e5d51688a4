/*
 * Completes corv command lines at the shell's request. A script printed by the completion command
 * runs the hidden __complete command with the words typed so far; that command hands them to
 * completeWords, which walks the command tree to the place where the last word stands and gathers
 * candidates. They go back as lines of text that end in a directive, which the bash and zsh
 * scripts read to decide whether file names may stand in for an empty list. completeDecoders gets
 * its candidates from the daemon and filters them so that they fit this line format.
 */
#include "internal/cli/shell/Completion.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "pkg/corvane/Client.hpp"

#include <algorithm>
#include <ostream>
#include <stop_token>

namespace corvane::tools::cli {

namespace {

// The search is pinned to position 0, and an empty prefix matches every string, so an empty last
// word brings up the full list.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Finds the flag a typed word names, or null. In "--gain=20" the '=' stands at 6, so the 4
// characters after the dashes are looked up: "gain". A shorthand matches only as a word of exactly
// two characters: "-g20" gives null, and the caller then takes no following word as its value.
Flag* flagOfWord(Command& cmd, const std::string& word) {
    if (startsWith(word, "--")) {
        return cmd.LookupFlag(
            word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2));
    }
    if (word.size() == 2) {
        std::vector<Flag*> all = cmd.LocalFlags();
        const auto inherited = cmd.InheritedFlags();
        all.insert(all.end(), inherited.begin(), inherited.end());
        for (Flag* f : all) {
            if (f->shorthand == word[1]) {
                return f;
            }
        }
    }
    return nullptr;
}

MaybeError writeScript(App& app, const std::string& script) {
    *app.Stdout << script;
    return flushed(*app.Stdout);
}

// A C0 control, DEL, or the UTF-8 form of a C1 control starts at s[i]; its length, else 0.
size_t controlAt(const std::string& s, size_t i) {
    // Plain char may be signed, and 0xc2 would then compare as a negative number.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
        return 1;
    }
    // U+0080 to U+009F are encoded as 0xc2 and a byte from 0x80 to 0x9f. A 0xc2 that ends the
    // string is no control and gives 0.
    if (c == 0xc2 && i + 1 < s.size()) {
        const auto n = static_cast<unsigned char>(s[i + 1]);
        if (n >= 0x80 && n <= 0x9f) {
            return 2;
        }
    }
    return 0;
}

// A description for the shell's list: every control (tab and newline included) becomes a blank,
// so that it cannot add lines or columns.
std::string completionNote(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A two-byte control is consumed whole and leaves one blank: "a", tab, "b", 0xc2 0x85, "c"
        // becomes "a b c".
        if (const size_t n = controlAt(text, i); n != 0) {
            out += ' ';
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A name the shell can take as one word: no blanks, no controls.
bool completableName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // Single-byte steps are enough here: UTF-8 continuation bytes lie between 0x80 and 0xbf, so
    // none is taken for a blank or for the start of a control.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ' || controlAt(name, i) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Works in two passes: the words before the last one settle the command, its arguments and a flag
// still waiting for its value; then the first source that applies answers, in the order flag
// value, flag names, the command's own completer, subcommands. An empty word list completes an
// empty word at the root.
Completion completeWords(Command& root, const std::vector<std::string>& words) {
    const std::string toComplete = words.empty() ? std::string() : words.back();
    Command* cmd = &root;
    std::vector<std::string> args;
    bool onlyArgs = false;
    Flag* valueOf = nullptr; // the flag whose value is the word being completed
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "-" is counted as an argument, and after "--" so is every word, dashes or not.
        if (!onlyArgs && startsWith(w, "-") && w.size() > 1) {
            if (w == "--") {
                onlyArgs = true;
            } else if (Flag* f = flagOfWord(*cmd, w); f && !f->isBool() && w.find('=') == std::string::npos) {
                ++i; // the flag's value
                // Skipping the value may land on the last word, which is then what the flag's
                // completer must fill: for "tune", "--gain", "" the index goes from 1 to 2, and 2
                // + 1 equals the size.
                if (i + 1 == words.size()) {
                    valueOf = f;
                }
            }
            continue;
        }
        // Subcommands are looked up only until the first argument; a later word that happens to
        // match a subcommand's name stays an argument.
        if (args.empty()) {
            if (Command* child = cmd->Find(w)) {
                cmd = child;
                continue;
            }
        }
        args.push_back(w);
    }
    Completion out;
    if (valueOf != nullptr) {
        return valueOf->complete ? valueOf->complete(*cmd, toComplete) : out;
    }
    // Only long forms are offered, so a single "-" already matches each flag that is not hidden.
    // The command's own and inherited flags are sorted together by name.
    if (!onlyArgs && startsWith(toComplete, "-")) {
        std::vector<Flag*> all = cmd->LocalFlags();
        const auto inherited = cmd->InheritedFlags();
        all.insert(all.end(), inherited.begin(), inherited.end());
        std::sort(all.begin(), all.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
        for (Flag* f : all) {
            if (!f->hidden && startsWith("--" + f->name, toComplete)) {
                out.items.emplace_back("--" + f->name, f->usage);
            }
        }
        out.directive = Completion::kNoFileComp;
        return out;
    }
    if (cmd->ValidArgs) {
        return cmd->ValidArgs(*cmd, args, toComplete);
    }
    if (cmd->HasSubCommands()) {
        // A command that only groups others takes no file names, even when an argument has been
        // typed already and no subcommand can follow.
        out.directive = Completion::kNoFileComp;
        if (args.empty()) {
            std::vector<Command*> kids;
            for (const auto& k : cmd->Commands()) {
                if (!k->Hidden && startsWith(k->Name(), toComplete)) {
                    kids.push_back(k.get());
                }
            }
            std::sort(kids.begin(), kids.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
            for (Command* k : kids) {
                out.items.emplace_back(k->Name(), k->Short);
            }
        }
    }
    return out;
}

// The slice passes the words after the program up to the cursor, the unfinished one included: for
// "corv tune 4" COMP_CWORD is 2, giving "tune" and "4". The text after the last colon is the
// directive: bit 4 blocks the fallback to file names, bit 2 the blank after a completed word.
// Descriptions are cut off at the tab. IFS is a newline, so that each output line stays one
// candidate.
std::string bashCompletionScript(const std::string& program) {
    return "# bash completion for " + program + R"( (source it: source <()" + program + R"( completion bash))
__)" + program +
           R"(_complete() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local out
    out=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return 0
    local directive=${out##*:}
    out=${out%:*}
    local IFS=$'\n'
    local names=() line
    for line in $out; do
        [ -n "$line" ] && names+=("${line%%$'\t'*}")
    done
    COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
    if [ $((directive & 4)) -eq 0 ] && [ ${#COMPREPLY[@]} -eq 0 ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    if [ $((directive & 2)) -ne 0 ]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}
complete -F __)" +
           program + "_complete " + program + "\n";
}

// _describe splits name from description at a colon, so colons in the name are escaped: "a:b",
// tab, "note" becomes "a\:b:note". A line without a tab serves as its own description. The quoted
// (@) form keeps an empty last word as an argument, which tells __complete that a new word has
// begun.
std::string zshCompletionScript(const std::string& program) {
    return "#compdef " + program + R"(
# zsh completion for )" +
           program + R"( (source it, or put it on $fpath as _)" + program + R"()
_)" + program +
           R"(() {
    local out directive line
    local -a lines completions
    out=$()" +
           program + R"( __complete "${(@)words[2,CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -n $line ]] && completions+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    done
    _describe ')" +
           program + R"(' completions
    if (( ${#completions} == 0 && (directive & 4) == 0 )); then
        _files
    fi
}
compdef _)" +
           program + " " + program + "\n";
}

// Fish itself reads a tab as the border between candidate and description, so the lines pass
// through unchanged. The directive line is dropped unread, because -f already rules out file
// names.
std::string fishCompletionScript(const std::string& program) {
    return "# fish completion for " + program + R"( (source it: )" + program + R"( completion fish | source)
function __)" +
           program + R"(_complete
    set -l args (commandline -opc) (commandline -ct)
    set -e args[1]
    set -l out ()" +
           program + R"( __complete $args 2>/dev/null)
    for line in $out[1..-2]
        echo $line
    end
end
complete -c )" +
           program + " -f -a '(__" + program + "_complete)'\n";
}

std::unique_ptr<Command> newCompletionCommand(App& app) {
    const std::string instead = "completion writes a shell script for your shell to source";
    auto c = std::make_unique<Command>();
    c->Use = "completion";
    c->Short = "Generate the autocompletion script for the specified shell";
    c->Long = "Generate the autocompletion script for corv for the specified shell.\n"
              "See each sub-command's help for details on how to use the generated script.";
    c->GroupID = "data";
    c->Args = NoArgs();
    struct shell {
        std::string name;
        std::string how;
        std::string (*script)(const std::string&);
    };
    const std::vector<shell> shells = {
        {"bash",
         "To load completions in your current shell session:\n\n  source <(corv completion bash)\n\n"
         "To load them for every new session, write the script to\n"
         "~/.local/share/bash-completion/completions/corv.",
         bashCompletionScript},
        {"zsh",
         "To load completions in your current shell session:\n\n  source <(corv completion zsh)\n\n"
         "To load them for every new session, write the script as _corv to a directory on $fpath.",
         zshCompletionScript},
        {"fish",
         "To load completions in your current shell session:\n\n  corv completion fish | source\n\n"
         "To load them for every new session, write the script to\n"
         "~/.config/fish/completions/corv.fish.",
         fishCompletionScript},
    };
    for (const shell& s : shells) {
        auto sub = std::make_unique<Command>();
        sub->Use = s.name;
        sub->Short = "Generate the autocompletion script for " + s.name;
        sub->Long = "Generate the autocompletion script for the " + s.name + " shell.\n\n" + s.how;
        sub->Args = NoArgs();
        // The function pointer is copied out because the table ends with this function while the
        // Run closure lives on in the command. The closure holds app by reference, so app must
        // outlive the command tree.
        auto script = s.script;
        sub->Run = [&app, script](const Context&, Command&, const std::vector<std::string>&) {
            return writeScript(app, script("corv"));
        };
        // The move has emptied sub, so the reference returned by AddCommand is the way to reach
        // the command from here on.
        Command& added = c->AddCommand(std::move(sub));
        refuseJSON(app, added, instead);
    }
    refuseJSON(app, *c, instead);
    return c;
}

std::unique_ptr<Command> newCompleteCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "__complete [words...]";
    c->Short = "Complete the last word of a command line, for the shell scripts";
    c->Hidden = true;
    // Words such as "--gain" are data to be completed here; parsed as flags they would not arrive
    // in args.
    c->DisableFlagParsing = true;
    c->Args = ArbitraryArgs();
    c->Run = [&app](const Context&, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        // The walk starts at the root, since the words describe a whole command line and not
        // arguments of __complete. The directive is printed after the items because the scripts
        // take it from the end of the output.
        const Completion comp = completeWords(cmd.Root(), args);
        for (const auto& [name, desc] : comp.items) {
            *app.Stdout << name;
            if (!desc.empty()) {
                *app.Stdout << '\t' << desc;
            }
            *app.Stdout << '\n';
        }
        *app.Stdout << ':' << comp.directive << '\n';
        app.Stdout->flush();
        return std::nullopt;
    };
    return c;
}

Completion completeDecoders(const App& app, const std::string& prefix) {
    Completion out;
    // Set before the first early return, so that a failed dial or listing also keeps file names
    // out of the list.
    out.directive = Completion::kNoFileComp;
    // One context serves both the dial and the listing, so they share the second instead of
    // getting one each.
    const auto [ctx, cancel] = WithTimeout(Context(), std::chrono::seconds(1));
    auto client = app.dial(ctx);
    if (!client.ok()) {
        cancel();
        return out;
    }
    auto list = (*client)->ListDecoders(ctx);
    (void)(*client)->Close();
    cancel();
    if (!list.ok()) {
        return out;
    }
    for (const auto& m : list->decoders()) {
        // An unusable main name drops its aliases too, as they would carry that name as their
        // description.
        if (!completableName(m.name())) {
            continue;
        }
        if (startsWith(m.name(), prefix)) {
            out.items.emplace_back(m.name(), completionNote(m.description()));
        }
        // Aliases are matched on their own, so a prefix can offer an alias without its main name,
        // or both as separate entries.
        for (const auto& alias : m.aliases()) {
            if (completableName(alias) && startsWith(alias, prefix)) {
                out.items.emplace_back(alias, m.name());
            }
        }
    }
    return out;
}

} // namespace corvane::tools::cli
