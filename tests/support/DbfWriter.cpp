// Our own dBase writer: every format and column type the reader knows, laid out byte by byte.
#include "DbfWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "platform/Portable.h"

namespace veldra::testing {

namespace {

// The Put helpers overwrite bytes in place and never grow the string, so the caller must already
// have sized it to hold the whole value at that offset. The Le and Be helpers below return a new
// string to append instead.
void PutLe16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutLe32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutBe16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>((value >> 8) & 0xFF);
    out[at + 1] = static_cast<char>(value & 0xFF);
}
void PutBe32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}
std::string Le32(std::uint32_t value) {
    std::string out(4, '\0');
    PutLe32(out, 0, value);
    return out;
}
std::string Be32(std::uint32_t value) {
    std::string out(4, '\0');
    PutBe32(out, 0, value);
    return out;
}
std::string Le64(std::uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}
std::string Be64(std::uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((value >> (8 * (7 - i))) & 0xFF);
    return out;
}
// Copies the raw bits of the double, so that the integer byte writers can lay it out in either
// byte order.
std::uint64_t DoubleBits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Throws unless the entire text is one number. Empty text throws too, so callers test for blank
// values first.
std::int64_t ParseWhole(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over by hand.
    if (!text.empty() && text[0] == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("DbfWriter: '" + text + "' is no whole number");
    return value;
}

double ParseNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    const auto [end, error] = FromChars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("DbfWriter: '" + text + "' is no number");
    return value;
}

// Days from 1-Jan-1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the shifted year. For 1-Jan-1970 this gives year 1969, era 4, year of era 369, day of year
    // 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are moved down by 399 first to land in
    // the right 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// "YYYYMMDD" or "YYYYMMDDhhmmss" as days from 1970 and milliseconds of the day.
void ParseStamp(const std::string& text, std::int64_t& days, std::int64_t& ms) {
    // Only the length is checked here. ParseWhole rejects parts that are not numeric, but month,
    // day and time ranges are taken as given.
    if (text.size() != 8 && text.size() != 14)
        throw std::invalid_argument("DbfWriter: '" + text + "' is not YYYYMMDD or YYYYMMDDhhmmss");
    const auto number = [&](std::size_t at, std::size_t width) {
        return static_cast<int>(ParseWhole(text.substr(at, width)));
    };
    days =
        DaysFromCivil(number(0, 4), static_cast<unsigned>(number(4, 2)), static_cast<unsigned>(number(6, 2)));
    // A date without a time means midnight. "20240102030405" gives 3 * 3600 + 4 * 60 + 5 = 11045
    // seconds, so 11045000 ms.
    ms = text.size() == 14 ? (number(8, 2) * 3600 + number(10, 2) * 60 + number(12, 2)) * 1000LL : 0;
}

// The result has exactly the given length. Text that is too long keeps its leading characters,
// even when right-aligned.
std::string Padded(std::string text, std::size_t length, char fill, bool rightAligned = false) {
    if (text.size() > length) text.resize(length);
    if (rightAligned) return std::string(length - text.size(), fill) + text;
    text.resize(length, fill);
    return text;
}

// A T value: little-endian Julian day number and milliseconds; all zero when blank.
std::string JulianStamp(const std::string& text) {
    if (text.empty()) return std::string(8, '\0');
    std::int64_t days = 0, ms = 0;
    ParseStamp(text, days, ms);
    // 2440588 is the Julian day number of 1-Jan-1970, the day ParseStamp counts as 0.
    return Le32(static_cast<std::uint32_t>(days + 2440588)) + Le32(static_cast<std::uint32_t>(ms));
}

// A dBase 7 @ value: big-endian double of milliseconds, 1-Jan-0001 being day 1; all zero when blank.
std::string DBase7Stamp(const std::string& text) {
    if (text.empty()) return std::string(8, '\0');
    std::int64_t days = 0, ms = 0;
    ParseStamp(text, days, ms);
    // ParseStamp gives -719162 for 1-Jan-0001, so adding 719163 makes that day number 1.
    return Be64(DoubleBits(static_cast<double>((days + 719163) * 86400000LL + ms)));
}

// UTF-8 text as UTF-16LE code units.
std::string Utf16Le(const std::string& utf8) {
    std::string out;
    const auto unit = [&out](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many continuation bytes follow. The mask on the next line then
        // keeps its payload bits: 0x1F, 0x0F or 0x07 for one, two or three of them.
        const int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
        for (int k = 1; k <= more && i + k < utf8.size(); ++k) c = c << 6 | (utf8[i + k] & 0x3F);
        i += 1 + more;
        // Code points above the 16-bit range become a surrogate pair, high half first. U+1F600
        // leaves 0xF600 after the subtraction, giving 0xD83D and 0xDE00, so it takes four bytes of
        // the column.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// The smallest memo header. MemoPointer and MemoBytes both round it up to whole blocks, since memo
// pointers count blocks from the start of the file.
constexpr std::size_t kMemoHeaderLength = 512;

} // namespace

DbfWriter::DbfWriter(std::vector<DbfColumn> columns, std::uint8_t version, std::uint8_t languageDriver)
    : columns_(std::move(columns)), version_(version), languageDriver_(languageDriver) {}

bool DbfWriter::IsVisualFoxPro() const {
    return version_ == 0x30 || version_ == 0x31 || version_ == 0x32;
}
bool DbfWriter::IsFox() const {
    return IsVisualFoxPro() || version_ == 0xF5 || version_ == 0xFB;
}
// The low three bits of the version byte hold the level, so 0x04 and 0x8C both match. The Fox
// versions are ruled out first.
bool DbfWriter::IsDBase7() const {
    return !IsFox() && (version_ & 0x07) == 4;
}

// Decides whether Add stores the value in the memo file and whether a memo file exists at all. The
// answer depends on the version as well as the type.
bool DbfWriter::IsMemoColumn(const DbfColumn& column) const {
    switch (column.type) {
    case 'M':
    case 'G':
    case 'P':
        return true;
    case 'W': // wider, it holds UTF-16LE text in the record
        return column.length == 4 || column.length == 10;
    // In the Fox formats B is an 8-byte double kept in the record, which Add encodes itself;
    // elsewhere it is a binary memo.
    case 'B':
        return !IsFox();
    default:
        return false;
    }
}

// Both the type and the exact name must match. DbfBytes uses this to write column flags for
// versions other than Visual FoxPro.
bool DbfWriter::HasNullFlags() const {
    for (const DbfColumn& column : columns_)
        if (column.type == '0' && column.name == "_NullFlags") return true;
    return false;
}

bool DbfWriter::HasMemo() const {
    for (const DbfColumn& column : columns_)
        if (IsMemoColumn(column)) return true;
    return false;
}

std::size_t DbfWriter::RecordLength() const {
    // Starts at 1 for the deletion flag that precedes the columns in each record.
    std::size_t length = 1;
    for (const DbfColumn& column : columns_) length += static_cast<std::size_t>(column.length);
    return length;
}

DbfWriter& DbfWriter::SetMemoBlockSize(std::uint32_t blockSize) {
    // Pointers already placed in records are block numbers worked out with the old size, so a
    // later change would make them point elsewhere. A size of 0 selects the default of the format.
    if (!memos_.empty())
        throw std::logic_error("DbfWriter: the memo block size is set before the first memo");
    memoBlockSize_ = blockSize;
    return *this;
}

// Stores one memo and gives the pointer the record holds.
std::string DbfWriter::MemoPointer(const DbfColumn& column, const std::string& text) {
    const auto length = static_cast<std::size_t>(column.length);
    // A blank memo stores no block; its pointer is zero in the 4-byte binary form and spaces in
    // the text form.
    if (text.empty()) return length == 4 ? std::string(4, '\0') : std::string(length, ' ');
    const bool fox = IsFox();
    const bool dbase3 = !fox && (version_ == 0x83 || version_ == 0x03);
    // MemoBytes repeats this choice and the first block number, and the two must stay in step or
    // the pointers miss their memos. The dBase III layout ignores the configured size.
    const std::uint32_t blockSize = dbase3 ? 512 : memoBlockSize_ != 0 ? memoBlockSize_ : fox ? 64 : 512;
    // With 64-byte blocks the first memo is block 8; with 1024-byte blocks the header fills one
    // block and the first memo is block 1.
    const std::uint64_t firstBlock = (kMemoHeaderLength + blockSize - 1) / blockSize;
    std::string block;
    // The three layouts find the end of a memo differently. Fox stores a big-endian type and a
    // length of the text alone; dBase III has no length and ends the text with two 0x1A bytes; the
    // last form stores a little-endian length that includes its own 8-byte prefix.
    if (fox) {
        block = Be32(column.type == 'M' ? 1 : 0) + Be32(static_cast<std::uint32_t>(text.size())) + text;
    } else if (dbase3) {
        block = text + "\x1A\x1A";
    } else {
        // The explicit count of 4 is needed because the prefix holds a zero byte, where a plain C
        // string would end.
        block = std::string("\xFF\xFF\x08\x00", 4) + Le32(static_cast<std::uint32_t>(text.size() + 8)) + text;
    }
    // Rounds up to whole blocks, so that the next memo starts on a block boundary. A Fox memo of
    // 100 characters takes 108 bytes, hence 128 bytes or two 64-byte blocks; after number 8 the
    // next is 10.
    block.resize((block.size() + blockSize - 1) / blockSize * blockSize, '\0');
    const std::uint64_t number = firstBlock + memoBlocksUsed_;
    memoBlocksUsed_ += block.size() / blockSize;
    memos_.push_back(std::move(block));
    if (length == 4) return Le32(static_cast<std::uint32_t>(number));
    return Padded(std::to_string(number), length, ' ', true);
}

// Encodes one text value per column, in column order, with empty text standing for blank. The
// record is stored only once all its columns are encoded, so a value that fails to parse adds no
// record.
DbfWriter& DbfWriter::Add(const std::vector<std::string>& values, bool deleted) {
    if (values.size() != columns_.size()) throw std::invalid_argument("DbfWriter: one value per column");
    std::string record(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const DbfColumn& column = columns_[i];
        const std::string& text = values[i];
        const auto length = static_cast<std::size_t>(column.length);
        std::string bytes;
        if (IsMemoColumn(column)) {
            bytes = MemoPointer(column, text);
        } else {
            switch (column.type) {
            case 'N':
            case 'F':
                bytes = Padded(text, length, ' ', true);
                break;
            case 'I':
            case '+':
            case '^':
                // In dBase 7 the sign bit is flipped and the bytes go big-endian, so they sort in
                // numeric order: 1 becomes 80 00 00 01 and -1 becomes 7F FF FF FF. Otherwise the
                // value is little-endian and cut to its low bytes, which keeps negative numbers
                // right as long as they fit. With decimals it is scaled first: "12.34" with two
                // decimals is stored as 1234.
                if (text.empty())
                    bytes = std::string(length, '\0');
                else if (IsDBase7())
                    bytes = Be32(static_cast<std::uint32_t>(ParseWhole(text)) ^ 0x80000000u);
                else if (column.decimals > 0) // a scaled number
                    bytes = Le64(static_cast<std::uint64_t>(
                                     std::llround(ParseNumber(text) * std::pow(10.0, column.decimals))))
                                .substr(0, length);
                else
                    bytes = Le64(static_cast<std::uint64_t>(ParseWhole(text))).substr(0, length);
                break;
            case 'Y':
                // Currency is a 64-bit integer in ten-thousandths, so "1.5" is stored as 15000.
                bytes = text.empty()
                            ? std::string(8, '\0')
                            : Le64(static_cast<std::uint64_t>(std::llround(ParseNumber(text) * 10000.0)));
                break;
            case 'B':
                // Reached only for the Fox formats, since IsMemoColumn takes B in the others.
                bytes = text.empty() ? std::string(8, '\0') : Le64(DoubleBits(ParseNumber(text)));
                break;
            case 'O':
                if (text.empty()) {
                    bytes = std::string(8, '\0');
                } else {
                    const std::uint64_t bits = DoubleBits(ParseNumber(text));
                    // Makes the bytes compare in numeric order. Positive values get the sign bit
                    // set, and negative ones have all bits inverted so that larger magnitudes sort
                    // lower: 1.0 begins BF F0 and -1.0 begins 40 0F.
                    bytes = Be64((bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull);
                }
                break;
            case 'W':
                bytes = Utf16Le(text);
                break;
            case '@':
                bytes = IsDBase7() ? DBase7Stamp(text) : JulianStamp(text);
                break;
            case 'T':
            case '=':
                bytes = JulianStamp(text);
                break;
            case '0':
            case 'Q':
                bytes = Padded(text, length, '\0');
                break;
            default:
                bytes = Padded(text, length, ' ');
                break; // C, V, D, L and anything else
            }
        }
        // Forces the declared width whatever the encoder returned, such as short UTF-16 text or an
        // 8-byte value in a column of another size. Each record must match RecordLength, because
        // records are located by multiplying by it.
        if (bytes.size() != length) bytes = Padded(bytes, length, '\0');
        record += bytes;
    }
    records_.push_back(std::move(record));
    return *this;
}

// Takes the column bytes as they are, without parsing or storing a memo; any memo pointer in them
// is up to the caller. Short input is filled with spaces and long input is cut to the record
// length.
DbfWriter& DbfWriter::AddRaw(const std::string& recordBytesAfterFlag, bool deleted) {
    records_.push_back((deleted ? "*" : " ") + Padded(recordBytesAfterFlag, RecordLength() - 1, ' '));
    return *this;
}

std::string DbfWriter::DbfBytes() const {
    const bool dbase7 = IsDBase7();
    const bool vfp = IsVisualFoxPro();
    const std::size_t fixedPart = dbase7 ? 68 : 32;
    const std::size_t descriptorSize = dbase7 ? 48 : 32;
    // The extra 1 is the terminator after the descriptors, and the 263 bytes are the Visual FoxPro
    // area behind it, which stays zero. Three columns give 32 + 96 + 1 = 129 bytes, or 392 for
    // Visual FoxPro.
    const std::size_t headerLength = fixedPart + descriptorSize * columns_.size() + 1 + (vfp ? 263 : 0);
    const std::size_t recordLength = RecordLength();

    std::string out(headerLength, '\0');
    // The header carries today's local date in bytes 1 to 3, so the same records give different
    // bytes on another day.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
#ifdef _WIN32
    localtime_s(&today, &now);
#else
    localtime_r(&now, &today);
#endif
    out[0] = static_cast<char>(version_);
    // tm_year counts from 1900, so 2024 is stored as 124.
    out[1] = static_cast<char>(today.tm_year % 256);
    out[2] = static_cast<char>(today.tm_mon + 1);
    out[3] = static_cast<char>(today.tm_mday);
    PutLe32(out, 4, static_cast<std::uint32_t>(records_.size()));
    PutLe16(out, 8, static_cast<std::uint32_t>(headerLength));
    PutLe16(out, 10, static_cast<std::uint32_t>(recordLength));
    if (vfp && HasMemo()) out[28] = 0x02;
    out[29] = static_cast<char>(languageDriver_);

    std::size_t at = fixedPart;
    // Column offsets start at 1 because byte 0 of the record is the deletion flag.
    std::uint32_t displacement = 1;
    for (const DbfColumn& column : columns_) {
        const std::size_t nameLength = dbase7 ? 32 : 11;
        // Longer names are cut to the field. Shorter ones are followed by the zeros the header was
        // filled with.
        std::memcpy(&out[at], column.name.data(), std::min(column.name.size(), nameLength));
        auto length = static_cast<std::uint32_t>(column.length);
        auto decimals = static_cast<std::uint32_t>(column.decimals);
        // The length byte holds at most 255, so the decimals byte takes the upper part: a length
        // of 300 is written as 44 with 1 in the decimals, and 256 + 44 gives 300 back.
        if (column.type == 'C' && length > 255 && !dbase7) { // FoxPro style: high byte in the decimals
            decimals = length >> 8;
            length &= 0xFF;
        }
        if (dbase7) {
            out[at + 32] = column.type;
            out[at + 33] = static_cast<char>(length);
            out[at + 34] = static_cast<char>(decimals);
        } else {
            out[at + 11] = column.type;
            if (vfp) PutLe32(out, at + 12, displacement);
            out[at + 16] = static_cast<char>(length);
            out[at + 17] = static_cast<char>(decimals);
            if (vfp || HasNullFlags()) out[at + 18] = static_cast<char>(column.flags);
        }
        // Adds the full column length, not the local copy, which may have just been reduced to its
        // low byte.
        displacement += static_cast<std::uint32_t>(column.length);
        at += descriptorSize;
    }
    out[at] = '\x0D';

    out.reserve(headerLength + records_.size() * recordLength + 1);
    for (const std::string& record : records_) out += record;
    // The end-of-file mark follows the last record and is not counted in the header's record
    // count.
    out += '\x1A';
    return out;
}

std::string DbfWriter::MemoBytes() const {
    // Depends on the columns, not on stored memos, so a table whose memos are all blank still gets
    // a memo file with just its header.
    if (!HasMemo()) return {};
    const bool fox = IsFox();
    const bool dbase3 = !fox && (version_ == 0x83 || version_ == 0x03);
    const std::uint32_t blockSize = dbase3 ? 512 : memoBlockSize_ != 0 ? memoBlockSize_ : fox ? 64 : 512;
    const std::uint64_t firstBlock = (kMemoHeaderLength + blockSize - 1) / blockSize;
    std::string out(static_cast<std::size_t>(firstBlock * blockSize), '\0');
    // The header names the block where the next memo would go. With 64-byte blocks and two of them
    // used, that is 8 + 2 = 10.
    const auto nextFree = static_cast<std::uint32_t>(firstBlock + memoBlocksUsed_);
    // Fox headers are big-endian with the block size at offset 6, the others little-endian. dBase
    // III records no block size, as its blocks are fixed at 512 bytes, and gets a version byte
    // instead.
    if (fox) {
        PutBe32(out, 0, nextFree);
        PutBe16(out, 6, blockSize);
    } else {
        PutLe32(out, 0, nextFree);
        if (dbase3)
            out[16] = 0x03;
        else
            PutLe16(out, 20, blockSize);
    }
    // Each stored memo is already padded to whole blocks, so joining them in order puts each one
    // at the block number its record holds.
    for (const std::string& memo : memos_) out += memo;
    return out;
}

// The memo extension follows the case of the table's: "X.DBF" gives "X.FPT" or "X.DBT", while one
// lower-case letter in the extension makes it all lower case. A .dbc container gets .dct whatever
// the version.
std::filesystem::path DbfWriter::MemoPath(const std::filesystem::path& dbfPath) const {
    const std::string extension = dbfPath.extension().string();
    bool upper = !extension.empty();
    for (char c : extension)
        if (c >= 'a' && c <= 'z') upper = false;
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const char* memoExtension = lower == ".dbc" ? ".dct" : IsFox() ? ".fpt" : ".dbt";
    std::string memoName = memoExtension;
    if (upper)
        for (char& c : memoName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::filesystem::path memo = dbfPath;
    memo.replace_extension(memoName);
    return memo;
}

void DbfWriter::Write(const std::filesystem::path& dbfPath) const {
    const auto save = [](const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so the check after it catches late write errors as
        // well as a failed open.
        out.close();
        if (!out) throw std::runtime_error("DbfWriter: cannot write " + path.string());
    };
    save(dbfPath, DbfBytes());
    // The table is saved first, so an error while writing the memo file leaves the new table on
    // disk without its matching memos.
    if (HasMemo()) save(MemoPath(dbfPath), MemoBytes());
}

} // namespace veldra::testing
