// The one kind of failure the system raises: its message is exactly the text the user sees.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veldra {

// Messages are 8-bit text in the system code page, like every other text of the system.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// The message as the failure display shows it: "." appended when the message is not empty
// and its last character has a higher code than ".".
std::string DisplayMessage(std::string_view message);

// The text of a failure that may not be one of ours: "Out of memory" when the system had no memory
// left (the standard library's own text names no cause a user can act on), else its own message.
const char* MessageOf(const std::exception& error) noexcept;

} // namespace veldra
