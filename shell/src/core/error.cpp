#include "core/error.hpp"

namespace ov {

Error::Error(std::string message) : m_message(std::move(message)) {}

Error::Error(std::string message, Error cause)
    : m_message(std::move(message)), m_cause(std::make_shared<const Error>(std::move(cause))) {}

std::string Error::long_form() const {
    std::string text = m_message;
    for (const Error* cause = m_cause.get(); cause != nullptr; cause = cause->m_cause.get()) {
        text += ": ";
        text += cause->m_message;
    }
    return text;
}

Error Error::with_context(std::string message) const& {
    return Error(std::move(message), *this);
}

Error Error::with_context(std::string message) && {
    return Error(std::move(message), std::move(*this));
}

}  // namespace ov
