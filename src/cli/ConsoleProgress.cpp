// The progress line of veldra-publish on a terminal.
#include "cli/ConsoleProgress.h"

#include <cstdio>

namespace veldra::cli {

namespace {

// Redrawn at most this often, and whenever a count reaches its total.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Percent(std::size_t done, std::size_t total) {
    return std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
}

std::string Elapsed(std::chrono::steady_clock::duration elapsed) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

} // namespace

ConsoleProgress::ConsoleProgress(const RunPlan& plan, const CustomerList& customers, Sink sink, Clock clock)
    : plan_(plan), customers_(customers), sink_(std::move(sink)), clock_(std::move(clock)), start_(clock_()) {
    progress_.recordsWalked = [this](std::size_t records) { Walked(records); };
    progress_.fileWritten = [this](std::string_view fileName) { Written(fileName); };
}

std::string ConsoleProgress::Line(std::size_t records, std::size_t recordTotal, std::size_t files,
                                  std::size_t fileTotal, bool walked,
                                  std::chrono::steady_clock::duration elapsed) {
    std::string line = std::to_string(records) + " of " + std::to_string(recordTotal) + " records";
    if (!walked) return line + " (" + Percent(records, recordTotal) + "), " + Elapsed(elapsed);
    return line + ", " + std::to_string(files) + " of " + std::to_string(fileTotal) + " files (" +
           Percent(files, fileTotal) + "), " + Elapsed(elapsed);
}

void ConsoleProgress::Walked(std::size_t records) {
    if (walked_) return; // the walks of the lists after the index are not the table's reading
    records_ = std::min(records, plan_.records);
    Show(false);
}

void ConsoleProgress::Written(std::string_view fileName) {
    if (!walked_) {
        // The index's walk has ended, and the customer list it built tells the number of sheets.
        walked_ = true;
        records_ = plan_.records;
        const Step1Options& lists = plan_.step1;
        // cust01.txt is saved by each repair list, and counted once: it is one file.
        fileTotal_ = 2 + (lists.openRepairs ? 1 : 0) + (lists.allRepairs ? 1 : 0) +
                     (lists.openRepairs || lists.allRepairs ? 1 : 0) + (lists.stock ? 5 : 0) +
                     (plan_.sheets ? customers_.Count() : 0);
    }
    // A repair list saves cust01.txt before its page, unless it lists no repair: when the last repair
    // list of the run comes without one written, there is none.
    if (fileName == "cust01.txt") {
        if (customerDumpWritten_) return Show(false);
        customerDumpWritten_ = true;
    }
    const bool lastRepairList =
        fileName == "ZAllRepairs.htm" || (fileName == "ZOpenRepairs.htm" && !plan_.step1.allRepairs);
    if (lastRepairList && !customerDumpWritten_) --fileTotal_;
    ++files_;
    Show(files_ == fileTotal_);
}

void ConsoleProgress::Show(bool now) {
    const auto time = clock_();
    if (!now && lineShown_ && time - shown_ < kRedrawInterval) return;
    shown_ = time;
    lineShown_ = true;
    sink_("\r" + Line(records_, plan_.records, files_, fileTotal_, walked_, time - start_) + "\x1b[K");
}

void ConsoleProgress::End() {
    Show(true);
    sink_("\n");
}

void ConsoleProgress::Erase() {
    if (lineShown_) sink_("\r\x1b[K");
}

} // namespace veldra::cli
