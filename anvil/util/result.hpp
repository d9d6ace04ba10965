/*
 * Holds either a value or an error in one union, with `has_` telling which member is alive.
 * Constructors build that member with placement new, and `destroy()` ends whichever one is alive,
 * so every assignment destroys before it builds. Errors come in only through Unexpected, which
 * `unexpected()` makes; this keeps a value and an error of the same type apart. Accessors check
 * `has_` and call `fatal` with a message when asked for the wrong side. The void specialization
 * stores only an error.
 */
#pragma once
// Result<T, E>: the return type of every fallible operation. Shaped like std::expected so it can
// be replaced by it once the toolchains in use all support C++23.

#include <new>
#include <type_traits>
#include <utility>

#include "anvil/util/fatal.hpp"

namespace anvil {

template <class E>
class Unexpected {
public:
    // Explicit, so a plain E never becomes an error without being wrapped.
    constexpr explicit Unexpected(E e) : error_(std::move(e)) {}
    constexpr E& error() & { return error_; }
    constexpr const E& error() const& { return error_; }
    constexpr E&& error() && { return std::move(error_); }

private:
    E error_;
};

// Lets `Unexpected(errno)` deduce `Unexpected<int>`.
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Excludes Result and `Unexpected<E>`, so copies and errors never take this value path: for
    // `Result<int, int>`, `5` picks this constructor and `unexpected(5)` picks the error one.
    template <class U = T,
              std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                   !std::is_same_v<std::decay_t<U>, Result> &&
                                   !std::is_same_v<std::decay_t<U>, Unexpected<E>>,
                               int> = 0>
    constexpr Result(U&& v) : has_(true) {
        new (&value_) T(std::forward<U>(v));
    }
    // G may differ from E when E can be built from it, for example `Unexpected<int>` into
    // `Result<T, long>`.
    template <class G>
    constexpr Result(const Unexpected<G>& u) : has_(false) {
        new (&error_) E(u.error());
    }
    template <class G>
    constexpr Result(Unexpected<G>&& u) : has_(false) {
        new (&error_) E(std::move(u.error()));
    }
    Result(const Result& o) : has_(o.has_) {
        if (has_) new (&value_) T(o.value_);
        else new (&error_) E(o.error_);
    }
    Result(Result&& o) noexcept : has_(o.has_) {
        if (has_) new (&value_) T(std::move(o.value_));
        else new (&error_) E(std::move(o.error_));
    }
    Result& operator=(const Result& o) {
        // Without this guard, `destroy()` would end the source's member before it is copied from.
        if (this != &o) {
            // The live member must end before the other may be placed in the same storage.
            destroy();
            has_ = o.has_;
            if (has_) new (&value_) T(o.value_);
            else new (&error_) E(o.error_);
        }
        return *this;
    }
    Result& operator=(Result&& o) noexcept {
        if (this != &o) {
            destroy();
            has_ = o.has_;
            if (has_) new (&value_) T(std::move(o.value_));
            else new (&error_) E(std::move(o.error_));
        }
        return *this;
    }
    ~Result() { destroy(); }

    constexpr bool has_value() const { return has_; }
    constexpr explicit operator bool() const { return has_; }

    T& value() & { check_value(); return value_; }
    const T& value() const& { check_value(); return value_; }
    T&& value() && { check_value(); return std::move(value_); }
    E& error() & { check_error(); return error_; }
    const E& error() const& { check_error(); return error_; }
    E&& error() && { check_error(); return std::move(error_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // An rvalue Result gives its value up by move, as `*std::move(r)` and ANVIL_TRY rely on.
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& other) const& {
        // Returns a copy of the value, or `other` converted to T.
        return has_ ? value_ : static_cast<T>(std::forward<U>(other));
    }

private:
    void check_value() const {
        if (!has_) fatal("called `Result::unwrap()` on an `Err` value");
    }
    void check_error() const {
        if (has_) fatal("the error of a result that holds a value was asked for");
    }
    void destroy() {
        if (has_) value_.~T();
        else error_.~E();
    }

    // An anonymous union constructs neither member by default; each constructor picks one and sets
    // `has_` to match.
    union {
        T value_;
        E error_;
    };
    bool has_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-built void Result is success, which is what `return {};` produces.
    constexpr Result() : has_(true) {}
    template <class G>
    constexpr Result(const Unexpected<G>& u) : has_(false) {
        new (&error_) E(u.error());
    }
    template <class G>
    constexpr Result(Unexpected<G>&& u) : has_(false) {
        new (&error_) E(std::move(u.error()));
    }
    Result(const Result& o) : has_(o.has_) {
        if (!has_) new (&error_) E(o.error_);
    }
    Result(Result&& o) noexcept : has_(o.has_) {
        if (!has_) new (&error_) E(std::move(o.error_));
    }
    // Taking the parameter by value serves both copy and move assignment, and self-assignment
    // works because `o` is a separate object.
    Result& operator=(Result o) noexcept {
        destroy();
        has_ = o.has_;
        if (!has_) new (&error_) E(std::move(o.error_));
        return *this;
    }
    ~Result() { destroy(); }

    constexpr bool has_value() const { return has_; }
    constexpr explicit operator bool() const { return has_; }
    // There is nothing to return; the call only checks that there was no error.
    void value() const {
        if (!has_) fatal("called `Result::unwrap()` on an `Err` value");
    }
    E& error() & {
        if (has_) fatal("the error of a result that holds a value was asked for");
        return error_;
    }
    const E& error() const& {
        if (has_) fatal("the error of a result that holds a value was asked for");
        return error_;
    }
    E&& error() && {
        if (has_) fatal("the error of a result that holds a value was asked for");
        return std::move(error_);
    }

private:
    void destroy() {
        if (!has_) error_.~E();
    }
    union {
        E error_;
    };
    bool has_;
};

}  // namespace anvil

// Propagates the error of a Result-valued expression out of the enclosing function, which must
// return a Result with a compatible error type; otherwise evaluates to the value.
#define ANVIL_TRY(expr)                                                        \
    ({                                                                         \
        auto&& anvil_try_result_ = (expr);                                     \
        if (!anvil_try_result_.has_value())                                    \
            return ::anvil::unexpected(std::move(anvil_try_result_).error());  \
        std::move(anvil_try_result_).value();                                  \
    })
