// The one kind of failure the system raises: its message is exactly the text the user sees.
#pragma once

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace veldra {

// Messages are 8-bit text in the system code page, like every other text of the system.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// The message as the failure display shows it: "." appended when the message is not empty
// and its last character has a higher code than ".".
std::string DisplayMessage(std::string_view message);

// A message in the engine's form: the text as the failure display shows it alone (so with its full
// stop), then one line per further entry, as "Table does not exist." and its "Table: ..." line.
std::string MessageWithEntries(std::string_view text, std::initializer_list<std::string_view> entries);

// The system's reason for a failed file operation, in the same words on every system and in every
// locale ("Permission denied", "No space left on device"); empty for no error.
std::string ReasonText(std::error_code error);

// The reason the last failed call of the C library left in errno.
std::error_code LastError();

// The text of a failure that may not be one of ours: "Out of memory" when the system had no memory
// left (the standard library's own text names no cause a user can act on), else its own message.
const char* MessageOf(const std::exception& error) noexcept;

} // namespace veldra
