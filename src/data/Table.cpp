// The table operations over one reading of a dBase file: the record cursor and the field readings.
#include "data/Table.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "data/DbfFile.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/MemoryHint.h"
#include "platform/Portable.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"

namespace veldra {

namespace {

using dbf::Encoding;

// The counter belongs to the whole process, so two readings share a number only when one Impl was
// copied from the other, image included. The first number handed out is 1, which sets it apart
// from the 0 of an Impl that has read nothing.
std::uint64_t NextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Puts the value together byte by byte, so the result does not depend on the machine's byte order
// or on the alignment of p. The bytes 01 02 00 00 give 0x0201, which is 513. The caller vouches
// for four readable bytes.
std::uint32_t Le32(const char* p) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}
std::uint64_t Le64(const char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}
// The big-endian counterpart of Le32: the first byte is the highest, so 00 00 02 01 gives 513.
std::uint32_t Be32(const char* p) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}
std::uint64_t Be64(const char* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}
// Copies the bit pattern instead of casting the pointer, which the language's aliasing rules would
// not allow. The result may be an infinity or a NaN; the callers test for that.
double BitsToDouble(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
bool AllZero(const char* p, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Both padding bytes met in stored numbers and memo block numbers, so a column filled with NULs
// counts as empty just as one filled with blanks does.
bool IsBlankByte(char c) {
    return c == ' ' || c == '\0';
}

// An N or F value: digits with an optional sign, point and exponent, blanks around. Anything else
// ("*****" of an overflowed value, stray letters) is no value.
std::optional<double> ParseAsciiNumber(std::string_view text) {
    while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankByte(text.back())) text.remove_suffix(1);
    // The leading plus goes here because from_chars takes a minus sign but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The upper limit is the size of the buffer below, so the copying loop cannot run past its
    // end.
    if (text.empty() || text.size() > 320) return std::nullopt;
    if (text.size() <= 15) {
        // Digits alone, the common case, are read without from_chars: 15 digits are exact in a double.
        const bool negative = text.front() == '-';
        std::int64_t whole = 0;
        // Digits start after the minus sign. The test after the loop wants at least one digit, so
        // a lone "-" is not read as zero, and it wants the loop to have reached the end, so "12.5"
        // goes on to the general way.
        std::size_t i = negative ? 1 : 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + (text[i] - '0');
        if (i == text.size() && i > (negative ? 1u : 0u)) {
            const auto magnitude = static_cast<double>(whole);
            return negative ? -magnitude : magnitude;
        }
    }
    // The text is a view of bytes this function may not change, so the decimal comma is replaced
    // in a copy: "12,5" is parsed as "12.5".
    char buffer[320];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',')
            buffer[i] = '.'; // some writers store a decimal comma
        else if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')
            buffer[i] = c;
        else
            return std::nullopt; // also keeps "inf" and "nan" out
    }
    double value = 0;
    const auto [end, error] = FromChars(buffer, buffer + text.size(), value, std::chars_format::general);
    // The character filter lets through signs, points and exponents in any order, so the parse
    // must also use up the whole text: "12-3" stops at the second sign and is no value. A number
    // too large for a double is an error as well.
    if (error != std::errc() || end != buffer + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the array; DateValue tests it before calling.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

struct CivilDate {
    int year, month, day;
};

// Proleptic Gregorian date of a day count from 1-Jan-1970.
CivilDate CivilFromDays(std::int64_t days) {
    // Moves the origin to 1 March of year 0. With years that start in March the leap day comes
    // last, so it shifts no other month. Day 0 becomes 719468 and is followed through the steps
    // below.
    days += 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Integer division cuts
    // toward zero, so negative counts are lowered first to round down. 719468 lies in era 4, at
    // day 135080 of it.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that a division by 365 finds the year: 135080 - 92
    // + 3 - 0 = 134991, which gives year 369 of the era.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each five months from there span 153 days. Day of year 306
    // gives (1530 + 2) / 153 = 10, which is January, and the next line gives day 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one year added: 369
    // + 1600 + 1 = 1970.
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

constexpr std::int64_t kJulianDayOf1970 = 2440588; // Julian day number of 1-Jan-1970
constexpr std::int64_t kOrdinalOf1970 = 719163;    // day number of 1-Jan-1970 counting 1-Jan-0001 as day 1
constexpr std::int64_t kMsPerDay = 86400000;

// A date and time from a day count since 1970 and the milliseconds of that day; none outside years 1..9999.
std::optional<DateTimeParts> DateTimeOf(std::int64_t daysSince1970, std::int64_t msOfDay) {
    if (msOfDay < 0 || msOfDay >= kMsPerDay) return std::nullopt;
    constexpr std::int64_t kOrdinalOf9999_12_31 = 3652059;
    // The range is tested before the conversion, whose results are narrowed to int. The limits are
    // -719162 for 1-Jan-0001 and 2932896 for 31-Dec-9999.
    if (daysSince1970 < 1 - kOrdinalOf1970 || daysSince1970 > kOrdinalOf9999_12_31 - kOrdinalOf1970)
        return std::nullopt;
    const CivilDate date = CivilFromDays(daysSince1970);
    if (date.year < 1 || date.year > 9999) return std::nullopt;
    const auto seconds = static_cast<int>(msOfDay / 1000);
    // Milliseconds are dropped here; DateTimeToTheSecond has rounded them before. 30600000 ms is
    // 30600 seconds: 30600 / 3600 = 8 hours, 510 % 60 = 30 minutes, 0 seconds.
    return DateTimeParts{date.year, date.month, date.day, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

// Eight bytes at a time: texts are checked once per field reading.
// A character value: up to its first NUL, without the blanks that pad it. The blanks go first, eight
// at a time: most values are padded with them, and what they leave is shorter to search for a NUL.
std::string_view CharacterText(std::string_view bytes) {
    // Eight equal bytes, so the comparison holds in either byte order. For "Ann" padded to 20
    // bytes, the end moves from 20 to 12 to 4, and the loop over single bytes takes it to 3.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
    std::size_t end = bytes.size();
    for (std::uint64_t word; end >= 8; end -= 8) {
        std::memcpy(&word, bytes.data() + end - 8, sizeof word);
        if (word != kEightBlanks) break;
    }
    while (end > 0 && bytes[end - 1] == ' ') --end;
    // A NUL can only lie before the padding, which is blanks alone.
    if (const void* nul = std::memchr(bytes.data(), '\0', end)) {
        // What follows the first NUL is dropped, and blanks may stand just before it, so they are
        // trimmed a second time.
        end = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
        while (end > 0 && bytes[end - 1] == ' ') --end;
    }
    // The result is a view of the caller's bytes, not a copy, and lives no longer than they do.
    return bytes.substr(0, end);
}

bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // The mask picks the top bit of each of the eight bytes, so one test answers for the whole
        // word, whatever the byte order.
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Declared ahead of its definition because the cache below calls it.
std::optional<DateTimeParts> DateValue(const char* data); // a D value's date, none when unreadable

// The short dates a reader has formatted, by their 8 digits as stored: a table's dates repeat, and
// finding a date's text again costs far less than forming it. Each reader has its own; a copy
// starts empty.
class ShortDateTexts {
public:
    ShortDateTexts() = default;
    // Leaves the copied cache behind on purpose: entries_ is a unique_ptr, and this is what lets
    // Table::Impl be copied as a whole in ReaderOf. The copy fills its own entries as it reads.
    ShortDateTexts(const ShortDateTexts&) {}
    ShortDateTexts& operator=(const ShortDateTexts&) {
        entries_.reset();
        return *this;
    }

    // The text of the date, or empty when the digits are no date.
    std::string_view Of(const char* digits) {
        // The array is made at the first date asked for, so a table whose dates are not read as
        // text does not pay for its 4096 entries.
        if (!entries_) entries_ = std::make_unique<std::array<Entry, kEntries>>();
        std::uint64_t key = 0;
        std::memcpy(&key, digits, sizeof key);
        // The multiplication spreads differences between digits into the high bits, and the shift
        // keeps the top 12 of them, so the index lies in 0 to 4095.
        Entry& entry = (*entries_)[(key * 0x9E3779B97F4A7C15u) >> (64 - kEntryBits)];
        const std::uint64_t generation = RegionalGeneration();
        // Different digits can land in the same slot, so the whole key is compared. The generation
        // makes texts formed under earlier regional settings count as stale.
        if (entry.generation != generation || entry.key != key) {
            const auto date = DateValue(digits);
            entry.text = date ? FormatShortDate(date->year, date->month, date->day) : std::string();
            // Key and generation are set after the text is formed: if the formatting throws, the
            // slot does not pass for one that holds these digits.
            entry.key = key;
            entry.generation = generation;
        }
        return entry.text;
    }

private:
    static constexpr int kEntryBits = 12;
    static constexpr std::size_t kEntries = std::size_t{1} << kEntryBits;
    struct Entry {
        std::uint64_t key = 0;
        std::uint64_t generation = ~std::uint64_t{0}; // none yet
        std::string text;
    };
    std::unique_ptr<std::array<Entry, kEntries>> entries_;
};

} // namespace

// The reading of the files and the cursor over it. A null image means the table is closed. The
// image is const and may be shared, while the cursor and the date cache belong to one table. eof
// and hasRecord are separate states: after Next runs off the end, eof is true but the last live
// record is still there to be read.
struct Table::Impl {
    std::shared_ptr<const dbf::Image> image; // shared with the readers made from this table
    std::uint64_t generation = 0;
    bool keepsReading = false; // a reader made from another table: never reads the files again
    bool asciiKept = false;    // the conversion leaves every ASCII byte as it is
    std::size_t current = 0;   // physical index of the current record
    bool hasRecord = false;    // false on a table without live records
    bool eof = true;
    ShortDateTexts shortDates;

    // The first record at or after index that is not marked deleted. An index at or past the end
    // gives none, so callers may pass current + 1 without a test.
    std::optional<std::size_t> LiveFrom(std::size_t index) const {
        for (; index < image->recordCount; ++index)
            if (!image->Deleted(index)) return index;
        return std::nullopt;
    }
    // With no live record, current falls back to 0 and eof is set at once, so a loop that tests
    // Eof first does not run.
    void ToFirst() {
        const auto first = LiveFrom(0);
        hasRecord = first.has_value();
        current = first.value_or(0);
        eof = !hasRecord;
    }
    // Takes a fresh reading of the files.
    void Adopt(std::unique_ptr<dbf::Image> fresh) {
        image = std::move(fresh);
        // A new number makes each FieldRef look its column up again, since the new reading may
        // hold other columns.
        generation = NextGeneration();
        // Runs the 128 ASCII characters through the converter once per reading. If they come back
        // unchanged, Converted can hand out ASCII texts without a copy.
        std::string ascii(128, '\0'), converted;
        for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
        if (!image->converter.IsIdentity()) image->converter.Convert(ascii, converted);
        asciiKept = image->converter.IsIdentity() || converted == ascii;
    }
    // Returns either the text itself or a view of scratch, so the result must not outlive either
    // of them, and a second call with the same scratch overwrites the first result.
    std::string_view Converted(std::string_view text, bool convert, std::string& scratch) const {
        // Most texts are ASCII alone, which most conversions keep: those need no copy.
        if (!convert || image->converter.IsIdentity() || (asciiKept && IsAscii(text))) return text;
        image->converter.Convert(text, scratch);
        return scratch;
    }
};

// ---- FieldRef

FieldRef::FieldRef(Table& table, std::string name) : table_(&table), name_(std::move(name)) {}

// Keeps the column number, which Resolve prefers to the name: DumpTable needs this when two
// columns share a name. On a closed table Fields() is empty, so the name stays empty and the
// number is tested against the columns at the first use.
FieldRef::FieldRef(Table& table, std::size_t column)
    : table_(&table), name_(column < table.Fields().size() ? table.Fields()[column].name : std::string()),
      column_(static_cast<int>(column)) {}

// Finds the column's index once per reading and keeps it until the generation changes. It throws
// on a reference without a table, on a closed table and on a column the present reading lacks.
const FieldDef& FieldRef::Resolve() {
    if (table_ == nullptr) throw Failure("Field '" + name_ + "' not found");
    table_->RequireOpen();
    const std::uint64_t generation = table_->Generation();
    if (generation != generation_) {
        const int index = column_ < 0 ? table_->FieldIndex(name_)
                          : static_cast<std::size_t>(column_) < table_->Fields().size() ? column_
                                                                                        : -1;
        if (index < 0) throw Failure(table_->ComponentName() + ": Field '" + name_ + "' not found");
        index_ = index;
        // Set after the lookup has succeeded, so a failed one is tried again at the next use.
        generation_ = generation;
    }
    return table_->Fields()[static_cast<std::size_t>(index_)];
}

// The view may point into scratch_ or straight into the reading's bytes. Use or copy it before
// reading through this FieldRef again and before the table is closed or read anew.
std::string_view FieldRef::Text() {
    // Resolved against the reading in force: every record after the first takes this way.
    if (table_ != nullptr && table_->impl_->image && generation_ == table_->impl_->generation)
        return table_->FieldText(index_, scratch_);
    Resolve();
    return table_->FieldText(index_, scratch_);
}

std::optional<DecimalDigits> FieldRef::Digits() {
    // The image is tested as well as the generation, because Close keeps the old number: without
    // that test a closed table would look resolved. Resolve then throws the proper message.
    if (table_ == nullptr || !table_->impl_->image || generation_ != table_->impl_->generation) Resolve();
    return table_->FieldDigits(index_);
}

std::int32_t FieldRef::AsInteger() {
    if (table_ != nullptr && table_->impl_->image && generation_ == table_->impl_->generation)
        return table_->FieldInteger(index_, scratch_);
    Resolve();
    return table_->FieldInteger(index_, scratch_);
}

// ---- Table

Table::Table(std::string componentName)
    : componentName_(std::move(componentName)), impl_(std::make_unique<Impl>()) {}

Table::~Table() = default;

void Table::SetTableName(std::string name) {
    // Setting the name already in force is accepted even while the table is open; another name
    // needs a Close first.
    if (name == tableName_) return;
    if (Active()) throw Failure(componentName_ + ": Cannot perform this operation on an open dataset");
    tableName_ = std::move(name);
}

bool Table::Active() const {
    return impl_->image != nullptr;
}

// Does nothing on an open table, so the cursor stays where it is. LoadImage runs before Adopt
// changes anything, so a failure leaves the table closed.
void Table::Open() {
    if (Active()) return;
    if (tableName_.empty()) throw Failure(componentName_ + ": No table name is set");
    const std::filesystem::path path = dbf::ResolveTablePath(tableName_);
    impl_->Adopt(dbf::LoadImage(path, Regional().codePage, columnsRead_));
    impl_->ToFirst();
}

// Makes a second cursor over the same image without touching the files. The reader starts on the
// source's current record and can then move on its own, and its share keeps the image alive when
// the source closes or takes a new reading.
std::unique_ptr<Table> Table::ReaderOf(const Table& source) {
    source.RequireOpen();
    auto reader = std::make_unique<Table>(source.componentName_);
    reader->tableName_ = source.tableName_;
    reader->columnsRead_ = source.columnsRead_;
    *reader->impl_ = *source.impl_;
    // Must follow the assignment above, which copies the source's own flag over this one. With it
    // set, First does not swap the shared reading for a newer one.
    reader->impl_->keepsReading = true;
    return reader;
}

// Gives up this table's share of the image; readers made from it keep theirs. The table name
// stays, so Open can follow directly.
void Table::Close() {
    impl_->image.reset();
    impl_->hasRecord = false;
    impl_->eof = true;
    impl_->current = 0;
}

// The static empty path lets a closed table answer with a reference too. On an open table the
// reference points into the reading and ends with it.
const std::filesystem::path& Table::FilePath() const {
    static const std::filesystem::path none;
    return impl_->image ? impl_->image->path : none;
}

void Table::RequireOpen() const {
    if (!impl_->image) throw Failure(componentName_ + ": Cannot perform this operation on a closed dataset");
}

// Besides going to the first live record, this is where changes to the files are noticed. A new
// reading can change the columns, so call First before looking at Fields, as DumpTable does.
void Table::First() {
    RequireOpen();
    if (!impl_->keepsReading && dbf::FilesChanged(*impl_->image)) {
        // Read again; a failing reading leaves the table on the one it had.
        impl_->Adopt(dbf::LoadImage(impl_->image->path, Regional().codePage, columnsRead_));
    }
    impl_->ToFirst();
}

// Skips deleted records. At the end it sets eof alone, so the last record can still be read, and
// further calls do nothing.
void Table::Next() {
    RequireOpen();
    if (impl_->eof) return;
    if (const auto next = impl_->LiveFrom(impl_->current + 1))
        impl_->current = *next;
    else
        impl_->eof = true; // the last record stays current
}

void Table::Last() {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    impl_->hasRecord = false;
    // Counts down with the test before the decrement, so the unsigned index cannot wrap and an
    // empty table skips the loop.
    for (std::size_t index = image.recordCount; index-- > 0;) {
        if (!image.Deleted(index)) {
            impl_->current = index;
            impl_->hasRecord = true;
            break;
        }
    }
    if (!impl_->hasRecord) impl_->current = 0;
    // Set even when a record was found: Last leaves the same state as a Next that ran past the
    // last live record, so a loop on Eof ends at once.
    impl_->eof = true;
}

bool Table::Eof() const {
    return impl_->eof;
}

const std::vector<FieldDef>& Table::Fields() const {
    static const std::vector<FieldDef> none;
    return impl_->image ? impl_->image->fields : none;
}

std::size_t Table::Position() const {
    RequireOpen();
    return impl_->current;
}

// Positions are physical, count from 0 and include deleted records. The range is tested before the
// deletion mark, which must not be looked up past the last record. Both failures leave the cursor
// where it was.
void Table::MoveTo(std::size_t position) {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    if (position >= image.recordCount)
        throw Failure(componentName_ + ": Record position " + std::to_string(position) +
                      " is outside the table's " + std::to_string(image.recordCount) + " records");
    if (image.Deleted(position))
        throw Failure(componentName_ + ": Record " + std::to_string(position + 1) + " is deleted");
    impl_->current = position;
    impl_->hasRecord = true;
    // Cleared so that a walk with Next can go on from here, even after the end had been reached.
    impl_->eof = false;
}

// Only a hint: it moves no cursor, and a closed table or a position past the end is passed over
// without a failure, so callers may ask ahead of the last record.
void Table::Prefetch(std::size_t position) const {
    const dbf::Image* image = impl_->image.get();
    if (image && position < image->recordCount) PrefetchBytes(image->Record(position), image->recordLength);
}

// Counts deleted records too, so DumpTable may write fewer lines than this. UnreadRecordsNote
// compares it with RecordsInHeader to tell of a table cut short.
std::size_t Table::PositionCount() const {
    RequireOpen();
    return impl_->image->recordCount;
}

std::size_t Table::RecordsInHeader() const {
    RequireOpen();
    return impl_->image->headerRecordCount;
}

// The record as stored, with the byte before the first field included: a field's data starts at 1
// + its offset. The view points into the reading.
std::string_view Table::RecordBytes() const {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    if (image.recordCount == 0) return {};
    return {image.Record(impl_->current), image.recordLength};
}

std::string_view Table::RecordsBytes() const {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    return {image.Record(0), image.recordCount * image.recordLength};
}

int Table::CodePage() const {
    RequireOpen();
    return impl_->image->codePage;
}

const std::vector<std::string>& Table::ReadingNotes() const {
    RequireOpen();
    return impl_->image->notes;
}

// Lets DumpTable write such a column blank, where FieldText would fail on the first record that
// has a memo block. A column number out of range gives false.
bool Table::InMissingMemoFile(std::size_t column) const {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    return !image.memo && column < image.extras.size() &&
           image.extras[column].encoding == Encoding::MemoPointer;
}

// Goes to the first live record at or after the position. When none is left it takes the state
// Last gives: the last live record current and eof set.
void Table::FirstFrom(std::size_t position) {
    RequireOpen();
    if (const auto first = impl_->LiveFrom(position)) {
        impl_->current = *first;
        impl_->hasRecord = true;
        impl_->eof = false;
    } else {
        Last();
    }
}

int Table::FieldIndex(std::string_view name) const {
    RequireOpen();
    return impl_->image->FieldIndex(name);
}

std::uint64_t Table::Generation() const {
    return impl_->generation;
}

namespace {

// The reason in extra.unsupported is worded to stand in the middle of the sentence. Being
// noreturn, the call can end FieldText without a return value.
[[noreturn]] void FailUnsupported(const std::string& component, const FieldDef& field,
                                  const dbf::FieldExtra& extra) {
    throw Failure(component + ": Field '" + field.name + "' " + extra.unsupported + ", which cannot be read");
}

// The bytes of an in-record text or binary column: a V or Q column with its length bit set keeps
// its length in its last byte.
std::string_view VariableBytes(const dbf::Image& image, const char* record, const FieldDef& field) {
    // The record's first byte comes before the fields, so each field's data lies one byte beyond
    // its offset.
    const char* data = record + 1 + field.offset;
    std::size_t length = field.length;
    // In a 10-byte column whose last byte is 3, the value is the first 3 bytes. The stored length
    // is capped at length - 1, so a larger number cannot reach beyond the column or into the
    // length byte.
    if (field.varLengthBit >= 0 && image.FlagBit(record, field.varLengthBit) && length > 0)
        length = std::min<std::size_t>(static_cast<unsigned char>(data[length - 1]), length - 1);
    return {data, length};
}

// A little-endian signed integer of 2, 4 or 8 bytes.
std::int64_t LittleEndianInteger(const char* data, std::size_t length) {
    // The 16 bits go through int16_t so that the sign carries over: FF FF gives -1, not 65535. Any
    // length other than 2 or 8 is read as 4 bytes.
    if (length == 2)
        return static_cast<std::int16_t>(static_cast<unsigned char>(data[0]) |
                                         static_cast<unsigned char>(data[1]) << 8);
    if (length == 8) return static_cast<std::int64_t>(Le64(data));
    return static_cast<std::int32_t>(Le32(data));
}

// The value as a double, or none when it is empty, unreadable or not finite. The caller has tested
// the null flag before, since this looks at the bytes alone.
std::optional<double> FractionValue(const char* record, const FieldDef& field, Encoding encoding) {
    const char* data = record + 1 + field.offset;
    switch (encoding) {
    case Encoding::AsciiNumber:
        return ParseAsciiNumber({data, field.length});
    case Encoding::Currency:
        // Stored as a whole number of ten-thousandths: 12345 is 1.2345.
        return static_cast<double>(static_cast<std::int64_t>(Le64(data))) / 10000.0;
    case Encoding::DoubleLE: {
        const double value = BitsToDouble(Le64(data));
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    case Encoding::ScaledInteger:
        // The column's decimals place the point: 12345 with 2 decimals is 123.45.
        return static_cast<double>(LittleEndianInteger(data, field.length)) / std::pow(10.0, field.decimals);
    case Encoding::OrderedDouble: {
        if (AllZero(data, 8)) return std::nullopt;
        std::uint64_t bits = Be64(data);
        // Stored so that the bytes sort as the numbers: the sign bit set for positive values,
        // all bits inverted for negative ones.
        bits = (bits & 0x8000000000000000ull) ? bits ^ 0x8000000000000000ull : ~bits;
        const double value = BitsToDouble(bits);
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    default:
        break;
    }
    return std::nullopt;
}

std::optional<std::int64_t> WholeValue(const char* record, const FieldDef& field, Encoding encoding) {
    const char* data = record + 1 + field.offset;
    if (encoding == Encoding::Blank) return std::nullopt;
    // Here zero bytes are the number 0, while in the big-endian form below they mean an empty
    // value.
    if (encoding == Encoding::IntegerLE) return LittleEndianInteger(data, field.length);
    if (AllZero(data, 4)) return std::nullopt; // dBase 7 leaves an empty value all zero
    // The stored sign bit is flipped so that the bytes sort as the numbers: 80 00 00 05 is 5, and
    // 7F FF FF FF is -1.
    return static_cast<std::int32_t>(Be32(data) ^ 0x80000000u);
}

// Reads exactly 8 bytes as YYYYMMDD, with no end mark needed. Blanks or other characters give
// none, and so does a day the month lacks: 20240229 is a date, 20230229 is not.
std::optional<DateTimeParts> DateValue(const char* data) {
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    for (int part = 0, at = 0; part < 3; ++part) {
        for (int i = 0; i < widths[part]; ++i, ++at) {
            const char c = data[at];
            if (c < '0' || c > '9') return std::nullopt;
            parts[part] = parts[part] * 10 + (c - '0');
        }
    }
    const int year = parts[0], month = parts[1], day = parts[2];
    // The month is tested before DaysInMonth is reached, because it serves there as an array
    // index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    return DateTimeParts{year, month, day, 0, 0, 0};
}

// A date and time to the nearest second, as the writing programs show it: Visual FoxPro stores
// 08:30:00 as 08:29:59.999.
std::optional<DateTimeParts> DateTimeToTheSecond(std::int64_t daysSince1970, std::int64_t msOfDay) {
    if (msOfDay < 0 || msOfDay >= kMsPerDay) return std::nullopt;
    // 08:29:59.999 is 30599999 ms; adding 500 and cutting to whole seconds gives 30600000, which
    // is 08:30:00.
    msOfDay = (msOfDay + 500) / 1000 * 1000;
    // From 23:59:59.500 on, rounding reaches the full day, which DateTimeOf would refuse; it
    // becomes midnight of the next day.
    if (msOfDay == kMsPerDay) ++daysSince1970, msOfDay = 0;
    return DateTimeOf(daysSince1970, msOfDay);
}

std::optional<DateTimeParts> DateTimeValue(const char* data, Encoding encoding) {
    if (AllZero(data, 8)) return std::nullopt;
    if (encoding == Encoding::JulianDateTime) {
        // Two 4-byte numbers: the Julian day, then the milliseconds of that day. Day 2440588
        // becomes day 0 of 1970.
        const std::uint32_t julianDay = Le32(data);
        if (julianDay == 0) return std::nullopt;
        return DateTimeToTheSecond(static_cast<std::int64_t>(julianDay) - kJulianDayOf1970, Le32(data + 4));
    }
    // dBase 7: milliseconds counted from the start of 1-Jan-0001 taken as day 1.
    const double ms = BitsToDouble(Be64(data));
    // Less than one day would lie before day 1. The upper limit keeps the conversion to a 64-bit
    // integer in range; dates past year 9999 are refused later by DateTimeOf.
    if (!std::isfinite(ms) || ms < static_cast<double>(kMsPerDay) || ms > 1e18) return std::nullopt;
    const auto total = static_cast<std::int64_t>(ms);
    const std::int64_t ordinal = total / kMsPerDay;
    return DateTimeToTheSecond(ordinal - kOrdinalOf1970, total % kMsPerDay);
}

// The block number of a memo column: 10 digits (blanks around) or, in a 4-byte column, binary.
std::optional<std::uint64_t> MemoBlock(const char* data, std::size_t length) {
    if (length == 4) {
        // Block 0 means that the record has no memo, in the binary form as in the digits below.
        const std::uint32_t block = Le32(data);
        return block == 0 ? std::nullopt : std::optional<std::uint64_t>(block);
    }
    std::string_view text(data, length);
    while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankByte(text.back())) text.remove_suffix(1);
    // Ten digits at most, so the sum below cannot overflow 64 bits.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t block = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        block = block * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return block == 0 ? std::nullopt : std::optional<std::uint64_t>(block);
}

// Fixed-width UTF-16LE text up to its first NUL, without the blanks that pad it, as UTF-8; a surrogate
// without its other half becomes U+FFFD.
std::string Utf16TextAsUtf8(const char* data, std::size_t length) {
    const auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(data[2 * i]) |
                                     static_cast<unsigned char>(data[2 * i + 1]) << 8);
    };
    // Works in 2-byte units, so an odd last byte is left out.
    std::size_t units = length / 2, end = 0;
    while (end < units && unit(end) != 0) ++end;
    while (end > 0 && unit(end - 1) == ' ') --end;
    std::string utf8;
    for (std::size_t i = 0; i < end; ++i) {
        char32_t c = unit(i);
        // A high half takes the low half after it, and ++i steps over that one. D83D DE00 gives
        // 10000 + F400 + 200 = 1F600, in hexadecimal.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < end && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            // The shift binds before the "|": for E9 the top bits give C3 and the low six give A9.
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | c >> 12);
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | c >> 18);
            utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::string_view WholeNumberText(std::int64_t value, std::string& scratch) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    scratch.assign(digits, result.ptr);
    return scratch;
}

} // namespace

// Turns the current record's field into text by its stored encoding. Empty, null and most
// unreadable values give an empty text; an unsupported column or a needed memo file that is
// missing throws. The view points into the reading, into scratch or at a constant, so it must be
// used before scratch is written again or the reading goes.
std::string_view Table::FieldText(int index, std::string& scratch) {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    const FieldDef& field = image.fields[static_cast<std::size_t>(index)];
    const dbf::FieldExtra& extra = image.extras[static_cast<std::size_t>(index)];
    // Comes before the test for a record, so an unsupported column fails on an empty table too.
    if (field.kind == FieldKind::Unsupported) FailUnsupported(componentName_, field, extra);
    if (!impl_->hasRecord) return {};
    const char* record = image.Record(impl_->current);
    // The null flag decides before the data is looked at, so whatever bytes lie in a null field
    // are not shown.
    if (image.FlagBit(record, field.nullBit)) return {};
    const char* data = record + 1 + field.offset;

    switch (extra.encoding) {
    case Encoding::Text:
        return impl_->Converted(CharacterText(VariableBytes(image, record, field)), extra.convert, scratch);
    case Encoding::AsciiNumber:
        // Works on the stored digits where PlainDecimal accepts them, without the detour through a
        // double. What it does not accept falls through to FractionValue, which gives the text of
        // the parsed double or an empty one.
        if (const auto digits = PlainDecimal({data, field.length})) {
            if (!digits->negative && digits->fraction.empty() && !digits->integer.empty())
                return digits->integer; // a whole number is its digits
            scratch.clear();
            AppendGeneralNumberForm(scratch, *digits);
            return scratch;
        }
        [[fallthrough]];
    case Encoding::Currency:
    case Encoding::ScaledInteger:
    case Encoding::DoubleLE:
    case Encoding::OrderedDouble: {
        const auto value = FractionValue(record, field, extra.encoding);
        if (!value) return {};
        scratch = GeneralNumberForm(*value);
        return scratch;
    }
    case Encoding::IntegerLE:
    case Encoding::OrderedInteger: {
        const auto value = WholeValue(record, field, extra.encoding);
        if (!value) return {};
        return WholeNumberText(*value, scratch);
    }
    case Encoding::AsciiDate:
        // Copied: another date field may reuse the cache entry while this view is still in use.
        scratch.assign(impl_->shortDates.Of(data));
        return scratch;
    case Encoding::JulianDateTime:
    case Encoding::MsDateTime: {
        const auto when = DateTimeValue(data, extra.encoding);
        if (!when) return {};
        scratch = FormatDateTime(*when);
        return scratch;
    }
    case Encoding::Logical:
        // Any other byte, such as a blank or "?", is a value not set and gives an empty text.
        switch (data[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return "True";
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return "False";
        default:
            return {};
        }
    case Encoding::MemoPointer: {
        const auto block = MemoBlock(data, field.length);
        // Asked before the memo file is: a record without a block reads as empty even when the
        // file is missing, and only one that refers to a block fails.
        if (!block) return {};
        if (!image.memo) throw Failure(image.missingMemo);
        const std::string_view content = dbf::MemoContent(image, *block);
        // Only columns of kind Memo are converted; the content of other memo kinds comes back byte
        // for byte.
        return impl_->Converted(content, extra.convert && field.kind == FieldKind::Memo, scratch);
    }
    case Encoding::Utf16Text:
        scratch = FromUtf8(Utf16TextAsUtf8(data, field.length), image.systemCodePage);
        return scratch;
    case Encoding::InRecordBinary:
        return VariableBytes(image, record, field);
    case Encoding::Blank:
        return {};
    case Encoding::None:
        break;
    }
    FailUnsupported(componentName_, field, extra);
}

// Gives digits only for numbers stored as text. None means another encoding, no record, a null
// field or a text PlainDecimal does not take, so the caller needs another way to the value.
std::optional<DecimalDigits> Table::FieldDigits(int index) {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    const FieldDef& field = image.fields[static_cast<std::size_t>(index)];
    if (image.extras[static_cast<std::size_t>(index)].encoding != Encoding::AsciiNumber || !impl_->hasRecord)
        return std::nullopt;
    const char* record = image.Record(impl_->current);
    if (image.FlagBit(record, field.nullBit)) return std::nullopt;
    return PlainDecimal({record + 1 + field.offset, field.length});
}

// Chooses by the column's kind: texts are parsed, whole numbers range-checked, fractions rounded.
// No record, a null flag or an empty number gives 0, so the result does not tell an empty number
// from a stored zero. Kinds not listed here throw.
std::int32_t Table::FieldInteger(int index, std::string& scratch) {
    RequireOpen();
    const dbf::Image& image = *impl_->image;
    const FieldDef& field = image.fields[static_cast<std::size_t>(index)];
    const dbf::FieldExtra& extra = image.extras[static_cast<std::size_t>(index)];
    switch (field.kind) {
    case FieldKind::Character:
        return ReadInteger(FieldText(index, scratch));
    case FieldKind::WholeNumber: {
        if (!impl_->hasRecord) return 0;
        const char* record = image.Record(impl_->current);
        if (image.FlagBit(record, field.nullBit)) return 0;
        // Kept in 64 bits until the range is tested: 3000000000 would change its value if it were
        // narrowed first.
        const std::int64_t value = WholeValue(record, field, extra.encoding).value_or(0);
        // A 64-bit value that a 32-bit one cannot hold fails as such a text does.
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return ReadInteger(WholeNumberText(value, scratch));
        return static_cast<std::int32_t>(value);
    }
    case FieldKind::Fraction: {
        if (!impl_->hasRecord) return 0;
        const char* record = image.Record(impl_->current);
        if (image.FlagBit(record, field.nullBit)) return 0;
        const auto value = FractionValue(record, field, extra.encoding);
        return value ? RoundHalfEven(*value) : 0;
    }
    case FieldKind::Unsupported:
        FailUnsupported(componentName_, field, extra);
    default:
        break;
    }
    throw Failure("Cannot access field '" + field.name + "' as type Integer");
}

} // namespace veldra
