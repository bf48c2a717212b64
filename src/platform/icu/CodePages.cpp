// Code pages through ICU's converters.
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/icu/IcuStatus.h"

namespace veldra {

namespace {

// The ICU converter of a Windows code page number; empty when we have none.
std::string IcuConverterName(int codePage) {
    switch (codePage) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
        // The number goes into the name unchanged, so 437 gives "ibm-437".
        return "ibm-" + std::to_string(codePage);
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        return "windows-" + std::to_string(codePage);
    case 10000:
        return "macintosh";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-centraleurroman";
    case 10081:
        return "x-mac-turkish";
    case 20127:
        return "US-ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case kUtf8CodePage:
        return "UTF-8";
    default:
        break;
    }
    // ISO 8859 parts 1 to 15 (12 was never published) as Windows numbers them: 28591, 28592, ...
    if (codePage >= 28591 && codePage <= 28605 && codePage != 28602)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    // An empty name is how HasCodePage learns that a page is not offered; 28602, for one, ends
    // here, since the switch has no case for it and the range test leaves it out.
    return {};
}

// Bytes that stand for no character decode to "?", as characters the target lacks encode to "?".
void DecodeAsQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* status) {
    // ICU also calls this when a converter is reset, closed or cloned; those reasons come after
    // UCNV_IRREGULAR and call for no output. For the others the status arrives holding the error,
    // and it has to be cleared before the write, which does nothing on a failed status.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar questionMark = '?';
    ucnv_cbToUWriteUChars(args, &questionMark, 1, 0, status);
}

// Characters the target lacks encode to "?", every one of them: ICU's own substitution leaves out those
// that Unicode calls default-ignorable (zero-width characters, the byte-order mark), which Windows does not.
void EncodeAsQuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                          UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

// Drops hyphens and underscores and lowers ASCII letters by hand, independent of the C locale, so
// "UTF-8", "utf_8" and "Utf8" all compare equal to "utf8".
bool IsUtf8Name(std::string_view name) {
    std::string plain;
    for (char c : name)
        if (c != '-' && c != '_') plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return plain == "utf8";
}

} // namespace

// The input comes back unchanged when the charset is empty, is UTF-8, cannot be opened or fails to
// convert, so the result alone does not tell a caller whether a conversion took place.
std::string Utf8ToCharset(std::string_view utf8, std::string_view charset) {
    const std::string name(charset);
    if (name.empty() || IsUtf8Name(name)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (!converter || U_FAILURE(status)) {
        if (converter) ucnv_close(converter);
        return std::string(utf8);
    }
    status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, EncodeAsQuestionMark, nullptr, nullptr, nullptr, &status);
    // Malformed UTF-8 does not fail here: it becomes U+FFFD, which the callback then turns into
    // "?" if the charset lacks it.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    status = U_ZERO_ERROR;
    // The first pass has no buffer and only measures. ICU reports that as an overflow error, so
    // the status is cleared again before the pass that writes.
    const int32_t needed = text.extract(nullptr, 0, converter, status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    // The buffer has exactly the measured size, with no room for a terminating zero; ICU answers
    // with a warning, which is no failure here.
    if (needed > 0) text.extract(out.data(), needed, converter, status);
    ucnv_close(converter);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(utf8);
    return out;
}

namespace system {

// Answers from the table of names without opening a converter, so constructing a codec for the
// page can still fail.
bool HasCodePage(int codePage) {
    return !IcuConverterName(codePage).empty();
}

// Owns the converter, so it is closed even when the codec's constructor throws after opening it.
struct CodePageCodec::State {
    UConverter* handle = nullptr;
    ~State() {
        if (handle) ucnv_close(handle);
    }
};

CodePageCodec::CodePageCodec(int codePage) : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->handle = ucnv_open(IcuConverterName(codePage).c_str(), &status);
    if (U_FAILURE(status) && state_->handle) {
        ucnv_close(state_->handle);
        // Cleared so that State's destructor does not close the same converter a second time.
        state_->handle = nullptr;
    }
    // ICU's reason with it: a converter it has may fail to load for want of memory under another name.
    Check(status, "Code page " + std::to_string(codePage) + " cannot be converted");
    if (!state_->handle) throw Failure("Code page " + std::to_string(codePage) + " cannot be converted");
    // Without fallbacks, a character that has only a one-way, approximate mapping counts as
    // lacking: Encode returns nothing for it and FromUtf16 writes "?".
    ucnv_setFallback(state_->handle, false);
}

// Defined here because destroying state_ needs the complete State.
CodePageCodec::~CodePageCodec() = default;

bool CodePageCodec::SingleByte() const {
    return ucnv_getMaxCharSize(state_->handle) == 1;
}

// Although const, this and the other conversions change the shared converter's state and
// callbacks, so one codec must not be used by two threads at once. Each conversion installs the
// callback it needs and does not count on the one left by the call before.
std::optional<char32_t> CodePageCodec::Decode(unsigned char byte) const {
    UConverter* from = state_->handle;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(from);
    // Stopping at an error, instead of writing "?", is what lets a byte without a character be
    // told from a real question mark. A lone lead byte of a double-byte page also fails, as a
    // truncated character.
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[4];
    const char in = static_cast<char>(byte);
    const int32_t length = ucnv_toUChars(from, units, 4, &in, 1, &status);
    ThrowIfOutOfMemory(status); // else the byte stands for no character
    if (U_FAILURE(status) || length < 1) return std::nullopt;
    UChar32 c;
    int32_t i = 0;
    U16_NEXT(units, i, length, c);
    // The byte must give exactly one code point: anything left after the first, or the replacement
    // character U+FFFD, counts as no character.
    if (i != length || c == 0xFFFD) return std::nullopt;
    return static_cast<char32_t>(c);
}

std::string CodePageCodec::Encode(char32_t c) const {
    UConverter* to = state_->handle;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(to);
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[2];
    int32_t length = 0;
    // Writes one or two units without checking the range, so c must not exceed 0x10FFFF. U+1F600,
    // for example, becomes D83D DE00 and length 2.
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
    char out[8];
    const int32_t written = ucnv_fromUChars(to, out, sizeof out, units, length, &status);
    ThrowIfOutOfMemory(status); // else the code page lacks the character
    // Empty means that the code page lacks the character. U+0000 is still distinct from that,
    // since its one zero byte is kept by the explicit length below.
    if (U_FAILURE(status) || written < 1) return {};
    return std::string(out, static_cast<std::size_t>(written));
}

bool CodePageCodec::ToUtf16(std::string_view in, std::u16string& out) const {
    UConverter* from = state_->handle;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(from);
    ucnv_setToUCallBack(from, DecodeAsQuestionMark, nullptr, nullptr, nullptr, &status);
    status = U_ZERO_ERROR;
    const icu::UnicodeString text(in.data(), static_cast<int32_t>(in.size()), from, status);
    ThrowIfOutOfMemory(status);
    // On this failure out keeps what it held before; bytes that merely stand for no character do
    // not lead here, as the callback has replaced them.
    if (U_FAILURE(status)) return false;
    out.assign(Made(text).getBuffer(), static_cast<std::size_t>(text.length()));
    return true;
}

bool CodePageCodec::FromUtf16(std::u16string_view in, std::string& out) const {
    UConverter* to = state_->handle;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(to);
    ucnv_setFromUCallBack(to, EncodeAsQuestionMark, nullptr, nullptr, nullptr, &status);
    status = U_ZERO_ERROR;
    // Aliases the caller's units without copying them; false says that no terminating zero
    // follows, as a view does not promise one.
    const icu::UnicodeString text(false, in.data(), static_cast<int32_t>(in.size()));
    const int32_t needed = text.extract(nullptr, 0, to, status);
    // The measuring pass normally ends in an overflow error, so only a lack of memory is looked
    // for here.
    ThrowIfOutOfMemory(status);
    out.resize(static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    ucnv_reset(to);
    if (needed > 0) text.extract(out.data(), needed, to, status);
    ThrowIfOutOfMemory(status);
    // Empty input gives true and an empty out. On false, out has already been resized and its
    // contents are not to be used.
    return !U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

// Never reports malformed UTF-8: each bad sequence becomes U+FFFD in the result.
std::u16string Utf16Of(std::string_view utf8) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(Made(text).getBuffer(), static_cast<std::size_t>(text.length()));
}

} // namespace system

} // namespace veldra
