/*
 * Asks on standard error, which leaves standard output to the command's results, and takes
 * anything but a clear yes as no.
 */
#include "internal/cli/shell/Consent.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <istream>
#include <ostream>

namespace corvane::tools::cli {

bool askConsent(const App& app, const std::string& question) {
    *app.Stderr << question << std::flush;
    std::string line;
    // A null Stdin counts as end of input; the newline ends the question's open line.
    if (app.Stdin == nullptr || !std::getline(*app.Stdin, line)) {
        *app.Stderr << '\n';
        return false;
    }
    const std::string answer = LowerASCII(TrimSpace(line));
    return answer == "y" || answer == "yes";
}

} // namespace corvane::tools::cli
