/*
 * Carries either a value or an error through return values. `failure` and `unexpected` wrap an
 * error in `Unexpected`, which converts implicitly into a `Result` of whatever value type the
 * function returns, while a plain value converts directly. Callers test `ok()` before they read
 * either side.
 */
#pragma once
// A small value-or-error type for failures that come from outside bytes or the system. Errors cross
// threads as values, never as exceptions.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velkora {

struct Error {
    std::string message;
    int code = 0;  // errno or a library's own code; 0 when none applies
    bool operator==(const Error&) const = default;
};

template <class E>
struct Unexpected {
    E error;
};
// Decays the type so that an lvalue argument is copied into the wrapper rather than held by
// reference.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) { return {std::forward<E>(e)}; }
inline Unexpected<Error> failure(std::string message, int code = 0) { return {Error{std::move(message), code}}; }

template <class T, class E = Error>
class Result {
public:
    // Choosing the alternative by index keeps value and error apart even when T and E are the same
    // type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Result(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Check `ok()` first: the assert stops debug builds, and with NDEBUG `std::get` throws
    // `std::bad_variant_access` instead.
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const E& error() const { assert(!ok()); return std::get<1>(v_); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
public:
    Result() = default;
    template <class G>
    Result(Unexpected<G> e) : err_(E(std::move(e.error))), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { assert(failed_); return err_; }

private:
    // Default-constructed even on success, so E needs a default constructor here, unlike in the
    // general template.
    E err_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace velkora
