#include "internal/cli/shell/parser/FlagShapes.hpp"

namespace corvane::tools::cli {

namespace {

constexpr std::string_view kBarePrefix = "string[=\"";
constexpr std::string_view kBareSuffix = "\"]";

} // namespace

Flag listFlag(const std::string& name, std::vector<std::string>* target, const std::string& usage) {
    Flag f;
    f.name = name;
    f.valueType = kListValueType;
    f.usage = usage;
    target->clear();
    f.check = [target](const std::string& value) -> MaybeError {
        target->push_back(value);
        return {};
    };
    return f;
}

Flag bareValueFlag(const std::string& name, std::string* target, const std::string& bareValue,
                   const std::string& usage) {
    Flag f = textFlag(name, target, usage);
    f.valueType = std::string(kBarePrefix) + bareValue + std::string(kBareSuffix);
    return f;
}

std::optional<std::string> bareValueOf(const Flag& f) {
    const std::string_view t = f.valueType;
    if (t.size() <= kBarePrefix.size() + kBareSuffix.size() ||
        t.substr(0, kBarePrefix.size()) != kBarePrefix ||
        t.substr(t.size() - kBareSuffix.size()) != kBareSuffix) {
        return std::nullopt;
    }
    return std::string(t.substr(kBarePrefix.size(), t.size() - kBarePrefix.size() - kBareSuffix.size()));
}

} // namespace corvane::tools::cli
