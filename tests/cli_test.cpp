// The command-line publisher: options, exit codes, messages and the files it writes.
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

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
        "exit 0\r?\n(\r[^\r\n]*)*\r2 of 2 records, 13 of 13 files \\(100%\\), 0:0\\d\x1b\\[K\r\n"
        "veldra-publish: wrote 13 files for 2 customers to [^\r\n]*\r\n");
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

TEST_F(Publisher, FailuresAndUsage) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string errStart;
    };
    WriteFileBytes(f.Folder() / "ZRepIndex.htm", "old");
    fs::permissions(f.Folder() / "ZRepIndex.htm", fs::perms::owner_read);
    const std::vector<Case> cases = {
        {"REPAIRS.DBF", 1, "veldra-publish: Cannot create file ZRepIndex.htm.\n"},
        {"--customers NONE.DBF REPAIRS.DBF", 1, "veldra-publish: "},
        {"MISSING.DBF", 1, "veldra-publish: "},
        {"", 2, "veldra-publish: no repair table\nusage: "},
        {"--bogus REPAIRS.DBF", 2,
         "veldra-publish: The following argument was not expected: --bogus\nusage: "},
        {"A.DBF B.DBF", 2, "veldra-publish: more than one repair table\n"},
        {"--out", 2, "veldra-publish: --out: 1 required DIR missing\nusage: "},
        {"--out= REPAIRS.DBF", 2, "veldra-publish: --out: empty value\n"},
        {"--stock=0 REPAIRS.DBF", 2, "veldra-publish: "},
        {"--dump CUSTOMER.DBF REPAIRS.DBF", 2, "veldra-publish: --dump takes no repair table\n"},
        {"--jobs 0 REPAIRS.DBF", 2, "veldra-publish: --jobs: "},
        {"--jobs many REPAIRS.DBF", 2, "veldra-publish: Could not convert: --jobs = many\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result result = RunPublisher(f.Folder(), c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.starts_with(c.errStart)) << result.err;
        EXPECT_EQ(result.out, "");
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
        EXPECT_EQ(result.err, std::string("veldra-publish: Cannot create file Z") + c.shown + ".htm.\n");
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
    EXPECT_EQ(ReadFileBytes(err), "veldra-publish: Stream write error.\n");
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

} // namespace
} // namespace veldra::testing
#endif
