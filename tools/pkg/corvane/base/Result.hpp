/*
 * Holds either a value or an Error, with a void form that holds just an optional Error. Callers
 * test ok() before reading, because reading the side that is not there aborts the process instead
 * of throwing. Both forms convert implicitly from an Error, so a function can return one directly.
 */
#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <cstdlib>
#include <utility>
#include <variant>

namespace corvane::tools {

// A value or an Error (the project builds as C++20, which has no std::expected).
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return *check(std::get_if<0>(&v_)); }
    const T& value() const& { return *check(std::get_if<0>(&v_)); }
    // On a temporary Result the value can be moved out, which lets move-only types be extracted.
    T&& value() && { return std::move(*check(std::get_if<0>(&v_))); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return *check(std::get_if<1>(&v_)); }
    // Returns by value, since the variant stores a bare Error and has no MaybeError to refer to.
    MaybeError maybeError() const { return ok() ? MaybeError{} : MaybeError{error()}; }

private:
    template <class P> static P* check(P* p) {
        if (p == nullptr) {
            std::abort(); // reading the wrong side is a programming error
        }
        return p;
    }
    std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)) {}
    // An empty MaybeError means success, so an optional failure can be returned as a status
    // without testing it first.
    Result(MaybeError error) : err_(std::move(error)) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        if (!err_) {
            std::abort();
        }
        return *err_;
    }
    const MaybeError& maybeError() const { return err_; }

private:
    MaybeError err_;
};

using Status = Result<void>;

} // namespace corvane::tools
