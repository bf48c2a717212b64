// veldra-publish: publishes the repair and customer tables as the web site, unattended.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define VELDRA_ISATTY _isatty
#define VELDRA_FILENO _fileno
#else
#include <unistd.h>
#define VELDRA_ISATTY isatty
#define VELDRA_FILENO fileno
#endif

#include "data/Dump.h"
#include "data/Table.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/MemoryHint.h"
#include "platform/RegionalSettings.h"
#include "publish/Publication.h"

namespace {

constexpr const char* kUsage =
    "usage: veldra-publish [options] REPAIR_TABLE\n"
    "       veldra-publish --dump TABLE\n"
    "Publishes the repair table and the customer table as web pages: the customer\n"
    "index ZRepIndex.htm and cust.txt, then the chosen lists and sheets.\n"
    "\n"
    "  --customers FILE   customer table (default: Customer.DBF in the current\n"
    "                     directory, matched ignoring letter case)\n"
    "  --out DIR          output folder (default: the repair table's folder)\n"
    "  --open-repairs     also write ZOpenRepairs.htm\n"
    "  --all-repairs      also write ZAllRepairs.htm\n"
    "  --stock            also write the five stock lists\n"
    "  --sheets           after Step 1, write the customer sheets (Step 2)\n"
    "  --all              all four of the above\n"
    "  --dump TABLE       print what the program reads from TABLE, one record a line\n"
    "  -q, --quiet        no progress and no summary\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (files written before it stay), 2 on\n"
    "a usage error.\n";

struct Arguments {
    std::string repairTable;
    std::string customerTable = "Customer.DBF";
    std::string outputFolder;
    std::string dumpTable;
    bool dump = false;
    veldra::Step1Options step1;
    bool sheets = false;
    bool quiet = false;
};

struct UsageError {
    std::string message;
};

Arguments Parse(int argc, char** argv) {
    Arguments args;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "--customers")
            args.customerTable = value();
        else if (arg == "--out")
            args.outputFolder = value();
        else if (arg == "--open-repairs")
            args.step1.openRepairs = true;
        else if (arg == "--all-repairs")
            args.step1.allRepairs = true;
        else if (arg == "--stock")
            args.step1.stock = true;
        else if (arg == "--sheets")
            args.sheets = true;
        else if (arg == "--all")
            args.step1 = {true, true, true}, args.sheets = true;
        else if (arg == "--dump")
            args.dump = true, args.dumpTable = value();
        else if (arg == "-q" || arg == "--quiet")
            args.quiet = true;
        else if (arg == "--") {
            for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            positional.push_back(arg);
    }
    if (args.dump) {
        if (!positional.empty()) throw UsageError{"--dump takes no repair table"};
        return args;
    }
    if (positional.size() != 1)
        throw UsageError{positional.empty() ? "no repair table" : "more than one repair table"};
    args.repairTable = positional.front();
    return args;
}

// Messages are in the system code page; the console speaks UTF-8.
std::string ForConsole(std::string_view text) {
    return veldra::ToUtf8(text, veldra::Regional().codePage);
}

// Progress on a terminal: one line rewritten in place.
class ConsoleProgress {
public:
    explicit ConsoleProgress(bool shown) : shown_(shown) {
        if (!shown_) return;
        progress_.fileWritten = [this](std::string_view) {
            ++files_;
            if (files_ % 50 == 0 || files_ < 20) Show();
        };
        progress_.recordsWalked = [this](std::size_t records) {
            records_ = records;
            Show();
        };
    }
    const veldra::Progress* Get() const { return shown_ ? &progress_ : nullptr; }
    std::size_t Files() const { return files_; }
    void End() {
        if (shown_ && lineShown_) std::fputs("\r\x1b[K", stderr);
    }

private:
    void Show() {
        std::fprintf(stderr, "\r%zu files written, %zu records walked\x1b[K", files_, records_);
        lineShown_ = true;
    }

    bool shown_;
    bool lineShown_ = false;
    veldra::Progress progress_;
    std::size_t files_ = 0;
    std::size_t records_ = 0;
};

int Dump(const Arguments& args) {
    veldra::Table table("Table1");
    table.SetTableName(args.dumpTable);
    table.Open();
    veldra::DumpTable(table, std::cout);
    std::cout.flush();
    return 0;
}

int Publish(const Arguments& args, bool terminal) {
    namespace fs = std::filesystem;
    const fs::path repairPath = fs::absolute(fs::path(args.repairTable));
    const fs::path outputFolder =
        args.outputFolder.empty() ? repairPath.parent_path() : fs::path(args.outputFolder);

    veldra::Table repairs("Table1");
    veldra::Table customers("Table2");
    customers.SetTableName(args.customerTable);
    customers.Open();
    repairs.SetTableName(repairPath.string());
    repairs.SetColumnsRead(veldra::kRepairColumnsRead);
    repairs.Open();

    veldra::CustomerList customerList;
    veldra::PageBuffer pageBuffer;
    ConsoleProgress progress(terminal && !args.quiet);
    veldra::Publication publication{
        repairs, customers, customerList, pageBuffer, veldra::OutputFolder(outputFolder), progress.Get()};
    try {
        if (args.sheets)
            veldra::RunBothSteps(publication, args.step1);
        else
            veldra::RunStep1(publication, args.step1);
    } catch (...) {
        progress.End();
        throw;
    }
    progress.End();
    if (terminal && !args.quiet) {
        std::fprintf(stderr, "veldra-publish: wrote %zu files for %zu customers to %s\n", progress.Files(),
                     customerList.Count(), fs::absolute(outputFolder).string().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    veldra::KeepFreedMemoryForReuse();
    Arguments args;
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") == 0) {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (std::strcmp(argv[i], "--version") == 0) {
                std::printf("veldra-publish %s\n", VELDRA_VERSION);
                return 0;
            }
        }
        args = Parse(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "veldra-publish: %s\n%s", error.message.c_str(), kUsage);
        return 2;
    }
    try {
        if (args.dump) return Dump(args);
        return Publish(args, VELDRA_ISATTY(VELDRA_FILENO(stderr)) != 0);
    } catch (const veldra::Failure& failure) {
        std::fprintf(stderr, "veldra-publish: %s\n",
                     ForConsole(veldra::DisplayMessage(failure.what())).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-publish: %s\n",
                     ForConsole(veldra::DisplayMessage(error.what())).c_str());
    }
    return 1;
}
