#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <string>

namespace corvane::tools::cli {

// Exit statuses of one run.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotRunning = 3;
inline constexpr int kExitInterrupted = 130;

// A command returns it to end early with success.
Error errDone();
bool isDone(const Error& e);

// A daemon error becomes status 1 with "message [CODE]"; an ExitError and anything else stay.
MaybeError withCode(const MaybeError& err);
// Status 2 with the error's text; an ExitError stays.
MaybeError usageError(const MaybeError& err);
Error usageError(const Error& err);
// Status 2: "<verb> has no --json output; drop the flag (<instead>)".
Error noJSONErrorf(const std::string& verb, const std::string& instead);
// "there is no file at <path>; <hint>" (status 1).
Error fileMissing(const std::string& path, const std::string& hint);

} // namespace corvane::tools::cli
