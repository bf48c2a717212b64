// The command-line publisher: options, exit codes, messages and the files it writes.
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "PublishFixture.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode;
    std::string out, err;
};

// Runs veldra-publish in a folder with the given arguments (already quoted for the shell), under the
// locale variables given.
Result RunPublisher(const fs::path& folder, const std::string& arguments,
                    const std::string& locale = "LC_ALL=en_US.UTF-8") {
    const fs::path out = folder / ".stdout", err = folder / ".stderr";
    const std::string command = "cd '" + folder.string() + "' && " + locale + " '" VELDRA_PUBLISH_EXE "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    Result result{WEXITSTATUS(status), ReadFileBytes(out), ReadFileBytes(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
}

// Runs veldra-publish with its stderr on a pseudo-terminal: what the terminal got.
std::string RunOnTerminal(const fs::path& folder, const std::string& arguments) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return "no pseudo-terminal";
    const std::string side = ptsname(terminal);
    const int held = open(side.c_str(), O_RDWR | O_NOCTTY); // so that its end stays readable
    const std::string command = "cd '" + folder.string() +
                                "' && LC_ALL=en_US.UTF-8 '" VELDRA_PUBLISH_EXE "' " + arguments + " 2>'" +
                                side + "' >/dev/null </dev/null";
    const int status = std::system(command.c_str());
    // With no writer left, the terminal gives what it holds, then fails; what it holds may still be
    // on its way, so a read waits for it (the wait only guards against a terminal that never ends).
    close(held);
    std::string text;
    char buffer[4096];
    for (pollfd ready{terminal, POLLIN, 0}; poll(&ready, 1, 10000) > 0;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, got);
    }
    close(terminal);
    return "exit " + std::to_string(WEXITSTATUS(status)) + "\n" + text;
}

class Publisher : public ::testing::Test {
protected:
    void SetUp() override {
        f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}});
        f.WriteRepairs({{.code = "A", .icode = "51", .open = "O"}, {.code = "B", .icode = "90"}});
        fs::rename(f.Folder() / "Customer.DBF", f.Folder() / "CUSTOMER.DBF"); // found ignoring letter case
    }
    PublishFixture f;
};

TEST_F(Publisher, WritesTheChosenPages) {
    struct Case {
        std::string options;
        std::vector<std::string> files;
    };
    const std::vector<std::string> stock = {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                            "REP_65_Stock.htm", "REP_90_Stock.htm"};
    std::vector<std::string> all = {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                    "REP_65_Stock.htm", "REP_90_Stock.htm", "ZA.htm",
                                    "ZAllRepairs.htm",  "ZB.htm",           "ZOpenRepairs.htm",
                                    "ZRepIndex.htm",    "cust.txt",         "cust01.txt"};
    const std::vector<Case> cases = {
        {"", {"ZRepIndex.htm", "cust.txt"}},
        {"--open-repairs", {"ZOpenRepairs.htm", "ZRepIndex.htm", "cust.txt", "cust01.txt"}},
        {"--all-repairs --sheets",
         {"ZA.htm", "ZAllRepairs.htm", "ZB.htm", "ZRepIndex.htm", "cust.txt", "cust01.txt"}},
        {"--stock",
         {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm", "REP_65_Stock.htm", "REP_90_Stock.htm",
          "ZRepIndex.htm", "cust.txt"}},
        {"--all", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        for (const std::string& name : f.OutputFiles()) fs::remove(f.Folder() / name);
        const Result result = RunPublisher(f.Folder(), c.options + " REPAIRS.DBF");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, ""); // silent when stderr is no terminal
        EXPECT_EQ(f.OutputFiles(), c.files);
    }
    EXPECT_EQ(f.File("cust.txt"), Lines({"A*Alpha X", "B*Beta Y"}));
}

TEST_F(Publisher, WritesIntoTheOutputFolder) {
    fs::create_directory(f.Folder() / "elsewhere");
    // A value follows its option as the next argument or after "="; -q may be bundled with itself.
    for (const std::string arguments : {"--customers ../CUSTOMER.DBF --out ../site ../REPAIRS.DBF",
                                        "-qq --customers=../CUSTOMER.DBF --out=../site -- ../REPAIRS.DBF"}) {
        SCOPED_TRACE(arguments);
        fs::remove_all(f.Folder() / "site");
        fs::create_directory(f.Folder() / "site");
        const Result result = RunPublisher(f.Folder() / "elsewhere", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(fs::exists(f.Folder() / "site" / "ZRepIndex.htm"));
        EXPECT_TRUE(fs::is_empty(f.Folder() / "elsewhere"));
    }
}

// On a terminal: one progress line that reaches its totals, then the summary; --quiet shows nothing.
TEST_F(Publisher, ProgressOnATerminal) {
    const std::string shown = RunOnTerminal(f.Folder(), "--all REPAIRS.DBF");
    // The terminal ends lines with CR LF.
    const std::regex line(
        "exit 0\r?\n(\r[^\r\n]*)*\r2 of 2 records, 12 of 12 files \\(100%\\), 0:0\\d\x1b\\[K\r\n"
        "veldra-publish: wrote 12 files for 2 customers to [^\r\n]*\r\n");
    EXPECT_TRUE(std::regex_match(shown, line)) << shown;
    EXPECT_EQ(RunOnTerminal(f.Folder(), "-q --all REPAIRS.DBF"), "exit 0\n");
}

// Without --customers: Customer.DBF of the current folder, else of the repair table's folder.
TEST_F(Publisher, FindsTheCustomerTable) {
    fs::create_directory(f.Folder() / "elsewhere");
    Result result = RunPublisher(f.Folder() / "elsewhere", "../REPAIRS.DBF");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(f.File("cust.txt"), Lines({"A*Alpha X", "B*Beta Y"}));

    DbfWriter other({{"CUST_CODE", 'C', 10}, {"CUST_NAME", 'C', 40}, {"COUNTRY", 'C', 20}});
    other.Add({"A", "Other", "Z"});
    other.Write(f.Folder() / "elsewhere" / "customer.dbf");
    result = RunPublisher(f.Folder() / "elsewhere", "../REPAIRS.DBF");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(f.File("cust.txt"), Lines({"A*Other Z"}));

    fs::remove(f.Folder() / "CUSTOMER.DBF");
    fs::remove(f.Folder() / "elsewhere" / "customer.dbf");
    result = RunPublisher(f.Folder() / "elsewhere", "../REPAIRS.DBF");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find((fs::canonical(f.Folder()) / "Customer.DBF").string()), std::string::npos)
        << result.err;
}

// Every failure says what went wrong and where, naming the file or folder as the user gave it; a usage
// error is told in one line and a pointer to --help.
TEST_F(Publisher, FailuresAndUsage) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string err;
    };
    const std::string here = fs::canonical(f.Folder()).string();
    const std::string tryHelp = "Try 'veldra-publish --help' for more information.\n";
    WriteFileBytes(f.Folder() / "ZRepIndex.htm", "old");
    fs::permissions(f.Folder() / "ZRepIndex.htm", fs::perms::owner_read);
    fs::create_directory(f.Folder() / "empty");
    fs::create_directory(f.Folder() / "FOLDER.DBF");
    WriteFileBytes(f.Folder() / "TEXT.DBF", "Customer codes, as we have them\r\n");
    const std::vector<Case> cases = {
        {"REPAIRS.DBF", 1,
         "veldra-publish: Cannot create file ZRepIndex.htm.\nFolder: " + here + " (Permission denied)\n"},
        {"--out missing REPAIRS.DBF", 1,
         "veldra-publish: Cannot create file cust.txt.\nFolder: missing (No such file or directory)\n"},
        {"--out REPAIRS.DBF REPAIRS.DBF", 1,
         "veldra-publish: Cannot create file cust.txt.\nFolder: REPAIRS.DBF (Not a directory)\n"},
        {"--customers NONE.DBF REPAIRS.DBF", 1,
         "veldra-publish: Table does not exist.\nTable: " + here + "/NONE.DBF.\n"},
        // The repair table is opened first: the missing file named is the one on the command line.
        {"--customers NONE.DBF MISSING.DBF", 1,
         "veldra-publish: Table does not exist.\nTable: " + here + "/MISSING.DBF.\n"},
        {"FOLDER.DBF", 1,
         "veldra-publish: Not a dBase table.\nIt is not a regular file but a folder.\nTable: " + here +
             "/FOLDER.DBF.\n"},
        {"TEXT.DBF", 1,
         "veldra-publish: Not a dBase table.\nThe header length of 25376 bytes is more than the file's 33 "
         "bytes.\nTable: " +
             here + "/TEXT.DBF.\n"},
        {"", 2, "veldra-publish: no repair table\n" + tryHelp},
        {"--bogus REPAIRS.DBF", 2,
         "veldra-publish: The following argument was not expected: --bogus\n" + tryHelp},
        {"A.DBF B.DBF", 2, "veldra-publish: more than one repair table\n" + tryHelp},
        {"--out", 2, "veldra-publish: --out: 1 required DIR missing\n" + tryHelp},
        {"--out= REPAIRS.DBF", 2, "veldra-publish: --out: empty value\n" + tryHelp},
        {"--dump CUSTOMER.DBF REPAIRS.DBF", 2, "veldra-publish: --dump takes no repair table\n" + tryHelp},
        {"--dump CUSTOMER.DBF --escape-html", 2, "veldra-publish: --dump publishes nothing\n" + tryHelp},
        {"--dump-bytes REPAIRS.DBF", 2, "veldra-publish: --dump-bytes: only with --dump\n" + tryHelp},
        {"--jobs many REPAIRS.DBF", 2, "veldra-publish: Could not convert: --jobs = many\n" + tryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result result = RunPublisher(f.Folder(), c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    // Messages whose wording is the parser's own: the first line and the pointer to --help.
    for (const std::string arguments : {"--stock=0 REPAIRS.DBF", "--jobs 0 REPAIRS.DBF"}) {
        SCOPED_TRACE(arguments);
        const Result result = RunPublisher(f.Folder(), arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with("veldra-publish: ")) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n" + tryHelp)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    }
    EXPECT_EQ(f.File("ZRepIndex.htm"), "old");
}

TEST_F(Publisher, HelpVersionAndDump) {
    Result result = RunPublisher(f.Folder(), "--help");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.starts_with("usage: veldra-publish [options] REPAIR_TABLE\n"));
    for (const char* line : {"\n  --customers FILE   customer table", "\n  --out DIR          output folder",
                             "\n  --dump TABLE ", "\n  --jobs N ", "\n  --sync ", "\n  -q, --quiet ",
                             "\n  --version ", "\nExit status: "})
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    result = RunPublisher(f.Folder(), "--version");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "veldra-publish " VELDRA_VERSION "\n");
    result = RunPublisher(f.Folder(), "--dump customer.dbf");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "CUST_CODE\tCUST_NAME\tCOUNTRY\nA\tAlpha\tX\nB\tBeta\tY\n");
    result = RunPublisher(f.Folder(), "--dump NONE.DBF");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("veldra-publish: ")) << result.err;
}

// The manual page tells of every option that --help lists.
TEST_F(Publisher, TheManualHasEveryOption) {
    const Result help = RunPublisher(f.Folder(), "--help");
    const std::string manual = ReadFileBytes(fs::path(VELDRA_SOURCE_DIR) / "man" / "veldra-publish.1");
    std::istringstream lines(help.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        std::istringstream names(line.substr(0, line.find("  ", 2)));
        for (std::string name; names >> name;) {
            if (name.back() == ',') name.pop_back();
            if (!name.starts_with("-")) continue; // the value's name
            ++options;
            std::string roff;
            for (const char c : name) roff += c == '-' ? "\\-" : std::string(1, c);
            EXPECT_NE(manual.find(roff), std::string::npos) << name;
        }
    }
    EXPECT_GT(options, 0);
}

// Messages name table texts: they reach the console in the character set the locale names, whether
// or not the C library has that locale.
TEST(PublisherConsole, MessagesInTheLocalesCharacterSet) {
    const struct {
        const char* locale;
        const char* code; // in the system code page of the locale
        const char* shown;
    } cases[] = {
        {"LC_ALL=de_DE.ISO-8859-1", "\xD8/1", "\xD8/1"},
        {"LC_ALL=de_DE.UTF-8", "\xD8/1", "\xC3\x98/1"},
        {"LC_ALL=de_DE", "\xD8/1", "\xC3\x98/1"},
        {"LC_ALL= LANG=de_DE.CP1252@euro", "\xD8/1", "\xD8/1"},
        {"LC_ALL=ja_JP.UTF-8", "\x83\x5C/1", "\xE3\x82\xBD/1"},
        {"LC_ALL=ja_JP.SJIS", "\x83\x5C/1", "\x83\x5C/1"},
        {"LC_ALL=ja_JP.eucJP", "\x83\x5C/1", "\xA5\xBD/1"},
        {"LC_ALL=ru_RU.KOI8-R", "\xC6/1", "\xF6/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        PublishFixture f;
        f.WriteCustomers({{c.code, "N", "X"}});
        f.WriteRepairs({{.code = c.code}});
        const Result result =
            RunPublisher(f.Folder(), "--sheets --customers Customer.DBF REPAIRS.DBF", c.locale);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, std::string("veldra-publish: Cannot create file Z") + c.shown +
                                  ".htm.\nFolder: " + fs::canonical(f.Folder()).string() +
                                  " (Invalid argument)\n");
    }
}

// A table in code page 932 published under a Japanese locale: the names stay whole.
TEST(PublisherConsole, JapaneseTableUnderAJapaneseLocale) {
    PublishFixture f;
    DbfWriter customers({{"CUST_CODE", 'C', 10}, {"CUST_NAME", 'C', 40}, {"COUNTRY", 'C', 20}},
                        DbfVersion::DBase3, 0x13); // the language driver of code page 932
    customers.Add({"A", "\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0\x83\x65\x83\x58\x83\x67", "\x93\xFA\x96\x7B"});
    customers.Write(f.Folder() / "Customer.DBF");
    f.WriteRepairs({{.code = "A"}});
    const Result result = RunPublisher(f.Folder(), "REPAIRS.DBF", "LC_ALL= LANG=ja_JP.UTF-8");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 株式会社テスト 日本, in code page 932
    EXPECT_EQ(f.File("cust.txt"),
              "A*\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0\x83\x65\x83\x58\x83\x67 \x93\xFA\x96\x7B\r\n");
    EXPECT_NE(f.File("ZRepIndex.htm").find("charset=shift_jis"), std::string::npos);
}

// A dump that cannot be written out fails as a save that falls short does.
TEST_F(Publisher, ADumpToAFullStreamFails) {
    const fs::path err = f.Folder() / ".stderr";
    const std::string command = "cd '" + f.Folder().string() +
                                "' && '" VELDRA_PUBLISH_EXE "' --dump customer.dbf >/dev/full 2>'" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(err),
              "veldra-publish: Stream write error.\nOutput: standard output (No space left on device)\n");
}

// Side by side or one page after the other, with or without sync: the same files.
TEST_F(Publisher, JobsAndSyncWriteTheSameFiles) {
    std::map<std::string, std::string> first;
    for (const char* options : {"--jobs 1", "", "--jobs 3 --sync", "--sync"}) {
        SCOPED_TRACE(options);
        const fs::path out = f.Folder() / ("out" + std::to_string(first.empty() ? 0 : 1));
        fs::remove_all(out);
        fs::create_directory(out);
        const Result result = RunPublisher(f.Folder(), std::string("--all -q ") + options + " --out '" +
                                                           out.string() + "' REPAIRS.DBF");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(out))
            files[entry.path().filename().string()] = ReadFileBytes(entry.path());
        EXPECT_EQ(files.size(), 12u);
        if (first.empty())
            first = files;
        else
            EXPECT_EQ(files, first);
    }
}

TEST_F(Publisher, DumpSaysWhatATableCutShortHolds) {
    std::string bytes = ReadFileBytes(f.Folder() / "CUSTOMER.DBF");
    bytes.resize(bytes.size() - 5); // the end marker and part of the last record
    WriteFileBytes(f.Folder() / "CUT.DBF", bytes);
    const Result result = RunPublisher(f.Folder(), "--dump CUT.DBF");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "CUST_CODE\tCUST_NAME\tCOUNTRY\nA\tAlpha\tX\n");
    EXPECT_EQ(result.err, "veldra-publish: " + (f.Folder() / "CUT.DBF").string() +
                              ": the header promises 2 records, the file holds 1; the records past the last "
                              "whole one are not read\n");
}

// Warnings reach scripts: on stderr one line each, whether or not it is a terminal and with --quiet; the
// run succeeds.
TEST_F(Publisher, WarningsAlwaysReachStderr) {
    std::string bytes = ReadFileBytes(f.Folder() / "CUSTOMER.DBF");
    bytes.resize(bytes.size() - 5); // the end marker and part of the last record
    WriteFileBytes(f.Folder() / "CUSTOMER.DBF", bytes);
    WriteFileBytes(f.Folder() / "CUSTOMER.CPG", " \r\n"); // names no code page
    const fs::path here = fs::canonical(f.Folder());
    const std::string warning = "veldra-publish: " + (here / "CUSTOMER.DBF").string() +
                                ": the header promises 2 records, the file holds 1; the records past the last "
                                "whole one are not read\nveldra-publish: " +
                                (here / "CUSTOMER.DBF").string() + ": the code page file " +
                                (here / "CUSTOMER.CPG").string() +
                                " names no code page (it is empty); the language driver is used\n";
    for (const char* options : {"", "-q --all"}) {
        SCOPED_TRACE(options);
        const Result result = RunPublisher(f.Folder(), std::string(options) + " REPAIRS.DBF");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, warning);
    }
    std::string shown = RunOnTerminal(f.Folder(), "-q REPAIRS.DBF");
    EXPECT_EQ(shown, "exit 0\n" + std::regex_replace(warning, std::regex("\n"), "\r\n")) << shown;
}

// The dump is in the character set the locale names, as the messages are; --dump-bytes keeps the bytes
// of the system code page, as the pages hold them.
TEST(PublisherConsole, DumpInTheLocalesCharacterSet) {
    PublishFixture f;
    f.WriteCustomers({{"M1", "M\xFCller", "\xD8sterreich"}}); // the fixture's tables are in code page 1252
    const struct {
        const char* locale;
        const char* options;
        const char* shown;
    } cases[] = {
        {"LC_ALL=de_DE.UTF-8", "", "M1\tM\xC3\xBCller\t\xC3\x98sterreich\n"},
        {"LC_ALL=de_DE.ISO-8859-1", "", "M1\tM\xFCller\t\xD8sterreich\n"},
        {"LC_ALL=de_DE.UTF-8", "--dump-bytes ", "M1\tM\xFCller\t\xD8sterreich\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.options);
        const Result result =
            RunPublisher(f.Folder(), std::string(c.options) + "--dump Customer.DBF", c.locale);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, std::string("CUST_CODE\tCUST_NAME\tCOUNTRY\n") + c.shown);
    }
}

// ---- A live site: --changed-only, the record of what was published, stale files, --watch

// Every file of a folder as it stands: which file it is, when it was written, its bytes.
struct FileState {
    ino_t inode = 0;
    std::int64_t written = 0; // nanoseconds
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> StateOf(const fs::path& folder) {
    std::map<std::string, FileState> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        struct stat status {};
        EXPECT_EQ(stat(entry.path().c_str(), &status), 0);
        state[entry.path().filename().string()] = {
            status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
            ReadFileBytes(entry.path())};
    }
    return state;
}

// The names whose entries differ in what `differs` compares (an entry that is in one state only differs).
template <typename Differs>
std::set<std::string> Differing(const std::map<std::string, FileState>& before,
                                const std::map<std::string, FileState>& after, Differs differs) {
    std::set<std::string> names;
    for (const auto& [name, state] : after)
        if (!before.contains(name) || differs(before.at(name), state)) names.insert(name);
    for (const auto& [name, state] : before)
        if (!after.contains(name)) names.insert(name);
    return names;
}

std::set<std::string> Touched(const std::map<std::string, FileState>& before,
                              const std::map<std::string, FileState>& after) {
    return Differing(before, after, [](const FileState& a, const FileState& b) {
        return a.inode != b.inode || a.written != b.written;
    });
}

std::set<std::string> BytesChanged(const std::map<std::string, FileState>& before,
                                   const std::map<std::string, FileState>& after) {
    return Differing(before, after,
                     [](const FileState& a, const FileState& b) { return a.bytes != b.bytes; });
}

// The files of a folder with their bytes, the tables and the record left out.
std::map<std::string, std::string> PagesOf(const fs::path& folder) {
    std::map<std::string, std::string> pages;
    for (const auto& [name, state] : StateOf(folder))
        if (!name.ends_with(".DBF") && name != ".veldra-published") pages[name] = state.bytes;
    return pages;
}

class LiveSite : public ::testing::Test {
protected:
    void SetUp() override {
        f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}, {"C", "Gamma", "Z"}});
        f.WriteRepairs(rows);
    }
    // The pages a plain run writes from the same tables, in a folder of their own.
    std::map<std::string, std::string> PlainRun() {
        const fs::path out = f.Folder() / "plain";
        fs::remove_all(out);
        fs::create_directory(out);
        const Result result = RunPublisher(f.Folder(), "--all -q --out plain REPAIRS.DBF");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return PagesOf(out);
    }
    Result Run(const std::string& options) {
        const Result result = RunPublisher(f.Folder(), "--all " + options + " REPAIRS.DBF");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }

    PublishFixture f;
    std::vector<RepairRow> rows = {
        {.code = "A", .mob = "1", .icode = "51", .open = "O"},
        {.code = "B", .mob = "2", .icode = "90"},
        {.code = "C", .mob = "3", .icode = "55", .returned = "R"},
        {.code = "A", .mob = "4", .icode = "61"},
        {.code = "B", .mob = "5", .icode = "51", .open = "O", .serial = "77", .price = "12.5"}};
};

// Nothing changed: the second run leaves every file as it was, the record too, whether pages are
// composed side by side or one after the other; the pages are those of a plain run.
TEST_F(LiveSite, NothingChangedTouchesNoFile) {
    Run("--changed-only");
    EXPECT_TRUE(f.Exists(".veldra-published"));
    const auto first = StateOf(f.Folder());
    for (const char* options :
         {"--changed-only", "--changed-only --jobs 1", "--changed-only --remove-stale"}) {
        SCOPED_TRACE(options);
        Run(options);
        EXPECT_EQ(Touched(first, StateOf(f.Folder())), std::set<std::string>{});
    }
    fs::remove_all(f.Folder() / "plain");
    EXPECT_EQ(PagesOf(f.Folder()), PlainRun());
}

// One record changed: exactly the files whose bytes changed are written again, and they are what a plain
// run writes; the sheets of the other customers stay as they were.
TEST_F(LiveSite, OneRecordChangedRewritesWhatChanged) {
    for (const char* options : {"--changed-only", "--changed-only --jobs 1"}) {
        SCOPED_TRACE(options);
        Run(options);
        const auto before = StateOf(f.Folder());
        rows[4].unit = rows[4].unit == "U" ? "V" : "U"; // B's repair 5: its sheet, the open list, stock 51
        f.WriteRepairs(rows);
        Run(options);
        const auto after = StateOf(f.Folder());
        const std::set<std::string> changed = BytesChanged(before, after);
        std::set<std::string> touched = Touched(before, after);
        EXPECT_EQ(touched, changed);
        for (const char* name : {"ZB.htm", "ZOpenRepairs.htm", "REP_51_Stock.htm", "REPAIRS.DBF"})
            EXPECT_TRUE(changed.contains(name)) << name;
        for (const char* name : {"ZA.htm", "ZC.htm", "REP_90_Stock.htm", "cust.txt", "Customer.DBF"})
            EXPECT_FALSE(touched.contains(name)) << name;
        const auto pages = PagesOf(f.Folder());
        fs::remove_all(f.Folder() / "plain");
        EXPECT_EQ(pages, PlainRun());
    }
}

// The lines of the record that tell where the parts of a page lie in it.
std::vector<std::string> PartLinesOf(const std::string& record, const std::string& page) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("P ") && line.ends_with(" " + page)) lines.push_back(line);
    return lines;
}

// The lists of every record are made in parts, and a part whose records are as they were is taken from
// the page as the last run wrote it: whatever changed, and wherever, the pages are those of a plain run,
// and the record tells where the parts lie as a run into an empty folder does.
TEST_F(LiveSite, ListsInPartsAreThoseOfAPlainRun) {
    rows.clear();
    for (int k = 0; k < 9000; ++k) // three parts
        rows.push_back({.code = std::string(1, "ABC"[k % 3]),
                        .mob = std::to_string(k),
                        .ref = "r" + std::to_string(k),
                        .open = k % 7 == 0 ? "O" : "",
                        .returned = k % 5 == 0 ? "R" : ""});
    f.WriteRepairs(rows);
    Run("--changed-only");
    const struct {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"a reference in the second part", [&] { rows[5000].ref = "changed"; }},
        {"a unit returned in the first part: the parts after it lie elsewhere",
         [&] { rows[1].returned = "R"; }},
        {"the page edited by hand in its first part, a record of the last changed",
         [&] {
             std::string page = f.File("ZAllRepairs.htm");
             page[page.size() / 10] ^= 1;
             WriteFileBytes(f.Folder() / "ZAllRepairs.htm", page);
             rows[8500].unit = "W";
         }},
        {"a customer renamed",
         [&] {
             f.WriteCustomers({{"A", "Aleph", "X"}, {"B", "Beta", "Y"}, {"C", "Gamma", "Z"}});
         }},
        {"records added", [&] { rows.insert(rows.end(), 300, {.code = "B", .ref = "new", .open = "O"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        f.WriteRepairs(rows);
        const auto before = StateOf(f.Folder());
        Run("--changed-only");
        const auto after = StateOf(f.Folder());
        EXPECT_EQ(Touched(before, after), BytesChanged(before, after));
        const std::string record = f.File(".veldra-published");
        EXPECT_EQ(PartLinesOf(record, "ZAllRepairs.htm").size(), (rows.size() + 4095) / 4096);

        fs::remove_all(f.Folder() / "plain");
        const auto plain = PlainRun();
        for (const char* list : {"ZAllRepairs.htm", "ZOpenRepairs.htm"})
            EXPECT_TRUE(f.File(list) == plain.at(list)) << list;
        EXPECT_TRUE(PagesOf(f.Folder()) == plain);

        const Result fresh = RunPublisher(f.Folder(), "--all -q --changed-only --out plain REPAIRS.DBF");
        ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
        const std::string freshRecord = f.File("plain/.veldra-published");
        for (const char* list : {"ZAllRepairs.htm", "ZOpenRepairs.htm"})
            EXPECT_EQ(PartLinesOf(record, list), PartLinesOf(freshRecord, list)) << list;
    }
}

// Stale files: the summary counts them, --remove-stale removes them and drops them from the record. A file
// the record does not name stays, whatever its name, and so does a stale file someone changed since; a
// run that fails has not decided what is stale.
TEST_F(LiveSite, StaleFilesAndOthers) {
    Run("--changed-only");
    WriteFileBytes(f.Folder() / "ZD.htm", f.File("ZC.htm")); // a page of the user's, of the same shape
    WriteFileBytes(f.Folder() / "ZZIndex.htm", "site index");
    f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}}); // C has left the list
    std::string shown = RunOnTerminal(f.Folder(), "--all --changed-only REPAIRS.DBF");
    EXPECT_NE(shown.find(" 0 removed, 1 stale, for 2 customers in "), std::string::npos) << shown;

    // A run that fails removes nothing.
    fs::permissions(f.Folder() / "ZB.htm", fs::perms::owner_read);
    rows[1].unit = "W"; // ZB.htm changes, so the run must write it
    f.WriteRepairs(rows);
    Result result = RunPublisher(f.Folder(), "--all --changed-only --remove-stale REPAIRS.DBF");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "veldra-publish: Cannot create file ZB.htm.\nFolder: " +
                              fs::canonical(f.Folder()).string() + " (Permission denied)\n");
    EXPECT_TRUE(f.Exists("ZC.htm"));
    fs::permissions(f.Folder() / "ZB.htm", fs::perms::owner_read | fs::perms::owner_write);

    shown = RunOnTerminal(f.Folder(), "--all --changed-only --remove-stale REPAIRS.DBF");
    EXPECT_NE(shown.find(" 1 removed, 0 stale, for 2 customers in "), std::string::npos) << shown;
    EXPECT_FALSE(f.Exists("ZC.htm"));
    for (const char* name : {"ZD.htm", "ZZIndex.htm"}) EXPECT_TRUE(f.Exists(name)) << name;
    EXPECT_NE(f.File("ZD.htm").find("Repairs of Gamma"), std::string::npos);
    EXPECT_EQ(f.File(".veldra-published").find(" ZC.htm\n"), std::string::npos);

    // A stale sheet changed by someone since it was written is theirs now: it stays.
    f.WriteCustomers({{"A", "Alpha", "X"}});
    Run("--changed-only");
    WriteFileBytes(f.Folder() / "ZB.htm", "edited by hand");
    shown = RunOnTerminal(f.Folder(), "--all --changed-only --remove-stale REPAIRS.DBF");
    EXPECT_NE(shown.find(" 0 removed, 0 stale, for 1 customers in "), std::string::npos) << shown;
    EXPECT_EQ(f.File("ZB.htm"), "edited by hand");
}

// The summary counts files, not saves (cust01.txt is saved by both repair lists), and --remove-stale
// without a record of earlier runs says why it removed nothing.
TEST_F(LiveSite, SummaryOfAFirstRun) {
    const std::string unrecorded =
        "; no record of earlier runs here: stale files are counted from this run on";
    const std::string folder = fs::canonical(f.Folder()).string();
    std::string shown = RunOnTerminal(f.Folder(), "--all --remove-stale REPAIRS.DBF");
    EXPECT_NE(shown.find(" 13 files changed, 0 unchanged, 0 removed, 0 stale, for 3 customers in " + folder +
                         unrecorded + "\r\n"),
              std::string::npos)
        << shown;
    shown = RunOnTerminal(f.Folder(), "--all --remove-stale REPAIRS.DBF");
    EXPECT_NE(shown.find(" 13 files changed, 0 unchanged, 0 removed, 0 stale, for 3 customers in " + folder +
                         "\r\n"),
              std::string::npos)
        << shown;
}

// A record that is damaged, of another version or missing is rebuilt: each file's bytes decide, so the
// files that hold their pages keep their inode and time, and one someone changed is written again.
TEST_F(LiveSite, DamagedRecordIsRebuilt) {
    Run("--changed-only");
    const std::string record = f.File(".veldra-published");
    const std::string versionLine = record.substr(0, record.find('\n') + 1);
    const std::string page = f.File("ZA.htm");
    const struct {
        const char* damage;
        std::string text; // empty: no record
    } cases[] = {
        {"cut short", record.substr(0, record.size() / 2)},
        {"a byte changed",
         [&] {
             std::string text = record;
             text[text.find("ZB.htm") + 1] = 'Q';
             return text;
         }()},
        {"another version", "veldra-published 999\n" + record.substr(versionLine.size())},
        {"not there", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        fs::remove(f.Folder() / ".veldra-published");
        if (!c.text.empty()) WriteFileBytes(f.Folder() / ".veldra-published", c.text);
        WriteFileBytes(f.Folder() / "ZA.htm", std::string(page.size(), 'x')); // the same size, other bytes
        const auto before = StateOf(f.Folder());
        Run("--changed-only");
        const auto after = StateOf(f.Folder());
        EXPECT_EQ(Touched(before, after), (std::set<std::string>{".veldra-published", "ZA.htm"}));
        EXPECT_EQ(f.File("ZA.htm"), page);
        EXPECT_TRUE(f.File(".veldra-published").starts_with(versionLine));
        Run("--changed-only"); // the rebuilt record is trusted again
        EXPECT_EQ(Touched(after, StateOf(f.Folder())), std::set<std::string>{});
    }
}

// --watch publishes, publishes again once a table has been rewritten (a failed run in between is told
// and the watch goes on), and ends on SIGTERM with status 0 and no temporary file left. The waits are
// bounded, only so that a broken watch fails the test instead of hanging it.
TEST_F(LiveSite, WatchFollowsTheTables) {
    const fs::path err = f.Folder() / "watch.err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 2);
        if (chdir(f.Folder().c_str()) != 0) _exit(127);
        setenv("VELDRA_WATCH_POLL_MS", "50", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
        execl(VELDRA_PUBLISH_EXE, VELDRA_PUBLISH_EXE, "--all", "--watch", "REPAIRS.DBF", nullptr);
        _exit(127);
    }
    const auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const auto holds = [&](const char* name, const std::string& text) {
        return [&, name, text] {
            try {
                return f.File(name).find(text) != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        };
    };
    EXPECT_TRUE(waitFor(holds("cust.txt", "C*Gamma Z")));

    WriteFileBytes(f.Folder() / "Customer.DBF", "not a table");
    EXPECT_TRUE(waitFor(holds("watch.err", "veldra-publish: ")));
    f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}, {"C", "Delta", "Z"}});
    EXPECT_TRUE(waitFor(holds("cust.txt", "C*Delta Z")));
    EXPECT_TRUE(waitFor(holds("ZC.htm", "Repairs of Delta")));

    kill(child, SIGTERM);
    int status = 0;
    EXPECT_TRUE(waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& entry : fs::directory_iterator(f.Folder()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

} // namespace
} // namespace veldra::testing
#endif
