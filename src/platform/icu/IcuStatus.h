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
// use, and when memory runs out then, it hands out references to nothing ever after: a crash far away,
// in the collator's loading or in the list of locales. Both are made here, before any other ICU call
// of ours, and checked; once made, they stay.
inline void RequireIcuLocales() {
    static const bool made = [] {
        const icu::Locale* locales[] = {&icu::Locale::getDefault(), &icu::Locale::getRoot()};
        for (const icu::Locale* locale : locales) {
            // The compiler may take a reference for never null; ICU's may be.
            asm volatile("" : "+r"(locale));
            if (!locale) throw std::bad_alloc();
        }
        return true;
    }();
    (void)made;
}

} // namespace veldra::system
