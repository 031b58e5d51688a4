#pragma once

#include "common/InstallPaths.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <map>
#include <string>
#include <string_view>

namespace corvane::tools::systemd {

// The systemd user unit that starts the daemon at login: its text and what systemctl says of it, for
// corv and the desktop app alike.
using common::kUnitName;

// One ExecStart word: double-quoted, with \ " escaped by a backslash, % doubled, and $ doubled except
// in the program word, which systemd takes as the path without expanding variables.
std::string execWord(std::string_view word, bool program = false);
// A path after "append:", % doubled.
std::string appendPath(std::string_view path);
// Why a path cannot go into the unit (a control character, a byte that is not UTF-8, blanks or a
// backslash at its end); none when it can.
MaybeError unitPathProblem(const std::string& what, const std::string& path);
// The whole unit text; corv may be empty (then no --corv pair). Refuses paths the unit cannot hold.
Result<std::string> unitFile(const std::string& bin, const std::string& corv, const std::string& socket,
                             const std::string& log);
// The unit an install tree ships for every user of the computer: the daemon serves its default socket
// and logs to corvaned.log in the user's state directory, both found when it starts.
Result<std::string> shippedUnitFile(const std::string& bin, const std::string& corv);

// The Key=Value lines of systemctl show, cut at the first '='.
std::map<std::string, std::string> parseShow(std::string_view text);
// The program of an ExecStart property value ("{ path=/x/corvaned ; argv[]=… }").
std::string execStartProgram(std::string_view value);
// Whether show's properties say the unit exists and is enabled or running.
bool unitPresent(const std::map<std::string, std::string>& props);
// The program of a unit of this name loaded from another file than ours; empty when it is ours or none.
std::string appProgram(const std::map<std::string, std::string>& props, const std::string& ourPath);

} // namespace corvane::tools::systemd
