#pragma once

// Result<T>: a value or an Error carrying the display text the page or the log sees, and the
// system's code of the failure when it has one. No exceptions cross a module boundary;
// fallible functions return this type.

#include <cerrno>
#include <concepts>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

class [[nodiscard]] Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(std::string message, std::error_code code) : m_message(std::move(message)), m_code(code) {}

    // "No such file or directory (os error 2)": the system's message for an errno value, the
    // value kept as a generic code. Defined by the platform layer, which alone asks the system
    // for its texts.
    static Error from_errno(int code);
    static Error from_errno() { return from_errno(errno); }
    // The same for any code: an errno value's text as from_errno gives it, the system's own
    // message for one of its codes; the code kept as it is.
    static Error from_error_code(std::error_code code);

    const std::string& message() const { return m_message; }
    // The system's code of the failure; a false one for an error of text alone.
    std::error_code code() const { return m_code; }

    // The error with a text in front ("Cannot connect to PipeWire: "), its code kept.
    Error prefixed(std::string_view text) const { return Error(std::string(text) + m_message, m_code); }

private:
    std::string m_message;
    std::error_code m_code;
};

template<typename T>
class [[nodiscard]] Result {
public:
    // Anything that makes a T: a unique_ptr of a derived class, a value for an optional.
    template<typename U = T>
        requires std::convertible_to<U&&, T> && (!std::same_as<std::remove_cvref_t<U>, Result>)
        && (!std::same_as<std::remove_cvref_t<U>, Error>) && (!std::same_as<std::remove_cvref_t<U>, std::error_code>)
    Result(U&& value) : m_storage(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}
    Result(std::error_code code) : Result(Error::from_error_code(code)) {}

    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T release_value() { return std::get<0>(std::move(m_storage)); }

    const Error& error() const { return std::get<1>(m_storage); }
    Error release_error() { return std::get<1>(std::move(m_storage)); }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}
    Result(std::error_code code) : Result(Error::from_error_code(code)) {}

    bool is_error() const { return m_failed; }
    explicit operator bool() const { return !m_failed; }

    const Error& error() const { return m_error; }
    Error release_error() { return std::move(m_error); }
    void value() const {}
    void release_value() const {}

private:
    Error m_error { std::string() };
    bool m_failed { false };
};

// How a fatal end ends the process.
enum class FatalEnd {
    Abort, // a state the program cannot be in: abort, so that it leaves a core dump
    Exit,  // a start that cannot go on (no window): exit status 1, nothing else runs
};

// Writes the text and a line feed to the standard error in one write and ends the process.
// The one way the program ends for what it cannot go on from.
[[noreturn]] void fatal(std::string_view text, FatalEnd end = FatalEnd::Abort);
// "quenlory: fatal error: " and the error's text.
[[noreturn]] void fatal(const Error& error, FatalEnd end = FatalEnd::Abort);

// Propagates the error of a Result expression; otherwise yields its value. An lvalue Result
// is not copied: its value or error is moved out.
#define TRY(expression)                                \
    ({                                                 \
        auto&& _try_result = (expression);             \
        if (_try_result.is_error())                    \
            return _try_result.release_error();        \
        _try_result.release_value();                   \
    })

// Yields the value of a Result expression that cannot fail; a failure is fatal (see fatal).
#define MUST(expression)                               \
    ({                                                 \
        auto&& _must_result = (expression);            \
        if (_must_result.is_error())                   \
            ::fatal(_must_result.error());             \
        _must_result.release_value();                  \
    })
