// The failure display's form of a message, and the words for the system's reasons.
#include "platform/Failure.h"

#include <cerrno>
#include <new>
#include <utility>

namespace veldra {

std::string DisplayMessage(std::string_view message) {
    std::string shown(message);
    // A message that already ends in punctuation (or a blank) gets no second full stop.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > 0x2E) shown += '.';
    return shown;
}

std::string MessageWithEntries(std::string_view text, std::initializer_list<std::string_view> entries) {
    std::string message = DisplayMessage(text); // the first line as the display shows a message alone
    for (const std::string_view entry : entries) {
        if (entry.empty()) continue;
        message += '\n';
        message += entry;
    }
    return message;
}

std::string ReasonText(std::error_code error) {
    if (!error) return {};
    // The C library's own words depend on the locale and differ between systems: the usual reasons
    // are told in words of our own, the same everywhere.
    static const std::pair<std::errc, const char*> kReasons[] = {
        {std::errc::permission_denied, "Permission denied"},
        {std::errc::operation_not_permitted, "Operation not permitted"},
        {std::errc::no_such_file_or_directory, "No such file or directory"},
        {std::errc::no_space_on_device, "No space left on device"},
        {std::errc::filename_too_long, "File name too long"},
        {std::errc::read_only_file_system, "Read-only file system"},
        {std::errc::invalid_argument, "Invalid argument"},
        {std::errc::file_exists, "File exists"},
        {std::errc::is_a_directory, "Is a directory"},
        {std::errc::not_a_directory, "Not a directory"},
        {std::errc::too_many_symbolic_link_levels, "Too many levels of symbolic links"},
        {std::errc::too_many_files_open, "Too many open files"},
        {std::errc::io_error, "Input/output error"},
        {std::errc::broken_pipe, "Broken pipe"},
        {std::errc::device_or_resource_busy, "Device or resource busy"},
        {std::errc::file_too_large, "File too large"},
        {std::errc::not_enough_memory, "Cannot allocate memory"},
#ifdef EDQUOT
        {static_cast<std::errc>(EDQUOT), "Disk quota exceeded"},
#endif
    };
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category()) {
        for (const auto& [code, words] : kReasons)
            if (condition.value() == static_cast<int>(code)) return words;
    }
    std::string words = error.message();
    for (char& c : words)
        if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20)
            c = '?'; // kept to ASCII: any code page holds it
    return words;
}

std::error_code LastError() {
    return {errno, std::generic_category()};
}

const char* MessageOf(const std::exception& error) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
    return error.what();
}

} // namespace veldra
