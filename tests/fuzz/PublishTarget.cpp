// Fuzz target fuzz_publish: a fuzzed repair table beside a fixed Customer.DBF, through Step 1 with every
// option and Step 2; whatever happens, nothing may be written outside the output folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "FuzzSupport.h"
#include "data/Table.h"
#include "platform/RegionalSettings.h"
#include "publish/run/Publication.h"
#include "publish/run/Runs.h"

namespace veldra::fuzz {
namespace {

// The scratch folder: tables/ holds both tables, out/ is the output folder, current/ is the current
// folder during a run (a bare name written by mistake would land there).
struct Workspace {
    ScratchFolder root{"veldra-fuzz-publish"};
    fs::path tables = root.Path() / "tables";
    fs::path out = root.Path() / "out";
    fs::path current = root.Path() / "current";
    fs::path customerPath = tables / "Customer.DBF";
    std::string customerBytes;
    fs::file_time_type customerTime;
    Table customers{"Table2"};

    Workspace() {
        for (const fs::path& folder : {tables, out, current}) fs::create_directory(folder);
        // Codes that would leave the folder as sheet names, codes with "*", blanks and letter case.
        testing::DbfWriter writer({{"CUST_CODE", 'C', 10}, {"CUST_NAME", 'C', 40}, {"COUNTRY", 'C', 20}});
        writer.Add({"C1", "Alpha Repairs", "Belgium"})
            .Add({"C2", "Beta <b>&amp;\"", "Netherlands"})
            .Add({"c1", "lower case", "France"})
            .Add({"C1", "second C1", "Spain"})
            .Add({"../up", "Escape", "XX"})
            .Add({"a/b", "Slash", "XX"})
            .Add({"a\\b", "Backslash", "XX"})
            .Add({"..", "Dots", "XX"})
            .Add({"A*B", "Star", "XX"})
            .Add({"", "Blank code", "XX"})
            .Add({"x\x01y", "Control", "XX"})
            .Add({"\xE9t\xE9", "Accents", "XX"})
            .Add({"DEL", "Deleted", "XX"}, true);
        writer.Write(customerPath);
        customerBytes = ReadAll(customerPath);
        customerTime = fs::last_write_time(customerPath);
        customers.SetTableName(customerPath.string());
        customers.Open(); // once, as at start-up
    }
};

Workspace& Space() {
    static Workspace space;
    return space;
}

// Makes a folder current for one run; the earlier one comes back after.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

bool IsPageOrList(const std::string& name) {
    const auto endsWith = [&](std::string_view tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return !name.empty() && name[0] != '.' && (endsWith(".htm") || endsWith(".txt"));
}

void CheckFolders(Workspace& space, const PlacedFiles& placed) {
    std::vector<std::string> top = NamesIn(space.root.Path());
    std::sort(top.begin(), top.end());
    Check(top == std::vector<std::string>{"current", "out", "tables"}, "a file appeared beside the folders");
    Check(NamesIn(space.current).empty(), "a file appeared in the current folder");
    Check(NamesIn(space.tables).size() == placed.Count() + 1, "a file appeared beside the tables");
    for (const auto& entry : fs::directory_iterator(space.out)) {
        Check(entry.is_regular_file(), "the output folder holds something other than a file");
        if (!IsPageOrList(entry.path().filename().string()))
            Violation("unexpected file in the output folder: " + entry.path().filename().string());
    }
    placed.CheckUnchanged();
    Check(fs::last_write_time(space.customerPath) == space.customerTime, "Customer.DBF's write time changed");
    Check(ReadAll(space.customerPath) == space.customerBytes, "Customer.DBF's bytes changed");
}

} // namespace
} // namespace veldra::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    veldra::SetRegional(veldra::RegionalSettings::ForLocale("de_DE"));
    veldra::fuzz::Space();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veldra;
    using namespace veldra::fuzz;
    Workspace& space = Space();
    Empty(space.out);
    const InputFiles input = SplitInput(data, size);
    {
        PlacedFiles placed(space.tables, input);
        {
            const CurrentFolder current(space.current);
            Table repairs("Table1");
            repairs.SetTableName(placed.TablePath().string());
            if (Try([&] { repairs.Open(); })) {
                CustomerList customerList;
                PageBuffer pageBuffer;
                const OutputFolder output(space.out);
                Progress progress;
                // Another program rewrites the repair table after the n-th file of the run (n from the
                // control byte, 0: before the run), so the later walks read it again.
                const unsigned rewriteAfter = input.control >> 4;
                unsigned filesWritten = 0;
                const auto rewrite = [&] {
                    if (input.hasNext && filesWritten == rewriteAfter) placed.ReplaceTable(input.next);
                };
                progress.fileWritten = [&](std::string_view name) {
                    const fs::path path = output.PathOf(name);
                    Check(path.parent_path() == space.out && fs::is_regular_file(path),
                          "a reported file is not in the output folder");
                    ++filesWritten;
                    rewrite();
                };
                rewrite();
                progress.recordsWalked = [](std::size_t) {};
                Publication publication{repairs,    space.customers, customerList,
                                        pageBuffer, output,          &progress};
                Try([&] { RunStep1(publication, Step1Options{true, true, true}); });
                Try([&] { RunStep2(publication); });
            }
        }
        CheckFolders(space, placed);
        if (Tracing())
            for (const std::string& name : NamesIn(space.out))
                std::fprintf(stderr, "  wrote %s\n", name.c_str());
    }
    // The placed files go, so the next input starts beside Customer.DBF alone.
    for (const std::string& name : NamesIn(space.tables))
        if (name != "Customer.DBF") fs::remove(space.tables / name);
    return 0;
}
