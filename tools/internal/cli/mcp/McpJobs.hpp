#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/Error.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/decode.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <string>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// The job a tool names: whole id, unambiguous prefix or row number of the daemon's list.
Result<v1::Job> resolveToolJob(const Context& ctx, Client& client, const App& app,
                               const std::string& selector);
// "job_… decode running 144.390 MHz: listening" and a newline.
std::string jobLine(const v1::Job& job);
// The daemon's own sentence of a refusal; empty when it sent none.
std::string refusalMessage(const Error& err);
// A refused decode job in words that say what to do.
Error decodeToolFailure(const std::string& decoder, const Error& err);
// Why a query found no records, from the daemon's job list.
std::string emptyPageReason(const Context& ctx, Client& client, const corvane::v1::RecordQuery& query);

} // namespace corvane::tools::cli
