// Month and weekday names, and patterns with fields of its own, through ICU's date formats.
#include <map>
#include <mutex>
#include <new>

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/System.h"
#include "platform/icu/IcuStatus.h"

namespace veldra::system {

namespace {

template <std::size_t N>
void FillNames(std::array<std::string, N>& names, const icu::UnicodeString* source, int32_t count,
               int offset) {
    for (std::size_t i = 0; i < N; ++i) {
        const int32_t at = static_cast<int32_t>(i) + offset;
        names[i].clear();
        if (source && at < count) source[at].toUTF8String(names[i]);
    }
}

class IcuDateForm : public DateForm {
public:
    explicit IcuDateForm(std::unique_ptr<icu::SimpleDateFormat> format) : format_(std::move(format)) {}
    std::string Format(const DateTimeParts& when) const override {
        UErrorCode status = U_ZERO_ERROR;
        const icu::TimeZone* gmt = icu::TimeZone::getGMT();
        if (!gmt) throw std::bad_alloc();
        icu::GregorianCalendar calendar(*gmt, status);
        Check(status, "Cannot format a date");
        calendar.clear();
        calendar.set(when.year, when.month - 1, when.day, when.hour, when.minute, when.second);
        const UDate date = calendar.getTime(status);
        Check(status, "Cannot format a date");
        icu::UnicodeString text;
        format_->format(date, text, nullptr, status);
        Check(status, "Cannot format a date");
        std::string utf8;
        Made(text).toUTF8String(utf8);
        return utf8;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

} // namespace

DateNames DateNamesOf(const std::string& localeId) {
    // Read once a locale, by the first thread to ask (the run's, before any page): ICU does not always
    // survive a lack of memory while it reads a locale's names, so later threads do not read them again.
    static std::mutex mutex;
    static std::map<std::string, DateNames> read;
    std::lock_guard lock(mutex);
    if (const auto known = read.find(localeId); known != read.end()) return known->second;
    RequireIcuLocales();
    DateNames names;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeId.c_str());
    icu::DateFormatSymbols symbols(Made(locale), status);
    Check(status, "Cannot read the month and weekday names of locale " + localeId);
    using Symbols = icu::DateFormatSymbols;
    int32_t count = 0;
    const icu::UnicodeString* source = symbols.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    FillNames(names.monthShort, source, count, 0);
    source = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
    FillNames(names.monthLong, source, count, 0);
    source = symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
    FillNames(names.standaloneShort, source, count, 0);
    source = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
    FillNames(names.standaloneLong, source, count, 0);
    // ICU's weekday arrays start with an empty entry; Sunday is at 1.
    source = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    FillNames(names.weekdayShort, source, count, 1);
    source = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
    FillNames(names.weekdayLong, source, count, 1);
    read.emplace(localeId, names);
    return names;
}

std::unique_ptr<DateForm> DateFormOf(const std::string& utf8Pattern, const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(utf8Pattern);
    const icu::Locale locale(localeId.c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(Made(pattern), Made(locale), status);
    ThrowIfOutOfMemory(status); // the pattern's own failure is told by the null form
    if (U_FAILURE(status)) return nullptr;
    icu::TimeZone* gmt = icu::TimeZone::createTimeZone("Etc/GMT");
    if (!gmt) throw std::bad_alloc();
    format->adoptTimeZone(gmt);
    return std::make_unique<IcuDateForm>(std::move(format));
}

} // namespace veldra::system
