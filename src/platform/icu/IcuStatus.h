// ICU's error codes as the system's failures: a lack of memory is std::bad_alloc ("Out of memory"),
// any other failure the message given. Nothing ICU fails to make is used.
#pragma once

#include <new>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "platform/Failure.h"

namespace veldra::system {

inline void ThrowIfOutOfMemory(UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

inline void Check(UErrorCode status, const std::string& message) {
    ThrowIfOutOfMemory(status);
    if (U_FAILURE(status)) throw Failure(message + " (" + std::string(u_errorName(status)) + ")");
}

// A text, or a locale of an id of our own making, that ICU could not make is bogus (there is no error
// code for them): only a lack of memory fails so.
inline const icu::UnicodeString& Made(const icu::UnicodeString& text) {
    if (text.isBogus()) throw std::bad_alloc();
    return text;
}
inline const icu::Locale& Made(const icu::Locale& locale) {
    if (locale.isBogus()) throw std::bad_alloc();
    return locale;
}

// ICU makes its default locale and its table of common locales (the root, English, ...) at their first
// use, and when memory runs out then, it hangs (ICU 72 reads the default from the environment inside
// its own lock and, without memory, asks itself for the default again) or hands out references to
// nothing ever after (a crash far away: the collator's loading, the list of locales). Both are made
// first of all, the default from the environment by us, and checked; once made, they stay.
void RequireIcuLocales();

} // namespace veldra::system
