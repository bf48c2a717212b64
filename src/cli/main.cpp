// veldra-publish: publishes the repair and customer tables as the web site, unattended.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <io.h>
#define VELDRA_ISATTY _isatty
#define VELDRA_FILENO _fileno
#else
#include <unistd.h>
#define VELDRA_ISATTY isatty
#define VELDRA_FILENO fileno
#endif

#include "cli/ConsoleProgress.h"
#include "cli/Watch.h"
#include "data/DbfFile.h"
#include "data/Dump.h"
#include "data/Table.h"
#include "platform/CodePage.h"
#include "platform/CommandLine.h"
#include "platform/Failure.h"
#include "platform/FaultReport.h"
#include "platform/FileName.h"
#include "platform/MemoryHint.h"
#include "platform/RegionalSettings.h"
#include "publish/CustomerTable.h"
#include "publish/Publication.h"
#include "publish/PublishedRecord.h"

namespace {

struct Arguments {
    std::vector<std::string> repairTables; // exactly one, unless dumping
    std::string customerTable; // empty: Customer.DBF of the current folder, else of the repair table's
    std::string outputFolder;
    std::string dumpTable;
    bool dump = false;
    veldra::Step1Options step1;
    bool sheets = false;
    bool all = false;
    bool quiet = false;
    unsigned jobs = 0; // 0: one per core, as when not given
    bool sync = false;
    bool changedOnly = false;
    bool removeStale = false;
    bool watch = false;
    // The record of what was published is kept by the runs that use it.
    bool KeepsRecord() const { return changedOnly || removeStale || watch; }
};

struct UsageError {
    std::string message;
};

// The help text: the usage lines, what the program does, every option in the order declared with its
// value's name, then the exit statuses.
class HelpFormatter : public CLI::FormatterBase {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::ostringstream out;
        out << "usage: veldra-publish [options] REPAIR_TABLE\n"
               "       veldra-publish --dump TABLE\n"
            << app->get_description() << "\n\n";
        for (const CLI::Option* option : app->get_options()) {
            if (option->get_positional()) continue;
            std::string names;
            for (const std::string& name : option->get_snames()) names += "-" + name + ", ";
            for (const std::string& name : option->get_lnames()) names += "--" + name + ", ";
            names.resize(names.size() - 2);
            if (option->get_type_size() > 0) names += " " + option->get_type_name();
            CLI::detail::format_help(out, names, option->get_description(), get_column_width());
        }
        out << "\n" << app->get_footer();
        return out.str();
    }
};

// Every option, once: its names, where its value goes and its line of the help.
void DeclareOptions(CLI::App& app, Arguments& args) {
    app.description("Publishes the repair table and the customer table as web pages: the customer\n"
                    "index ZRepIndex.htm and cust.txt, then the chosen lists and sheets.");
    app.footer("Exit status: 0 on success, 1 on a failure (files written before it stay), 2 on\n"
               "a usage error.\n");
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(21);
    // An option given twice counts once, a value given twice is the last one; flags take no value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();

    app.add_option("--customers", args.customerTable,
                   "customer table (default: Customer.DBF in the current\n"
                   "directory, else in the repair table's folder, matched\n"
                   "ignoring letter case)")
        ->type_name("FILE");
    app.add_option("--out", args.outputFolder, "output folder (default: the repair table's folder)")
        ->type_name("DIR");
    app.add_flag("--open-repairs", args.step1.openRepairs, "also write ZOpenRepairs.htm");
    app.add_flag("--all-repairs", args.step1.allRepairs, "also write ZAllRepairs.htm");
    app.add_flag("--stock", args.step1.stock, "also write the five stock lists");
    app.add_flag("--sheets", args.sheets, "after Step 1, write the customer sheets (Step 2)");
    app.add_flag("--all", args.all, "all four of the above");
    app.add_option("--dump", args.dumpTable, "print what the program reads from TABLE, one record a line")
        ->type_name("TABLE")
        ->each([&args](const std::string&) { args.dump = true; });
    app.add_option("--jobs", args.jobs,
                   "pages composed side by side (default: one per core;\n"
                   "1: one page after the other, no worker threads)")
        ->type_name("N");
    app.add_flag("--sync", args.sync,
                 "each file's data on the disk before it is put in place,\n"
                 "and the output folder on the disk at the end");
    app.add_flag("--changed-only", args.changedOnly,
                 "leave a file whose new bytes are on disk already untouched\n"
                 "(the same inode and time), as told by the record of what\n"
                 "was published (.veldra-published in the output folder)");
    app.add_flag("--remove-stale", args.removeStale,
                 "remove the files an earlier run wrote and this one did not");
    app.add_flag("--watch", args.watch,
                 "publish, then again with --changed-only whenever a table\n"
                 "has changed and kept still; SIGINT or SIGTERM ends it");
    app.add_flag("-q,--quiet", args.quiet, "no progress and no summary");
    app.set_help_flag("--help", "show this help");
    app.set_version_flag("--version", "veldra-publish " VELDRA_VERSION, "show the version");
    app.add_option("REPAIR_TABLE", args.repairTables)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// "--out=" is an empty value, which the parser would take as no value and then take the next argument.
void RejectEmptyValues(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return;
        if (arg.starts_with("--") && arg.ends_with("="))
            throw UsageError{std::string(arg.substr(0, arg.size() - 1)) + ": empty value"};
    }
}

// What the options mean together; a contradiction is a usage error.
void Check(Arguments& args, const CLI::App& app) {
    if (app.count("--jobs") > 0 && args.jobs == 0) throw UsageError{"--jobs: 0 is not a number of jobs"};
    if (args.all) args.step1 = {true, true, true}, args.sheets = true;
    if (args.dump) {
        if (!args.repairTables.empty()) throw UsageError{"--dump takes no repair table"};
        if (args.KeepsRecord()) throw UsageError{"--dump publishes nothing"};
        return;
    }
    if (args.repairTables.size() != 1)
        throw UsageError{args.repairTables.empty() ? "no repair table" : "more than one repair table"};
}

// Messages are in the system code page; the console speaks the character set of the locale.
std::string ForConsole(std::string_view text) {
    return veldra::Utf8ToCharset(veldra::ToUtf8(text, veldra::Regional().codePage), veldra::ConsoleCharset());
}

int Dump(const Arguments& args) {
    veldra::Table table("Table1");
    table.SetTableName(args.dumpTable);
    table.Open();
    veldra::DumpTable(table, std::cout);
    std::cout.flush();
    if (!std::cout) throw veldra::Failure("Stream write error");
    if (const std::string note = veldra::UnreadRecordsNote(table); !note.empty())
        std::fprintf(stderr, "veldra-publish: %s\n", ForConsole(note).c_str());
    return 0;
}

// The customer table given, else the one of the current folder, else the one beside the repair table.
std::string CustomerTableOf(const Arguments& args, const std::filesystem::path& repairPath) {
    if (!args.customerTable.empty()) return args.customerTable;
    if (veldra::HoldsCustomerTable(".")) return veldra::kCustomerTableName;
    std::error_code error; // a folder that cannot be resolved is named as given
    std::filesystem::path folder = std::filesystem::weakly_canonical(repairPath.parent_path(), error);
    if (error) folder = repairPath.parent_path();
    return veldra::NameOfPath(folder / veldra::kCustomerTableName);
}

// The time of day, for the summary of a run that keeps the record.
std::string TimeOfDay() {
    const std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
    return text;
}

struct Paths {
    std::filesystem::path repairs, customers, output;
};

Paths PathsOf(const Arguments& args) {
    namespace fs = std::filesystem;
    Paths paths;
    paths.repairs = fs::absolute(veldra::PathOfName(args.repairTables.front()));
    paths.customers = veldra::PathOfName(CustomerTableOf(args, paths.repairs));
    paths.output =
        args.outputFolder.empty() ? paths.repairs.parent_path() : veldra::PathOfName(args.outputFolder);
    return paths;
}

// One run; changedOnly as the options say, or always when the watch publishes again.
void Publish(const Arguments& args, bool terminal, bool changedOnly) {
    namespace fs = std::filesystem;
    const Paths paths = PathsOf(args);

    veldra::Table repairs("Table1");
    veldra::Table customers("Table2");
    customers.SetTableName(veldra::NameOfPath(paths.customers));
    customers.Open();
    repairs.SetTableName(veldra::NameOfPath(paths.repairs));
    repairs.SetColumnsRead(veldra::kRepairColumnsRead);
    repairs.Open();

    veldra::CustomerList customerList;
    veldra::PageBuffer pageBuffer;
    // On a terminal, one line rewritten in place; the failure or the summary goes below it (in place of
    // it, for the watch).
    std::optional<veldra::cli::ConsoleProgress> progress;
    if (terminal && !args.quiet) {
        progress.emplace(veldra::cli::RunPlan{repairs.PositionCount(), args.step1, args.sheets}, customerList,
                         [](std::string_view text) {
                             std::fwrite(text.data(), 1, text.size(), stderr);
                             std::fflush(stderr);
                         });
    }
    const auto endProgress = [&] {
        if (progress) args.watch ? progress->Erase() : progress->End();
    };
    veldra::Publication publication{repairs,
                                    customers,
                                    customerList,
                                    pageBuffer,
                                    veldra::OutputFolder(paths.output),
                                    progress ? &progress->Reports() : nullptr};
    publication.jobs = args.jobs;
    publication.output.SetSync(args.sync);
    std::optional<veldra::PublishedRun> published;
    if (args.KeepsRecord()) {
        published.emplace(publication.output, changedOnly, args.removeStale);
        publication.published = &*published;
    }
    try {
        if (args.sheets)
            veldra::RunBothSteps(publication, args.step1);
        else
            veldra::RunStep1(publication, args.step1);
    } catch (...) {
        endProgress();
        throw;
    }
    if (progress) {
        endProgress();
        const std::string folder =
            veldra::Utf8ToCharset(veldra::NameOfPath(fs::absolute(paths.output)), veldra::ConsoleCharset());
        if (published) {
            const veldra::PublishedRun::Counts& counts = published->Tally();
            std::fprintf(
                stderr,
                "veldra-publish: %s %zu files changed, %zu unchanged, %zu removed, %zu stale, for %zu "
                "customers in %s\n",
                TimeOfDay().c_str(), counts.changed, counts.unchanged, counts.removed, counts.stale,
                customerList.Count(), folder.c_str());
        } else {
            std::fprintf(stderr, "veldra-publish: wrote %zu files for %zu customers to %s\n",
                         progress->Files(), customerList.Count(), folder.c_str());
        }
        for (const veldra::Table* table : {&repairs, &customers})
            if (const std::string note = veldra::UnreadRecordsNote(*table); !note.empty())
                std::fprintf(stderr, "veldra-publish: %s\n", ForConsole(note).c_str());
    }
}

void ReportFailure(const std::exception& error) {
    std::fprintf(stderr, "veldra-publish: %s\n", ForConsole(veldra::DisplayMessage(error.what())).c_str());
}

// Publishes, then again whenever a table has changed, until SIGINT or SIGTERM; a failed run is told and
// the watch goes on.
int WatchTables(const Arguments& args, bool terminal) {
    const Paths paths = PathsOf(args);
    std::vector<std::filesystem::path> tables = {paths.repairs, paths.customers};
    for (std::filesystem::path& table : tables) {
        try {
            table = veldra::dbf::ResolveTablePath(
                veldra::NameOfPath(table)); // the file a name stands for, as opened
        } catch (const std::exception&) {
            // Not there yet: looked at under the name given until it is.
        }
    }
    veldra::cli::Watch(tables, veldra::cli::WatchPoll(), [&](bool again) {
        try {
            Publish(args, terminal, again || args.changedOnly);
        } catch (const std::exception& error) {
            ReportFailure(error);
        }
    });
    return 0;
}

} // namespace

int main(int count, char** values) {
    veldra::ReportUnhandledFaults("veldra-publish");
    veldra::KeepFreedMemoryForReuse();
    veldra::CommandLine commandLine(count, values);
    const int argc = commandLine.Count();
    char** argv = commandLine.Values();
    Arguments args;
    CLI::App app("", "veldra-publish");
    DeclareOptions(app, args);
    try {
        RejectEmptyValues(argc, argv);
        app.parse(argc, argv);
        Check(args, app);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "veldra-publish: %s\n%s", error.what(), app.help().c_str());
        return 2;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "veldra-publish: %s\n%s", error.message.c_str(), app.help().c_str());
        return 2;
    }
    try {
        if (args.dump) return Dump(args);
        const bool terminal = VELDRA_ISATTY(VELDRA_FILENO(stderr)) != 0;
        if (args.watch) return WatchTables(args, terminal);
        Publish(args, terminal, args.changedOnly);
        return 0;
    } catch (const std::exception& error) {
        ReportFailure(error);
    }
    return 1;
}
