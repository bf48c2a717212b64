// The progress line of veldra-publish on a terminal: the records walked of the table's count, then the
// files written of the files the run will write, a percentage and the time elapsed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "publish/pages/CustomerList.h"
#include "publish/run/Runs.h"

namespace veldra::cli {

// What a run will do, for its totals.
struct RunPlan {
    std::size_t records = 0; // the repair table's count
    Step1Options step1;
    bool sheets = false;
};

class ConsoleProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view text)>;

    // The customer list is read once the customer index has built it, for the number of sheets.
    ConsoleProgress(const RunPlan& plan, const CustomerList& customers, Sink sink,
                    Clock clock = std::chrono::steady_clock::now);

    const Progress& Reports() const { return progress_; }
    std::size_t Files() const { return files_; } // each file once, however often it was saved
    // Shows the line as it stands and ends it, so that what follows goes below it.
    void End();
    // Clears the line, so that what follows takes its place.
    void Erase();

    // The line for these counts: "1,234 of 5,000 records (24%), 0:02" while the table is walked, then
    // "5,000 of 5,000 records, 12 of 40 files (30%), 0:03".
    static std::string Line(std::size_t records, std::size_t recordTotal, std::size_t files,
                            std::size_t fileTotal, bool walked, std::chrono::steady_clock::duration elapsed);

private:
    void Walked(std::size_t records);
    void Written(std::string_view fileName);
    void Show(bool now);

    RunPlan plan_;
    const CustomerList& customers_;
    Sink sink_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_{};
    bool lineShown_ = false;
    Progress progress_;
    std::size_t records_ = 0;
    std::size_t files_ = 0;
    std::size_t fileTotal_ = 0;
    bool walked_ = false;              // the customer index has walked the table: its first file is written
    bool customerDumpWritten_ = false; // cust01.txt written: it counts once
};

} // namespace veldra::cli
