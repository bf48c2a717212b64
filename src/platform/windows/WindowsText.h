// Texts between the layer's UTF-8 and Windows' wide strings, and locale ids as Windows names locales.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Failure.h"

namespace veldra::system {

// A failed call of Windows' locale and text functions: a lack of memory is std::bad_alloc ("Out of
// memory"), any other failure the message given with the system's reason. Never a default.
[[noreturn]] inline void FailSystemCall(const std::string& message) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
    throw Failure(message + " (" +
                  ReasonText(std::error_code(static_cast<int>(error), std::system_category())) + ")");
}

inline std::wstring WideOf(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) FailSystemCall("Cannot convert a text to UTF-16");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length) != length)
        FailSystemCall("Cannot convert a text to UTF-16");
    return wide;
}

inline std::string Utf8OfWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) FailSystemCall("Cannot convert a text to UTF-8");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr) != length)
        FailSystemCall("Cannot convert a text to UTF-8");
    return utf8;
}

// "sr_Latn_RS" -> L"sr-Latn-RS"
inline std::wstring WindowsLocaleName(std::string_view localeId) {
    std::wstring name;
    for (const char c : localeId) name += c == '_' ? L'-' : static_cast<wchar_t>(c);
    return name;
}

// One item of a locale's data (null: the user's own settings) in UTF-8, of any length; an item the
// locale holds empty is empty, a failure fails with message.
inline std::string LocaleInfo(const wchar_t* locale, LCTYPE type, const std::string& message) {
    const wchar_t* name = locale ? locale : LOCALE_NAME_USER_DEFAULT;
    const int length = GetLocaleInfoEx(name, type, nullptr, 0);
    if (length <= 0) FailSystemCall(message);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    const int got = GetLocaleInfoEx(name, type, text.data(), length);
    if (got <= 0) FailSystemCall(message);
    text.resize(static_cast<std::size_t>(got - 1)); // its terminating 0
    return Utf8OfWide(text);
}

} // namespace veldra::system
