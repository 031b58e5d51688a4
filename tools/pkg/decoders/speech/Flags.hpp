#pragma once

#include <span>
#include <string>
#include <vector>

namespace corvane::tools::speech {

// A command line of single- or double-dash flags: "-name value", "-name=value", a boolean alone
// or with "=value" only. Parsing stops at the first argument that is not a flag, or after "--".
class FlagSet {
public:
    struct Parsed {
        std::string error; // empty on success; "flag: help requested" for -h and -help
        std::vector<std::string> rest;
    };

    void text(const char* name, std::string* target, const char* help);
    void boolean(const char* name, bool* target, const char* help);

    Parsed parse(std::span<const std::string> args);
    // One entry per flag in name order: "  -name type\n    \thelp (default ...)\n".
    std::string defaults() const;

private:
    struct Flag {
        std::string name;
        std::string help;
        std::string* text = nullptr;
        bool* flag = nullptr;
        std::string initial;
    };
    Flag* find(const std::string& name);

    std::vector<Flag> flags_;
};

} // namespace corvane::tools::speech
