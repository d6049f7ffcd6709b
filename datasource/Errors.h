#pragma once

#include <stdexcept>
#include <string>

namespace verlanto {

// Raised when a provider reports a failure; the message is the provider's description.
class EOleException : public std::runtime_error {
  public:
    explicit EOleException(const std::string& description) : std::runtime_error(description) {}
};

// Raised when a value cannot be converted to the type asked for.
class EVariantError : public std::runtime_error {
  public:
    explicit EVariantError(const std::string& message) : std::runtime_error(message) {}
};

// Raised by the access layer itself for misuse (a closed data set, an unknown field).
class EDatabaseError : public std::runtime_error {
  public:
    explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Outside texts quoted in a message (a request, a name) are cut to a readable length.
inline std::string QuoteForMessage(const std::string& text, std::size_t limit = 200) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace verlanto
