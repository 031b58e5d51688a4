#include "internal/cli/shell/parser/Errors.hpp"

namespace corvane::tools::cli {

Error errDone() {
    return Error::done();
}

bool isDone(const Error& e) {
    return e.is<DoneError>();
}

MaybeError withCode(const MaybeError& err) {
    if (!err || err->is<ExitError>()) {
        return err;
    }
    const DaemonError* d = err->find<DaemonError>();
    if (d == nullptr || d->code.empty()) {
        return err;
    }
    std::string text = err->message();
    if (const auto at = text.find(d->code + ": "); at != std::string::npos) {
        text.erase(at, d->code.size() + 2);
    }
    return Error::exit(kExitFailure, text + " [" + d->code + "]", *err);
}

Error usageError(const Error& err) {
    if (err.is<ExitError>()) {
        return err;
    }
    return Error::exit(kExitUsage, err.message(), err);
}

MaybeError usageError(const MaybeError& err) {
    if (!err) {
        return err;
    }
    return usageError(*err);
}

Error noJSONErrorf(const std::string& verb, const std::string& instead) {
    return Error::exit(kExitUsage, verb + " has no --json output; drop the flag (" + instead + ")");
}

Error fileMissing(const std::string& path, const std::string& hint) {
    return Error::text("there is no file at " + path + "; " + hint);
}

} // namespace corvane::tools::cli
