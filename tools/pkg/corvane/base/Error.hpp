#pragma once

#include <grpcpp/support/status.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::tools {

// A failure the daemon reported, rebuilt from its status and error trailer.
struct DaemonError {
    std::string code;
    std::string message;
    std::string target;
    grpc::Status status;
};

// The one failure that carries an exit status other than 1.
struct ExitError {
    int code = 1;
    std::string message;
};

// A daemon failure explained in the tool's own words; the cause is the failure it explains.
struct FriendlyError {
    std::string message;
};

// A selector that named no object, or more than one.
struct SelectorError {
    std::string kind;
    std::string selector;
    bool ambiguous = false;
    std::vector<std::string> candidates;
    std::vector<std::string> rows;

    std::string text() const;
};

// The normal end of something read to its end (a stream, a file).
struct DoneError {};
struct CancelledError {};
struct DeadlineError {};
struct TextError {
    std::string text;
};

// corv's one error value: a variant with a text and an optional cause. Copies share the chain.
class Error {
public:
    using Kind = std::variant<DaemonError, ExitError, FriendlyError, SelectorError, DoneError, CancelledError,
                              DeadlineError, TextError>;

    Error(Kind kind, std::optional<Error> cause = std::nullopt);

    static Error daemon(DaemonError e, std::optional<Error> cause = std::nullopt);
    static Error exit(int code, std::string message, std::optional<Error> cause = std::nullopt);
    static Error friendly(std::string message, std::optional<Error> cause = std::nullopt);
    static Error selector(SelectorError e);
    static Error done();
    static Error cancelled();
    static Error deadlineExceeded();
    static Error text(std::string text);
    // The "%w" form: the first "%w" of format becomes the cause's text, and the cause is kept.
    static Error wrap(std::string_view format, const Error& cause);

    // The message of this link (the Go-style Error() text).
    std::string message() const;
    const Kind& kind() const;
    const Error* cause() const;

    // The first link of the chain holding a T, this one included.
    template <class T> const T* find() const {
        for (const Error* e = this; e != nullptr; e = e->cause()) {
            if (const T* v = std::get_if<T>(&e->kind())) {
                return v;
            }
        }
        return nullptr;
    }
    template <class T> bool is() const { return find<T>() != nullptr; }
    // The link itself that holds a T.
    template <class T> const Error* link() const {
        for (const Error* e = this; e != nullptr; e = e->cause()) {
            if (std::holds_alternative<T>(e->kind())) {
                return e;
            }
        }
        return nullptr;
    }

private:
    struct Node;
    std::shared_ptr<const Node> node_;
};

struct Error::Node {
    Kind kind;
    std::optional<Error> cause;
};

inline const Error::Kind& Error::kind() const {
    return node_->kind;
}
inline const Error* Error::cause() const {
    return node_->cause ? &*node_->cause : nullptr;
}

// "error or none".
using MaybeError = std::optional<Error>;

// Cancellation anywhere in the chain (a cancelled context, or a daemon error of code CANCELED).
bool isCancellation(const Error& e);
const ExitError* findExit(const Error& e);

// The code word of any error: "" for none, the daemon code found in the chain, else the word of
// a cancellation, an expired deadline or "UNKNOWN".
std::string Code(const Error& e);
std::string Code(const MaybeError& e);

} // namespace corvane::tools
