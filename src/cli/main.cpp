// veldra-publish: publishes the repair and customer tables as the web site, unattended.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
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
#include "platform/TextFile.h"
#include "publish/pages/PageFamilies.h"
#include "publish/run/CustomerTable.h"
#include "publish/run/Publication.h"
#include "publish/run/PublishedRecord.h"
#include "publish/run/Runs.h"
#ifdef VELDRA_UPLOAD
#include "upload/Upload.h"
#endif

namespace {

struct Arguments {
    std::vector<std::string> repairTables; // exactly one, unless dumping
    std::string customerTable; // empty: Customer.DBF of the current folder, else of the repair table's
    std::string outputFolder;
    std::string dumpTable;
    bool dump = false;
    bool dumpBytes = false; // the dump in the system code page's bytes, not in the locale's character set
    veldra::Step1Options step1;
    bool sheets = false;
    bool all = false;
    bool quiet = false;
    unsigned jobs = 0; // 0: the run's own choice, as when not given
    bool jobsGiven = false;
    bool sync = false;
    bool changedOnly = false;
    bool removeStale = false;
    bool watch = false;
    bool escapeHtml = false;
    bool uploadOnly = false; // --upload and --out without a repair table: the folder as it is
    // Sending the output folder to the web host after each run.
    struct Upload {
        std::string url;
        bool all = false;
        bool allowPlain = false;
        bool trace = false;
        std::string netrcFile, caCertificate, knownHosts, hostKeySha256, sshKey, s3Region;
    } upload;
    // The record of what was published is kept by the runs that use it.
    bool KeepsRecord() const { return changedOnly || removeStale || watch || !upload.url.empty(); }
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
               "       veldra-publish [--dump-bytes] --dump TABLE\n"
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
    app.add_flag("--escape-html", args.escapeHtml,
                 "<, >, & and \" in field texts and titles as HTML entities,\n"
                 "links to the sheets as URLs (for a site on the public web)");
    app.add_option("--dump", args.dumpTable, "print what the program reads from TABLE, one record a line")
        ->type_name("TABLE")
        ->each([&args](const std::string&) { args.dump = true; });
    app.add_flag("--dump-bytes", args.dumpBytes,
                 "with --dump: the system code page's bytes, as the pages\n"
                 "hold them, not the locale's character set");
    app.add_option("--jobs", args.jobs,
                   "pages composed side by side, at most 8 (default: one per\n"
                   "1,000 records, up to the cores this process may use;\n"
                   "1: one page after the other, no worker threads)")
        ->type_name("N")
        ->each([&args](const std::string&) { args.jobsGiven = true; });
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
    app.add_option("--upload", args.upload.url,
                   "after the run (and each run of --watch), send what changed\n"
                   "to the web host: sftp://user@host/path/, ftp://user@host/path/\n"
                   "(with TLS), ftps://..., https://user@host/path/ (WebDAV) or\n"
                   "s3://host/bucket/prefix/; no password in the URL")
        ->type_name("URL");
    app.add_flag("--upload-all", args.upload.all, "send every file again, changed or not");
    app.add_option("--netrc-file", args.upload.netrcFile,
                   "the host's login and password (default: netrc in veldra's\n"
                   "configuration folder; else VELDRA_UPLOAD_PASSWORD)")
        ->type_name("FILE");
    app.add_option("--cacert", args.upload.caCertificate, "trust the host's own TLS certificate (PEM)")
        ->type_name("FILE");
    app.add_option("--ssh-key", args.upload.sshKey, "SFTP: the private key (default: the agent, ~/.ssh)")
        ->type_name("FILE");
    app.add_option("--known-hosts", args.upload.knownHosts, "SFTP: the known host keys (default: ~/.ssh/known_hosts)")
        ->type_name("FILE");
    app.add_option("--host-key-sha256", args.upload.hostKeySha256,
                   "SFTP: the host key's fingerprint, instead of known_hosts")
        ->type_name("SHA256:...");
    app.add_option("--s3-region", args.upload.s3Region, "S3: the bucket's region")->type_name("REGION");
    app.add_flag("--allow-plain", args.upload.allowPlain, "allow ftp:// without TLS and http://");
    app.add_flag("--upload-trace", args.upload.trace, "the upload's protocol trace on stderr, secrets hidden");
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

// The upload's options go with --upload, whose URL is read here.
void CheckUpload(const Arguments& args) {
    if (args.upload.url.empty()) {
        // Told by the values the options set (an empty value is refused before): CLI11's look-up by name
        // ends the program when it has no memory left.
        const Arguments::Upload& u = args.upload;
        const std::pair<const char*, bool> given[] = {
            {"--upload-all", u.all}, {"--netrc-file", !u.netrcFile.empty()}, {"--cacert", !u.caCertificate.empty()},
            {"--ssh-key", !u.sshKey.empty()}, {"--known-hosts", !u.knownHosts.empty()},
            {"--host-key-sha256", !u.hostKeySha256.empty()}, {"--s3-region", !u.s3Region.empty()},
            {"--allow-plain", u.allowPlain}, {"--upload-trace", u.trace}};
        for (const auto& [option, set] : given)
            if (set) throw UsageError{std::string(option) + " goes with --upload"};
        return;
    }
#ifdef VELDRA_UPLOAD
    try {
        veldra::upload::ParseDestination(args.upload.url, args.upload.allowPlain, args.upload.s3Region);
    } catch (const veldra::Failure& failure) {
        throw UsageError{failure.what()};
    }
#else
    throw UsageError{"--upload: this build of veldra-publish sends no uploads"};
#endif
}

// What the options mean together; a contradiction is a usage error.
void Check(Arguments& args) {
    // Told by the value, not by CLI11's look-up by name, which ends the program without memory.
    if (args.jobsGiven && args.jobs == 0) throw UsageError{"--jobs: 0 is not a number of jobs"};
    if (args.all) args.step1 = {true, true, true}, args.sheets = true;
    if (args.dumpBytes && !args.dump) throw UsageError{"--dump-bytes: only with --dump"};
    if (args.dump) {
        if (!args.repairTables.empty()) throw UsageError{"--dump takes no repair table"};
        if (args.KeepsRecord() || args.escapeHtml) throw UsageError{"--dump publishes nothing"};
        return;
    }
    if (args.repairTables.empty() && !args.upload.url.empty() && !args.watch) {
        if (args.outputFolder.empty()) throw UsageError{"--upload without a repair table needs --out"};
        args.uploadOnly = true;
    } else if (args.repairTables.size() != 1) {
        throw UsageError{args.repairTables.empty() ? "no repair table" : "more than one repair table"};
    }
    CheckUpload(args);
}

// Messages are in the system code page; the console speaks the character set of the locale.
std::string ForConsole(std::string_view text) {
    return veldra::Utf8ToCharset(veldra::ToUtf8(text, veldra::Regional().codePage), veldra::ConsoleCharset());
}

// The warnings about a table's reading, one line each on stderr; the run still succeeds.
void Warn(const veldra::Table& table) {
    const std::string notes = veldra::UnreadRecordsNote(table);
    for (std::size_t start = 0; start < notes.size();) {
        const std::size_t end = std::min(notes.find('\n', start), notes.size());
        std::fprintf(stderr, "veldra-publish: %s\n", ForConsole(notes.substr(start, end - start)).c_str());
        start = end + 1;
    }
}

int Dump(const Arguments& args) {
    veldra::Table table("Table1");
    table.SetTableName(args.dumpTable);
    table.Open();
    // As the messages are: in the character set of the locale, unless the bytes are asked for.
    veldra::DumpTable(table, std::cout, args.dumpBytes ? std::string() : veldra::ConsoleCharset());
    std::cout.flush();
    if (!std::cout) {
        const std::string reason = veldra::ReasonText(veldra::LastError());
        throw veldra::Failure(veldra::MessageWithEntries(
            "Stream write error", {"Output: standard output" + (reason.empty() ? "" : " (" + reason + ")")}));
    }
    Warn(table);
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

    // The output folder's record is read while the tables are: neither needs the other. Should no
    // thread be free for it, it is read when it is needed.
    std::future<veldra::RecordFile> record;
    if (args.KeepsRecord())
        record = std::async(std::launch::async | std::launch::deferred,
                            [folder = paths.output] { return veldra::RecordFile::Read(folder); });

    // The repair table first: a missing file that the message names is the one on the command line.
    veldra::Table repairs("Table1");
    veldra::Table customers("Table2");
    repairs.SetTableName(veldra::NameOfPath(paths.repairs));
    repairs.SetColumnsRead(veldra::kRepairColumnsRead);
    repairs.Open();
    customers.SetTableName(veldra::NameOfPath(paths.customers));
    customers.Open();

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
    std::unique_ptr<veldra::PublishedRun> published;
    if (args.KeepsRecord()) {
        published = std::make_unique<veldra::PublishedRun>(publication.output, changedOnly, args.removeStale,
                                                           record.get());
        publication.published = published.get();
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
            // Without a record nothing is known to be stale yet: --remove-stale says why it removed nothing.
            const char* unrecorded = args.removeStale && !published->HadRecord()
                                         ? "; no record of earlier runs here: stale files are counted from "
                                           "this run on"
                                         : "";
            std::fprintf(
                stderr,
                "veldra-publish: %s %zu files changed, %zu unchanged, %zu removed, %zu stale, for %zu "
                "customers in %s%s\n",
                TimeOfDay().c_str(), counts.changed, counts.unchanged, counts.removed, counts.stale,
                customerList.Count(), folder.c_str(), unrecorded);
        } else {
            std::fprintf(stderr, "veldra-publish: wrote %zu files for %zu customers to %s\n",
                         progress->Files(), customerList.Count(), folder.c_str());
        }
    }
    // Warnings reach scripts and logs too: on stderr whatever it is, with --quiet as well.
    for (const veldra::Table* table : {&repairs, &customers}) Warn(*table);
    // The one run of the process keeps the record's memory to the end, which the system takes back at
    // once: freeing its tens of thousands of entries one by one takes about as long as reading them.
    if (!args.watch) {
        static std::unique_ptr<veldra::PublishedRun>* const endsWithTheProcess =
            new std::unique_ptr<veldra::PublishedRun>();
        *endsWithTheProcess = std::move(published);
    }
}

#ifdef VELDRA_UPLOAD
// Sends what the run changed to the web host; on a terminal, the progress line, then the summary.
void Upload(const Arguments& args, bool terminal) {
    namespace upload = veldra::upload;
    upload::UploadOptions options;
    options.destination = upload::ParseDestination(args.upload.url, args.upload.allowPlain, args.upload.s3Region);
    const auto pathOf = [](const std::string& name) {
        return name.empty() ? std::optional<std::filesystem::path>() : veldra::PathOfName(name);
    };
    options.passwordFile = pathOf(args.upload.netrcFile);
    options.trust = {pathOf(args.upload.caCertificate), pathOf(args.upload.knownHosts), args.upload.hostKeySha256,
                     pathOf(args.upload.sshKey)};
    options.all = args.upload.all;
    if (args.upload.trace) {
        options.trace = [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        };
    }
    const bool showProgress = terminal && !args.quiet && !args.upload.trace;
    std::chrono::steady_clock::time_point shown{};
    bool lineShown = false;
    if (showProgress) {
        options.progress = [&](const upload::UploadProgress& progress) {
            const auto now = std::chrono::steady_clock::now();
            if (lineShown && now - shown < std::chrono::milliseconds(100) && progress.files < progress.fileTotal)
                return;
            shown = now, lineShown = true;
            std::fprintf(stderr, "\r%s\x1b[K", upload::UploadLine(progress).c_str());
            std::fflush(stderr);
        };
    }
    const auto eraseLine = [&] {
        if (lineShown) std::fputs("\r\x1b[K", stderr);
    };
    upload::UploadCounts counts;
    try {
        counts = upload::Upload(args.uploadOnly ? veldra::PathOfName(args.outputFolder) : PathsOf(args).output,
                                options);
    } catch (...) {
        eraseLine();
        throw;
    }
    eraseLine();
    if (terminal && !args.quiet)
        std::fprintf(stderr, "veldra-publish: %s %s\n", TimeOfDay().c_str(),
                     ForConsole(upload::UploadSummary(counts, options.destination)).c_str());
}
#endif

// Publishes, then sends the output folder to the host when --upload asks for it.
void PublishAndUpload(const Arguments& args, bool terminal, bool changedOnly) {
    Publish(args, terminal, changedOnly);
#ifdef VELDRA_UPLOAD
    if (!args.upload.url.empty()) Upload(args, terminal);
#endif
}

// Told whatever else fails: when even the console's form of the message cannot be made (no memory
// left), the message goes out as it stands.
void ReportFailure(const std::exception& error) noexcept {
    const char* message = veldra::MessageOf(error);
    try {
        std::fprintf(stderr, "veldra-publish: %s\n", ForConsole(veldra::DisplayMessage(message)).c_str());
    } catch (...) {
        std::fprintf(stderr, "veldra-publish: %s.\n", message);
    }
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
            PublishAndUpload(args, terminal, again || args.changedOnly);
        } catch (const std::exception& error) {
            ReportFailure(error);
        }
    });
    return 0;
}

// A usage error in the GNU form: the error, then where to read more.
int UsageFailure(const std::string& error) {
    std::fprintf(stderr, "veldra-publish: %s\nTry 'veldra-publish --help' for more information.\n",
                 error.c_str());
    return 2;
}

int Main(int count, char** values) {
    veldra::KeepFreedMemoryForReuse();
    veldra::AllowPreparedFilesOpen();
    veldra::CommandLine commandLine(count, values);
    const int argc = commandLine.Count();
    char** argv = commandLine.Values();
    Arguments args;
    CLI::App app("", "veldra-publish");
    DeclareOptions(app, args);
    try {
        RejectEmptyValues(argc, argv);
        app.parse(argc, argv);
        Check(args);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageFailure(error.what());
    } catch (const UsageError& error) {
        return UsageFailure(error.message);
    }
    try {
        if (args.escapeHtml) veldra::SetPageTexts(veldra::RowTexts::ForHtml);
        if (args.dump) return Dump(args);
        const bool terminal = VELDRA_ISATTY(VELDRA_FILENO(stderr)) != 0;
        if (args.watch) return WatchTables(args, terminal);
#ifdef VELDRA_UPLOAD
        if (args.uploadOnly) return Upload(args, terminal), 0;
#endif
        PublishAndUpload(args, terminal, args.changedOnly);
        return 0;
    } catch (const std::exception& error) {
        ReportFailure(error);
    }
    return 1;
}

} // namespace

// Whatever fails outside a run too, setting up the options included (out of memory), is a failure told
// with exit status 1.
int main(int count, char** values) {
    veldra::ReportUnhandledFaults("veldra-publish");
    try {
        return Main(count, values);
    } catch (const std::exception& error) {
        ReportFailure(error);
    } catch (...) {
        std::fputs("veldra-publish: Unknown failure.\n", stderr);
    }
    return 1;
}
