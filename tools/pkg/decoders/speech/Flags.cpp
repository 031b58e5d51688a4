/*
 * Parses flags by writing through the pointers given at registration. Registering a flag also
 * saves its target's current value as the default shown in the help, so targets must be
 * initialised first and must outlive the parse. Parsing goes left to right and stops at the first
 * error, and flags handled before it keep their effect.
 */
#include "pkg/decoders/speech/Flags.hpp"

#include <algorithm>
#include <optional>

#include "pkg/plugin/Text.hpp"

namespace corvane::tools::speech {

namespace {

// The spellings are matched exactly, so "yes", "tRUE" and an empty string give nullopt, which
// parse reports as an error.
std::optional<bool> parseBool(const std::string& v) {
    for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (v == yes) {
            return true;
        }
    }
    for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (v == no) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace

void FlagSet::text(const char* name, std::string* target, const char* help) {
    flags_.push_back({name, help, target, nullptr, *target});
}

void FlagSet::boolean(const char* name, bool* target, const char* help) {
    flags_.push_back({name, help, nullptr, target, *target ? "true" : "false"});
}

// The pointer leads into flags_, so registering another flag may invalidate it.
FlagSet::Flag* FlagSet::find(const std::string& name) {
    const auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
    return it == flags_.end() ? nullptr : &*it;
}

FlagSet::Parsed FlagSet::parse(std::span<const std::string> args) {
    Parsed out;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty string and a lone "-" count as ordinary arguments and end the flags too.
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        std::size_t dashes = 1;
        if (arg[1] == '-') {
            dashes = 2;
            if (arg.size() == 2) {
                ++i; // "--" ends the flags and is not an argument
                break;
            }
        }
        std::string name = arg.substr(dashes);
        // Refuses forms such as "---x" and "-=v", which leave no usable name.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            out.error = "bad flag syntax: " + arg;
            return out;
        }
        std::optional<std::string> value;
        // Splits at the first "=", so "-hint=a=b" gives the value "a=b". "-hint=" gives an empty
        // value, which differs from having none.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        Flag* flag = find(name);
        if (flag == nullptr) {
            // The help names are tested after the lookup, so a registered flag called "h" or
            // "help" would win.
            out.error = name == "h" || name == "help" ? "flag: help requested"
                                                      : "flag provided but not defined: -" + name;
            return out;
        }
        if (flag->flag != nullptr) {
            // A boolean does not take the next argument: "-manifest false" sets it to true and
            // leaves "false" in rest.
            if (!value) {
                *flag->flag = true;
                continue;
            }
            const auto b = parseBool(*value);
            if (!b) {
                out.error = "invalid boolean value " + plugin::quoted(*value) + " for -" + name + ": parse error";
                return out;
            }
            *flag->flag = *b;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                out.error = "flag needs an argument: -" + name;
                return out;
            }
            // The next argument is taken whatever it looks like: "-model -x" sets the model to
            // "-x". The increment keeps the loop from reading it again as a flag.
            value = args[++i];
        }
        *flag->text = *value;
    }
    out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return out;
}

// Sorts pointers, so the registration order in flags_ stays as it is. The default shown is the
// saved one, even after a parse has changed the target.
std::string FlagSet::defaults() const {
    std::vector<const Flag*> sorted;
    for (const auto& f : flags_) {
        sorted.push_back(&f);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    std::string out;
    for (const Flag* f : sorted) {
        out += "  -" + f->name + (f->text != nullptr ? " string" : "") + "\n    \t" + f->help;
        if (f->text != nullptr && !f->initial.empty()) {
            out += " (default " + plugin::quoted(f->initial) + ")";
        }
        out += "\n";
    }
    return out;
}

} // namespace corvane::tools::speech
