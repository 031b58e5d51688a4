#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/decode.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

struct WhereClause {
    corvane::v1::Clause clause;
    std::string words; // "temp_c >= 25", "text contains net control"
};
// One --where test: field, operator, value; the earliest operator wins, "!=" ">=" "<=" before
// "~" ">" "<" "=" at the same place.
Result<WhereClause> parseWhere(const std::string& test);
// A five-digit FIPS code, or a six-digit SAME code without its first digit.
Result<std::string> countyFIPS(const std::string& code);
// "macos" (a bare --notify), "webhook:http(s)://…" or "shell:CMD".
Result<corvane::v1::NotifyTarget> parseNotify(const std::string& text);

struct BuiltPredicate {
    std::optional<corvane::v1::Predicate> predicate; // none: no filter
    std::string words;
};
// The --where tests, then the counties, then --near with --radius; the first refusal ends it.
Result<BuiltPredicate> buildPredicate(const std::vector<std::string>& where,
                                      const std::vector<std::string>& counties, const std::string& near,
                                      const std::string& radius);

} // namespace corvane::tools::cli
