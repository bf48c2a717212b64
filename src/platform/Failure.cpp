// The failure display's form of a message.
#include "platform/Failure.h"

#include <new>

namespace veldra {

std::string DisplayMessage(std::string_view message) {
    std::string shown(message);
    // A message that already ends in punctuation (or a blank) gets no second full stop.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > 0x2E) shown += '.';
    return shown;
}

const char* MessageOf(const std::exception& error) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
    return error.what();
}

} // namespace veldra
