#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/ai.pb.h>

#include <string>
#include <vector>

namespace corvane::tools::cli {

// Status 2 unless the name is spelled like a provider: lower case letters, digits, ".", "_", "-".
MaybeError checkProvider(const std::string& name);
// The feature models that `corv ai use` arguments name; every refusal has status 2.
Result<std::vector<corvane::v1::FeatureModel>> useChoices(const std::vector<std::string>& args,
                                                          const std::vector<corvane::v1::Credential>& keys);
Error ambiguousModel(const std::string& provider, const std::string& model,
                     const std::vector<std::string>& served);
// "a (or b)" as "a, or b".
std::string unbracketed(const std::string& text);

} // namespace corvane::tools::cli
