// Code pages: the dBase language driver ids, .cpg names, and conversion through ICU's converters or,
// for the DOS code pages that ICU lacks, through tables of our own.
#include "platform/CodePage.h"

#include <cstdio>
#include <map>
#include <mutex>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "platform/Failure.h"
#include "platform/OwnCodePages.h"

namespace veldra {

namespace {

struct UnconvertibleCodePage {
    int codePage;
    const char* name;
};

// Code pages that dBase language drivers name but that we have no conversion for.
constexpr UnconvertibleCodePage kUnconvertible[] = {{868, "Bulgarian MIK"}};

const char* UnconvertibleName(int codePage) {
    for (const auto& one : kUnconvertible)
        if (one.codePage == codePage) return one.name;
    return nullptr;
}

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
    return {};
}

// ICU converts it, or a table of our own does.
bool Convertible(int codePage) {
    return OwnCodePage(codePage) != nullptr || !IcuConverterName(codePage).empty();
}

[[noreturn]] void ThrowUnconvertible(int codePage) {
    std::string message = "Code page " + std::to_string(codePage);
    if (const char* name = UnconvertibleName(codePage)) message += std::string(" (") + name + ")";
    throw Failure(message + " cannot be converted");
}

struct IcuConverter {
    UConverter* handle = nullptr;
    explicit IcuConverter(int codePage) {
        const std::string name = IcuConverterName(codePage);
        UErrorCode status = U_ZERO_ERROR;
        if (!name.empty()) handle = ucnv_open(name.c_str(), &status);
        if (!handle || U_FAILURE(status)) {
            if (handle) ucnv_close(handle);
            ThrowUnconvertible(codePage);
        }
        ucnv_setFallback(handle, false);
    }
    ~IcuConverter() { ucnv_close(handle); }
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;
    bool SingleByte() const { return ucnv_getMaxCharSize(handle) == 1; }
};

// The one character of a single byte, or U_SENTINEL when the byte stands for none.
UChar32 DecodeByte(UConverter* from, unsigned char byte) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(from);
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[4];
    const char in = static_cast<char>(byte);
    const int32_t length = ucnv_toUChars(from, units, 4, &in, 1, &status);
    if (U_FAILURE(status) || length < 1) return U_SENTINEL;
    UChar32 c;
    int32_t i = 0;
    U16_NEXT(units, i, length, c);
    if (i != length || c == 0xFFFD) return U_SENTINEL;
    return c;
}

// The bytes of one character in a code page, or empty when the code page lacks it.
std::string EncodeChar(UConverter* to, UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(to);
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    char out[8];
    const int32_t written = ucnv_fromUChars(to, out, sizeof out, units, length, &status);
    if (U_FAILURE(status) || written < 1) return {};
    return std::string(out, static_cast<std::size_t>(written));
}

std::string Normalised(std::string_view name) {
    std::string plain;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t' || c == '\r' || c == '\n') continue;
        plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return plain;
}

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "88591" and "iso88591" name ISO 8859-1, the GIS tools' habit; 0 when text is no such name.
int Iso8859CodePage(std::string_view digits) {
    if (digits.size() < 5 || digits.substr(0, 4) != "8859" || !AllDigits(digits.substr(4))) return 0;
    const int part = std::stoi(std::string(digits.substr(4)));
    return part >= 1 && part <= 15 ? 28590 + part : 0;
}

} // namespace

int CodePageOfLanguageDriver(unsigned char id) {
    struct Entry {
        unsigned char id;
        int codePage;
    };
    static constexpr Entry kDrivers[] = {
        {0x01, 437},   {0x02, 850},   {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},  {0x0A, 850},
        {0x0B, 437},   {0x0C, 850},   {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},  {0x11, 437},
        {0x12, 850},   {0x13, 932},   {0x14, 850},  {0x15, 437},   {0x16, 850},  {0x17, 865},  {0x18, 437},
        {0x19, 437},   {0x1A, 850},   {0x1B, 437},  {0x1C, 863},   {0x1D, 850},  {0x1F, 852},  {0x20, 867},
        {0x22, 852},   {0x23, 852},   {0x24, 860},  {0x25, 850},   {0x26, 866},  {0x37, 850},  {0x40, 852},
        {0x4D, 936},   {0x4E, 949},   {0x4F, 950},  {0x50, 874},   {0x56, 932},  {0x57, 1252}, {0x58, 1252},
        {0x59, 1252},  {0x5E, 437},   {0x5F, 437},  {0x60, 850},   {0x61, 1252}, {0x62, 1252}, {0x64, 852},
        {0x65, 866},   {0x66, 865},   {0x67, 861},  {0x68, 895},   {0x69, 620},  {0x6A, 737},  {0x6B, 857},
        {0x6C, 863},   {0x78, 950},   {0x79, 949},  {0x7A, 936},   {0x7B, 932},  {0x7C, 874},  {0x7D, 1255},
        {0x7E, 1256},  {0x85, 862},   {0x86, 737},  {0x87, 852},   {0x88, 857},  {0x8E, 868},  {0x96, 10007},
        {0x97, 10029}, {0x98, 10006}, {0x9B, 1250}, {0x9C, 850},   {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254},
        {0xCB, 1253},  {0xCC, 1257},
    };
    if (id == 0) return 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(id));
    for (const auto& entry : kDrivers) {
        if (entry.id != id) continue;
        if (!Convertible(entry.codePage)) {
            std::string message = std::string("Language driver id ") + hex + " names code page " +
                                  std::to_string(entry.codePage);
            if (const char* name = UnconvertibleName(entry.codePage))
                message += std::string(" (") + name + ")";
            throw Failure(message + ", which cannot be converted");
        }
        return entry.codePage;
    }
    throw Failure(std::string("Unknown language driver id ") + hex);
}

int CodePageByName(std::string_view name) {
    const std::string plain = Normalised(name);
    static const std::map<std::string, int, std::less<>> kNamed = {
        {"utf8", kUtf8CodePage},
        {"latin1", 28591},
        {"latin2", 28592},
        {"latin9", 28605},
        {"koi8r", 20866},
        {"koi8u", 21866},
        {"ascii", 20127},
        {"usascii", 20127},
        {"big5", 950},
        {"gbk", 936},
        {"gb2312", 936},
        {"shiftjis", 932},
        {"sjis", 932},
        {"euckr", 949},
        {"macintosh", 10000},
        {"macroman", 10000},
        {"oem", 437},
        {"ansi", 1252},
        {"mazovia", 620},
        {"kamenicky", 895},
        {"keybcs2", 895},
    };
    int codePage = 0;
    if (const auto found = kNamed.find(plain); found != kNamed.end()) {
        codePage = found->second;
    } else {
        std::string_view rest = plain;
        for (std::string_view prefix : {"windows", "ansi", "oem", "ibm", "dos", "cp", "iso"}) {
            if (rest.substr(0, prefix.size()) == prefix) {
                rest.remove_prefix(prefix.size());
                break;
            }
        }
        if (const int iso = Iso8859CodePage(rest))
            codePage = iso;
        else if (AllDigits(rest))
            codePage = std::stoi(std::string(rest));
    }
    if (codePage == 0) {
        std::string trimmed(name);
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= ' ') trimmed.pop_back();
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= ' ') trimmed.erase(0, 1);
        throw Failure("Unknown code page name '" + trimmed + "'");
    }
    if (!Convertible(codePage)) ThrowUnconvertible(codePage);
    return codePage;
}

namespace {

// Bytes that stand for no character decode to "?", as characters the target lacks encode to "?".
void DecodeAsQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar questionMark = '?';
    ucnv_cbToUWriteUChars(args, &questionMark, 1, 0, status);
}

// One side of a conversion: an ICU converter, or a table of our own for a single-byte code page.
struct Codec {
    const HighHalf* own = nullptr;
    std::unique_ptr<IcuConverter> icu;

    explicit Codec(int codePage) : own(OwnCodePage(codePage)) {
        if (!own) icu = std::make_unique<IcuConverter>(codePage);
    }
    bool SingleByte() const { return own != nullptr || icu->SingleByte(); }

    // The one character of a byte, or U_SENTINEL when the byte stands for none.
    UChar32 Decode(unsigned char byte) const {
        if (!own) return DecodeByte(icu->handle, byte);
        return byte < 0x80 ? UChar32{byte} : UChar32{(*own)[byte - 0x80]};
    }
    // The bytes of one character, or empty when the code page lacks it.
    std::string Encode(UChar32 c) const {
        if (!own) return EncodeChar(icu->handle, c);
        if (c >= 0 && c < 0x80) return std::string(1, static_cast<char>(c));
        for (std::size_t i = 0; i < own->size(); ++i)
            if ((*own)[i] == c) return std::string(1, static_cast<char>(0x80 + i));
        return {};
    }
};

} // namespace

struct CodePageConverter::Generic {
    Codec from;
    Codec to;
    std::mutex mutex; // ICU converters keep state between calls
    Generic(int fromCodePage, int toCodePage) : from(fromCodePage), to(toCodePage) {
        UErrorCode status = U_ZERO_ERROR;
        if (from.icu)
            ucnv_setToUCallBack(from.icu->handle, DecodeAsQuestionMark, nullptr, nullptr, nullptr, &status);
        status = U_ZERO_ERROR;
        if (to.icu) ucnv_setSubstChars(to.icu->handle, "?", 1, &status);
    }

    // A text of more than one byte a character on one side, through UTF-16; false when it fails.
    bool Convert(std::string_view in, std::string& out) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        if (from.own) {
            for (const char byte : in) text.append(from.Decode(static_cast<unsigned char>(byte)));
        } else {
            ucnv_reset(from.icu->handle);
            text = icu::UnicodeString(in.data(), static_cast<int32_t>(in.size()), from.icu->handle, status);
            if (U_FAILURE(status)) return false;
        }
        if (to.own) {
            out.clear();
            for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
                const std::string bytes = to.Encode(text.char32At(i));
                out += bytes.empty() ? std::string("?") : bytes;
            }
            return true;
        }
        ucnv_reset(to.icu->handle);
        const int32_t needed = text.extract(nullptr, 0, to.icu->handle, status);
        out.resize(static_cast<std::size_t>(needed));
        status = U_ZERO_ERROR;
        ucnv_reset(to.icu->handle);
        if (needed > 0) text.extract(out.data(), needed, to.icu->handle, status);
        return !U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING;
    }
};

CodePageConverter::CodePageConverter() = default;
CodePageConverter::~CodePageConverter() = default;
CodePageConverter::CodePageConverter(CodePageConverter&&) noexcept = default;
CodePageConverter& CodePageConverter::operator=(CodePageConverter&&) noexcept = default;

CodePageConverter::CodePageConverter(int fromCodePage, int toCodePage) {
    if (fromCodePage == 0 || toCodePage == 0 || fromCodePage == toCodePage) {
        // Even the identity refuses a code page it could not convert, so a bad id fails at once.
        if (fromCodePage != 0 && !Convertible(fromCodePage)) ThrowUnconvertible(fromCodePage);
        if (toCodePage != 0 && !Convertible(toCodePage)) ThrowUnconvertible(toCodePage);
        return;
    }
    identity_ = false;
    auto generic = std::make_unique<Generic>(fromCodePage, toCodePage);
    if (generic->from.SingleByte() && generic->to.SingleByte()) {
        singleByte_ = true;
        for (int byte = 0; byte < 256; ++byte) {
            char mapped = '?';
            if (byte < 0x80) {
                mapped = static_cast<char>(byte); // every single-byte code page here extends ASCII
            } else {
                const UChar32 c = generic->from.Decode(static_cast<unsigned char>(byte));
                if (c != U_SENTINEL) {
                    const std::string bytes = generic->to.Encode(c);
                    if (bytes.size() == 1) mapped = bytes[0];
                }
            }
            table_[static_cast<std::size_t>(byte)] = mapped;
        }
        return;
    }
    generic_ = std::move(generic);
}

void CodePageConverter::Convert(std::string_view in, std::string& out) const {
    if (identity_) {
        out.assign(in);
        return;
    }
    if (singleByte_) {
        out.resize(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = table_[static_cast<unsigned char>(in[i])];
        return;
    }
    std::lock_guard lock(generic_->mutex);
    if (!generic_->Convert(in, out)) out.assign(in.size(), '?');
}

std::string CodePageConverter::Convert(std::string_view in) const {
    std::string out;
    Convert(in, out);
    return out;
}

namespace {

// Converters to and from UTF-8, built once per code page.
const CodePageConverter& CachedConverter(int fromCodePage, int toCodePage) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::unique_ptr<CodePageConverter>> converters;
    std::lock_guard lock(mutex);
    auto& slot = converters[{fromCodePage, toCodePage}];
    if (!slot) slot = std::make_unique<CodePageConverter>(fromCodePage, toCodePage);
    return *slot;
}

} // namespace

std::string ToUtf8(std::string_view text, int codePage) {
    if (codePage == 0 || codePage == kUtf8CodePage) return std::string(text);
    return CachedConverter(codePage, kUtf8CodePage).Convert(text);
}

std::string FromUtf8(std::string_view utf8, int codePage) {
    if (codePage == 0 || codePage == kUtf8CodePage) return std::string(utf8);
    return CachedConverter(kUtf8CodePage, codePage).Convert(utf8);
}

std::string Utf8ToCharset(std::string_view utf8, std::string_view charset) {
    const std::string name(charset);
    if (name.empty() || Normalised(name) == "utf8") return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (!converter || U_FAILURE(status)) {
        if (converter) ucnv_close(converter);
        return std::string(utf8);
    }
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter, "?", 1, &status);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    status = U_ZERO_ERROR;
    const int32_t needed = text.extract(nullptr, 0, converter, status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    if (needed > 0) text.extract(out.data(), needed, converter, status);
    ucnv_close(converter);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(utf8);
    return out;
}

} // namespace veldra
