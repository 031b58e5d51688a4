/*
 * Builds the tool's error values and turns them into text and code words. The named factories each
 * wrap one variant alternative in a shared immutable node, optionally on top of a cause, so a
 * chain runs from the newest explanation down to the original failure. message() renders only the
 * link it is called on, whereas Code(), isCancellation() and findExit() search through the causes.
 * A selector failure keeps its raw parts and is put into words only when its message is asked for.
 */
#include "pkg/corvane/base/Error.hpp"

#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools {

namespace {

// Merges several lambdas into one callable for std::visit. The using-declaration puts every
// operator() into one overload set, and the deduction guide lets the lambda types be inferred from
// the braces.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        out += items[i];
    }
    return out;
}

} // namespace

// Rows win over candidates for the list, and each row starts with its own newline, so those
// messages end in a bare colon. Candidates go inline: {"a", "b"} becomes "a, b".
std::string SelectorError::text() const {
    std::string list;
    if (!rows.empty()) {
        for (const auto& r : rows) {
            list += "\n  " + r;
        }
    } else {
        list = joined(candidates, ", ");
    }
    const std::string forms = kind == "job" ? "a full id, id prefix or row number"
                                            : "a full id, id prefix, row number or frequency";
    const std::string q = Quote(selector);
    if (ambiguous) {
        if (!rows.empty()) {
            return kind + " " + q +
                   " matches more than one; pick one by row number or a longer id prefix:" + list;
        }
        return kind + " " + q + " matches more than one: " + list + "; use a longer prefix or the row number";
    }
    // Whether anything was there to match is judged by candidates, not rows. With both empty, kind
    // "job" and selector x give: no jobs; job "x" matches nothing.
    if (!candidates.empty()) {
        if (!rows.empty()) {
            return "no " + kind + " matches " + q + " (" + forms + "); pick one:" + list;
        }
        return "no " + kind + " matches " + q + "; known: " + list + " (" + forms + ")";
    }
    return "no " + kind + "s; " + kind + " " + q + " matches nothing";
}

// The cause is itself a handle to a shared const node, so adding a link in front never alters the
// links already there.
Error::Error(Kind kind, std::optional<Error> cause)
    : node_(std::make_shared<const Node>(Node{std::move(kind), std::move(cause)})) {}

Error Error::daemon(DaemonError e, std::optional<Error> cause) {
    return Error(std::move(e), std::move(cause));
}
Error Error::exit(int code, std::string message, std::optional<Error> cause) {
    return Error(ExitError{code, std::move(message)}, std::move(cause));
}
Error Error::friendly(std::string message, std::optional<Error> cause) {
    return Error(FriendlyError{std::move(message)}, std::move(cause));
}
Error Error::selector(SelectorError e) {
    return Error(std::move(e));
}
Error Error::done() {
    return Error(DoneError{});
}
Error Error::cancelled() {
    return Error(CancelledError{});
}
Error Error::deadlineExceeded() {
    return Error(DeadlineError{});
}
Error Error::text(std::string text) {
    return Error(TextError{std::move(text)});
}

// Only the first "%w" is replaced, and a "%w" inside the cause's own text stays literal. A format
// without one is kept as it is, with the cause still attached.
Error Error::wrap(std::string_view format, const Error& cause) {
    std::string text(format);
    if (const auto at = text.find("%w"); at != std::string::npos) {
        text.replace(at, 2, cause.message());
    }
    return Error(TextError{std::move(text)}, cause);
}

// Causes are not appended here; a cause shows up in the text only if wrap() spliced it in. A new
// alternative in Kind needs its own lambda, or the visit does not compile.
std::string Error::message() const {
    return std::visit(Overloaded{
                          [](const DaemonError& e) {
                              return e.target.empty() ? e.code + ": " + e.message
                                                      : e.code + ": " + e.message + " (" + e.target + ")";
                          },
                          [](const ExitError& e) { return e.message; },
                          [](const FriendlyError& e) { return e.message; },
                          [](const SelectorError& e) { return e.text(); },
                          [](const DoneError&) { return std::string("done"); },
                          [](const CancelledError&) { return std::string("cancelled"); },
                          [](const DeadlineError&) { return std::string("deadline exceeded"); },
                          [](const TextError& e) { return e.text; },
                      },
                      kind());
}

// A cancellation comes in two shapes: the local CancelledError, and a daemon error known by its
// code word.
bool isCancellation(const Error& e) {
    if (e.is<CancelledError>()) {
        return true;
    }
    const DaemonError* d = e.find<DaemonError>();
    return d != nullptr && d->code == "CANCELED";
}

const ExitError* findExit(const Error& e) {
    return e.find<ExitError>();
}

// The daemon's code is looked for first, so it beats a cancellation or deadline elsewhere in the
// chain, even one nearer the front.
std::string Code(const Error& e) {
    if (const DaemonError* d = e.find<DaemonError>()) {
        return d->code;
    }
    if (e.is<CancelledError>()) {
        return "CANCELED";
    }
    if (e.is<DeadlineError>()) {
        return "DEADLINE_EXCEEDED";
    }
    return "UNKNOWN";
}

std::string Code(const MaybeError& e) {
    return e ? Code(*e) : std::string();
}

} // namespace corvane::tools
