#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace ov {

// The one error type of the project: a message and an optional chain of causes.
// Long form: the message and every cause, outermost first, joined by ": ".
// Short form: the message alone.
class Error {
public:
    explicit Error(std::string message);
    Error(std::string message, Error cause);

    const std::string& message() const { return m_message; }
    const Error* cause() const { return m_cause.get(); }

    std::string long_form() const;
    std::string short_form() const { return m_message; }

    // This error as the cause of a new one with the given message.
    Error with_context(std::string message) const&;
    Error with_context(std::string message) &&;

    friend bool operator==(const Error& a, const Error& b) {
        return a.long_form() == b.long_form();
    }

private:
    std::string m_message;
    std::shared_ptr<const Error> m_cause;  // immutable, so copies may share it
};

template <class T>
using Result = std::expected<T, Error>;

// `return fail("...")` from a function returning any Result<T>.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// Adds a context message over the error of a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
    if (result) return result;
    return std::unexpected<Error>(std::move(result).error().with_context(std::move(message)));
}

}  // namespace ov
