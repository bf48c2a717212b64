// Code pages: the dBase language driver ids, .cpg names, and conversion through the system's converters
// or, for the DOS code pages that common converters lack, through tables of our own.
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include <optional>

#include "platform/Failure.h"
#include "platform/OwnCodePages.h"
#include "platform/System.h"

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

// The system converts it, or a table of our own does.
bool Convertible(int codePage) {
    return OwnCodePage(codePage) != nullptr || system::HasCodePage(codePage);
}

[[noreturn]] void ThrowUnconvertible(int codePage) {
    std::string message = "Code page " + std::to_string(codePage);
    if (const char* name = UnconvertibleName(codePage)) message += std::string(" (") + name + ")";
    throw Failure(message + " cannot be converted");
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

// The code page of each language driver id that a program assigned.
struct LanguageDriver {
    unsigned char id;
    int codePage;
};
constexpr LanguageDriver kLanguageDrivers[] = {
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

const LanguageDriver* FindLanguageDriver(unsigned char id) {
    for (const auto& entry : kLanguageDrivers)
        if (entry.id == id) return &entry;
    return nullptr;
}

} // namespace

bool IsKnownLanguageDriver(unsigned char id) { return id == 0 || FindLanguageDriver(id) != nullptr; }

int CodePageOfLanguageDriver(unsigned char id) {
    if (id == 0) return 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(id));
    if (const LanguageDriver* entry = FindLanguageDriver(id)) {
        if (!Convertible(entry->codePage)) {
            std::string message = std::string("Language driver id ") + hex + " names code page " +
                                  std::to_string(entry->codePage);
            if (const char* name = UnconvertibleName(entry->codePage))
                message += std::string(" (") + name + ")";
            throw Failure(message + ", which cannot be converted");
        }
        return entry->codePage;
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

// One side of a conversion: the system's converter, or a table of our own for a single-byte code page.
struct Codec {
    const HighHalf* own = nullptr;
    std::unique_ptr<system::CodePageCodec> system;

    explicit Codec(int codePage) : own(OwnCodePage(codePage)) {
        if (own) return;
        if (!system::HasCodePage(codePage)) ThrowUnconvertible(codePage);
        system = std::make_unique<system::CodePageCodec>(codePage);
    }
    bool SingleByte() const { return own != nullptr || system->SingleByte(); }

    // The one character of a byte, or nothing when the byte stands for none.
    std::optional<char32_t> Decode(unsigned char byte) const {
        if (!own) return system->Decode(byte);
        return byte < 0x80 ? char32_t{byte} : char32_t{(*own)[byte - 0x80]};
    }
    // The bytes of one character, or empty when the code page lacks it.
    std::string Encode(char32_t c) const {
        if (!own) return system->Encode(c);
        if (c < 0x80) return std::string(1, static_cast<char>(c));
        for (std::size_t i = 0; i < own->size(); ++i)
            if ((*own)[i] == c) return std::string(1, static_cast<char>(0x80 + i));
        return {};
    }

    // A whole text; false when the system fails.
    bool ToUtf16(std::string_view in, std::u16string& out) const {
        if (!own) return system->ToUtf16(in, out);
        out.clear();
        for (const char byte : in) out += static_cast<char16_t>(*Decode(static_cast<unsigned char>(byte)));
        return true;
    }
    bool FromUtf16(std::u16string_view in, std::string& out) const {
        if (!own) return system->FromUtf16(in, out);
        out.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            char32_t c = in[i];
            // Our tables hold no character beyond the first 65536: a pair of surrogates is one "?".
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
                ++i, c = 0xFFFD;
            const std::string bytes = c >= 0xD800 && c < 0xE000 ? std::string() : Encode(c);
            out += bytes.empty() ? std::string("?") : bytes;
        }
        return true;
    }
};

} // namespace

struct CodePageConverter::Generic {
    Codec from;
    Codec to;
    std::mutex mutex; // the system's converters keep state between calls
    std::u16string units;
    Generic(int fromCodePage, int toCodePage) : from(fromCodePage), to(toCodePage) {}

    // A text of more than one byte a character on one side, through UTF-16; false when it fails.
    bool Convert(std::string_view in, std::string& out) {
        return from.ToUtf16(in, units) && to.FromUtf16(units, out);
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
                if (const auto c = generic->from.Decode(static_cast<unsigned char>(byte))) {
                    const std::string bytes = generic->to.Encode(*c);
                    if (bytes.size() == 1) mapped = bytes[0];
                }
            }
            table_[static_cast<std::size_t>(byte)] = mapped;
        }
        return;
    }
    // Every single-byte code page here extends ASCII, as UTF-8 does.
    asciiAsIs_ = (generic->from.SingleByte() && toCodePage == kUtf8CodePage) ||
                 (fromCodePage == kUtf8CodePage && generic->to.SingleByte());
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
    if (asciiAsIs_ &&
        std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(in); // file names and most texts: no need to wait for the system's converter
        return;
    }
    std::lock_guard lock(generic_->mutex);
    // Characters that cannot be converted are "?" already: a failure here is the system's own.
    if (!generic_->Convert(in, out)) throw Failure("Cannot convert a text between code pages");
}

std::string CodePageConverter::Convert(std::string_view in) const {
    std::string out;
    Convert(in, out);
    return out;
}

namespace {

// Converters to and from UTF-8, built once per code page.
const CodePageConverter& CachedConverter(int fromCodePage, int toCodePage) {
    // Each thread remembers the one it asked for last: a run asks for the same one again and again.
    thread_local std::pair<int, int> lastAsked{0, 0};
    thread_local const CodePageConverter* last = nullptr;
    if (last && lastAsked == std::pair{fromCodePage, toCodePage}) return *last;
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::unique_ptr<CodePageConverter>> converters;
    std::lock_guard lock(mutex);
    auto& slot = converters[{fromCodePage, toCodePage}];
    if (!slot) slot = std::make_unique<CodePageConverter>(fromCodePage, toCodePage);
    lastAsked = {fromCodePage, toCodePage};
    last = slot.get();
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

} // namespace veldra
