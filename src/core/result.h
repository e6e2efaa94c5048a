#pragma once

// Result<T>: a value or an Error carrying the display text the page or the log sees.
// No exceptions cross a module boundary; fallible functions return this type.

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

class [[nodiscard]] Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}

    // "No such file or directory (os error 2)": the system's message for an errno value.
    // Defined by the platform layer, which alone asks the system for its texts.
    static Error from_errno(int code);
    static Error from_errno() { return from_errno(errno); }

    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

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

// Writes the text and a line feed to the standard error and aborts the process. For states
// the program cannot go on from.
[[noreturn]] void fatal(std::string_view text);

// Propagates the error of a Result expression; otherwise yields its value.
#define TRY(expression)                                \
    ({                                                 \
        auto _try_result = (expression);               \
        if (_try_result.is_error())                    \
            return _try_result.release_error();        \
        _try_result.release_value();                   \
    })

// Yields the value of a Result expression that cannot fail; a failure is fatal, with
// "quenlory: fatal error: " and the error's text.
#define MUST(expression)                                                                   \
    ({                                                                                     \
        auto _must_result = (expression);                                                  \
        if (_must_result.is_error())                                                       \
            ::fatal(std::string("quenlory: fatal error: ") + _must_result.error().message()); \
        _must_result.release_value();                                                      \
    })
