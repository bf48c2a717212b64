// Every fault at once: a run side by side ends exactly as the same run one page after the other, with the
// same files byte for byte, the same message, the same page buffer and customer list. Seeded (set
// VELDRA_FAULT_SEED to replay one) and bounded in time.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "fault_support.h"
#include "publish/run/PublishedRecord.h"

namespace veldra::testing {
namespace {

// The outcome of one run.
struct Outcome {
    std::string message;
    std::map<std::string, std::string> files;
    std::string pageBuffer;
    std::vector<std::string> customerList;
    std::vector<std::string> reported;
};

#ifndef _WIN32
// A soft limit of this process, in force while this lives.
class ScopedLimit {
public:
    ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
        getrlimit(resource_, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = std::min(soft, saved_.rlim_max);
        setrlimit(resource_, &limit);
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

private:
    int resource_;
    rlimit saved_{};
};

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
#endif

// One case: tables, a fault, a run.
struct FaultCase {
    std::vector<CustomerRow> customers;
    std::vector<RepairRow> repairs;
    std::vector<DbfColumn> columns = RepairColumns();
    std::string readOnlyFile;         // a file of this name that cannot be written stands in the folder
    std::string folderInPlace;        // a folder of this name stands in the folder
    std::size_t fileSizeLimit = 0;    // RLIMIT_FSIZE, 0 for none
    std::size_t spareDescriptors = 0; // RLIMIT_NOFILE at those open now and these, 0 for none
    bool bothSteps = false;           // the command line's one run, or Step 1 then Step 2 as the window
    Step1Options options;
    unsigned jobs = 0;
    std::string Describe() const {
        return std::to_string(repairs.size()) + " repairs, " + std::to_string(columns.size()) +
               " columns, read-only '" + readOnlyFile + "', folder '" + folderInPlace + "', size limit " +
               std::to_string(fileSizeLimit) + ", spare descriptors " + std::to_string(spareDescriptors) +
               (bothSteps ? ", both steps" : ", step 1 then 2") + ", jobs " + std::to_string(jobs);
    }
};

FaultCase RandomCase(std::mt19937& random) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
    FaultCase c;
    const std::vector<std::string> codes = {"A", "B", "C", "D", "E", "F", "G", "H", "NOCUST", ""};
    for (std::size_t i = 0; i + 2 < codes.size(); ++i)
        c.customers.push_back({codes[i], "Name" + codes[i], "Land"});
    const char* groups[] = {"51", "55", "61", "65", "90", "1", "7"};
    const std::size_t count = pick(300);
    for (std::size_t i = 0; i < count; ++i) {
        RepairRow row;
        row.code = codes[pick(codes.size())];
        row.mob = std::to_string(1000 + i);
        row.unit = "Unit" + std::to_string(pick(50));
        row.icode = groups[pick(std::size(groups))];
        row.open = chance(50) ? "O" : "";
        row.returned = chance(50) ? "R" : "";
        row.serial = chance(50) ? std::to_string(pick(100000)) : "";
        row.unitDate = "D" + std::to_string(i);
        row.sheet = std::to_string(pick(200));
        row.price = chance(30) ? "0" : std::to_string(pick(5000)) + ".25";
        c.repairs.push_back(row);
    }
    if (count > 0 && chance(20)) c.repairs[pick(count)].price = "abc";
    if (count > 0 && chance(20)) c.repairs[pick(count)].icode = "x";
    if (chance(20)) {
        const char* fields[] = {"CUST_CODE",  "MOB_NBR", "UNIT_TYPE", "REP_DATE",   "I_CODE",  "O_REP_STAT",
                                "R_REP_STAT", "SERIAL",  "SHEET",     "UNIT_PRICE", "QUANTITY"};
        c.columns = RepairColumnsWithout(fields[pick(std::size(fields))]);
    }
    std::vector<std::string> names = {"cust.txt",         "ZRepIndex.htm",   "cust01.txt",
                                      "ZOpenRepairs.htm", "ZAllRepairs.htm", "REP_51_Stock.htm",
                                      "REP_61_Stock.htm", "REP_90_Stock.htm"};
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) names.push_back("Z" + codes[i] + ".htm");
    if (chance(20)) c.readOnlyFile = names[pick(names.size())];
    if (chance(15)) c.folderInPlace = names[pick(names.size())];
#ifndef _WIN32
    if (chance(15)) c.fileSizeLimit = 500 + pick(20000);
    if (chance(15)) c.spareDescriptors = 1 + pick(12);
#endif
    c.bothSteps = chance(50);
    c.options = {chance(70), chance(70), chance(70)};
    const unsigned jobs[] = {0, 2, 3, 8};
    c.jobs = jobs[pick(std::size(jobs))];
    return c;
}

// Runs a case into a folder (fresh, unless a changed-only run follows one before it) with the tables
// already open; changedOnly keeps the record of what was published and leaves unchanged files alone.
Outcome RunCase(PublishFixture& f, const FaultCase& c, const fs::path& out, unsigned jobs,
                bool changedOnly = false) {
    fs::create_directories(out);
    if (!c.readOnlyFile.empty()) {
        WriteFileBytes(out / c.readOnlyFile, "earlier\r\n");
        fs::permissions(out / c.readOnlyFile, fs::perms::owner_read | fs::perms::group_read);
    }
    if (!c.folderInPlace.empty() && c.folderInPlace != c.readOnlyFile)
        fs::create_directory(out / c.folderInPlace);
    CustomerList list;
    PageBuffer buffer;
    buffer.Add("Memo1");
    Outcome outcome;
    Progress progress;
    progress.fileWritten = [&](std::string_view name) { outcome.reported.emplace_back(name); };
    Publication publication{f.repairs, f.customers, list, buffer, OutputFolder(out), &progress};
    publication.jobs = jobs;
    std::optional<PublishedRun> published;
    if (changedOnly) {
        published.emplace(publication.output, true, false);
        publication.published = &*published;
    }
    const auto run = [&] {
        if (c.bothSteps) {
            RunBothSteps(publication, c.options);
        } else {
            RunStep1(publication, c.options);
            RunStep2(publication);
        }
    };
    try {
#ifndef _WIN32
        std::optional<ScopedLimit> size, descriptors;
        if (c.fileSizeLimit > 0) size.emplace(RLIMIT_FSIZE, c.fileSizeLimit);
        if (c.spareDescriptors > 0)
            descriptors.emplace(RLIMIT_NOFILE, OpenDescriptors() + c.spareDescriptors);
#endif
        run();
        outcome.message = "(no failure)";
    } catch (const std::exception& failure) {
        // Each run has a folder of its own, which the message names: it is told apart by the rest.
        outcome.message = failure.what();
        for (std::size_t at; (at = outcome.message.find(out.string())) != std::string::npos;)
            outcome.message.replace(at, out.string().size(), "<out>");
    }
    outcome.pageBuffer = buffer.Text();
    outcome.customerList = list.entries;
    outcome.files = Snapshot(out);
    outcome.files.erase(std::string(kPublishedRecordName));
    if (!c.readOnlyFile.empty() && fs::is_regular_file(out / c.readOnlyFile))
        fs::permissions(out / c.readOnlyFile, fs::perms::owner_all);
    return outcome;
}

TEST(SideBySideFaults, EveryFaultEndsAsOnePageAfterTheOther) {
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN); // a write past the size limit fails instead of ending the process
#endif
    const char* seedText = std::getenv("VELDRA_FAULT_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261216u;
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    constexpr auto kBudget = std::chrono::seconds(6);
    constexpr int kMostCases = 150;
    int failures = 0;
    for (int n = 0; n < kMostCases && std::chrono::steady_clock::now() - start < kBudget; ++n) {
        const FaultCase c = RandomCase(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(n) + ": " + c.Describe());
        PublishFixture f;
        f.WriteCustomers(c.customers);
        f.WriteRepairs(c.repairs, c.columns);
        f.Open();
        const Outcome inOrder = RunCase(f, c, f.Folder() / "one", 1);
        const Outcome sideBySide = RunCase(f, c, f.Folder() / "side", c.jobs);
        EXPECT_EQ(sideBySide.message, inOrder.message);
        EXPECT_EQ(sideBySide.files, inOrder.files);
        EXPECT_EQ(sideBySide.pageBuffer, inOrder.pageBuffer);
        EXPECT_EQ(sideBySide.customerList, inOrder.customerList);
        EXPECT_EQ(sideBySide.reported, inOrder.reported);
        // With --changed-only, into an empty folder and then again into the folder it left: the same.
        // (Not under the limits, which the record's own save meets too.)
        if (c.fileSizeLimit == 0 && c.spareDescriptors == 0) {
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(again ? "changed-only again" : "changed-only");
                const Outcome live = RunCase(f, c, f.Folder() / "live", c.jobs, true);
                EXPECT_EQ(live.message, inOrder.message);
                EXPECT_EQ(live.files, inOrder.files);
                EXPECT_EQ(live.pageBuffer, inOrder.pageBuffer);
                EXPECT_EQ(live.customerList, inOrder.customerList);
                EXPECT_EQ(live.reported, inOrder.reported);
            }
        }
        if (inOrder.message != "(no failure)") ++failures;
        if (::testing::Test::HasFailure()) break; // one case's trace is enough to replay it
    }
    EXPECT_GT(failures, 0); // the faults do stop runs
}

// The stock lists share one walk that reads every I_CODE first; the failure is still the one the page of
// group 51 meets as it reads record by record.
TEST(SideBySideFaults, SharedWalksFailAsThePagesRead) {
    struct Case {
        const char* what;
        std::vector<DbfColumn> columns;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a bad price before a bad group", RepairColumns(), "'abc' is not a valid floating point value"},
        {"a missing field before a bad group", RepairColumnsWithout("SERIAL"),
         "Table1: Field 'SERIAL' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const unsigned jobs : {0u, 1u, 3u}) {
            PublishFixture f;
            f.WriteCustomers({{"A", "Alpha", "X"}});
            f.WriteRepairs({{.code = "A", .icode = "51", .price = "abc"}, {.code = "A", .icode = "x"}},
                           c.columns);
            f.Open();
            Publication publication = f.Run();
            publication.jobs = jobs;
            EXPECT_EQ(FailureOf([&] { RunStep1(publication, {.stock = true}); }), c.message);
            EXPECT_EQ(f.OutputFiles(), (std::vector<std::string>{"ZRepIndex.htm", "cust.txt"}));
            EXPECT_EQ(f.pageBuffer.Text(), f.File("ZRepIndex.htm")); // the walk does not touch the buffer
        }
    }
}

} // namespace
} // namespace veldra::testing
