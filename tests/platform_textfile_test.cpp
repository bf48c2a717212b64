// Saving files atomically, the text file form, and file times in local time.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "platform/Failure.h"
#include "platform/FileTime.h"
#include "platform/TextFile.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(JoinLines, EveryLineEndsInCrLf) {
    EXPECT_EQ(JoinLines({}), "");
    EXPECT_EQ(JoinLines({""}), "\r\n");
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinLines({"x\r\ny"}), "x\r\ny\r\n"); // bytes inside a line are kept
}

TEST(SaveFileAtomically, WritesExactlyTheBytes) {
    TempDir dir;
    const fs::path file = dir.Path() / "ZRepIndex.htm";
    const std::string bytes = std::string("<HTML>\r\n\x00\xFF\x1A text\r\n", 19);
    SaveFileAtomically(file, bytes, "ZRepIndex.htm");
    EXPECT_EQ(ReadFileBytes(file), bytes);
    SaveFileAtomically(file, "", "ZRepIndex.htm");
    EXPECT_EQ(ReadFileBytes(file), "");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"ZRepIndex.htm"}); // no temporary file left
}

TEST(SaveFileAtomically, ABareNameLandsInTheCurrentFolder) {
    TempDir dir;
    ScopedCurrentDir current(dir.Path());
    SaveFileAtomically("cust.txt", "a\r\n", "cust.txt");
    EXPECT_EQ(ReadFileBytes(dir.Path() / "cust.txt"), "a\r\n");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"cust.txt"});
}

TEST(SaveFileAtomically, MissingFolderFails) {
    TempDir dir;
    EXPECT_EQ(FailureOf([&] { SaveFileAtomically(dir.Path() / "missing" / "x", "data", "x"); }),
              SaveFailure("Cannot create file x", dir.Path() / "missing", "No such file or directory"));
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(SaveFileAtomically, AFolderInTheWayFails) {
    TempDir dir;
    fs::create_directory(dir.Path() / "ZAllRepairs.htm");
    EXPECT_EQ(
        FailureOf([&] { SaveFileAtomically(dir.Path() / "ZAllRepairs.htm", "data", "ZAllRepairs.htm"); }),
        SaveFailure("Cannot create file ZAllRepairs.htm", dir.Path(), "Is a directory"));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"ZAllRepairs.htm"});
}

#ifndef _WIN32

mode_t PermissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(SaveFileAtomically, AReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const fs::path file = dir.Path() / "REP_51_Stock.htm";
    WriteFileBytes(file, "old content");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    SaveFileAtomically(file, "new", "REP_51_Stock.htm");
    EXPECT_EQ(ReadFileBytes(file), "new");
    EXPECT_EQ(PermissionsOf(file), 0640u);
}

TEST(SaveFileAtomically, ANewFileGetsTheUsualPermissions) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const fs::path file = dir.Path() / "new.htm";
    SaveFileAtomically(file, "x", "new.htm");
    EXPECT_EQ(PermissionsOf(file), 0666u & ~mask);
}

TEST(SaveFileAtomically, AReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    const fs::path file = dir.Path() / "cust.txt";
    WriteFileBytes(file, "earlier");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(FailureOf([&] { SaveFileAtomically(file, "later", "cust.txt"); }),
              SaveFailure("Cannot create file cust.txt", dir.Path(), "Permission denied"));
    EXPECT_EQ(ReadFileBytes(file), "earlier");
    EXPECT_EQ(PermissionsOf(file), 0444u);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"cust.txt"});
}

TEST(SaveFileAtomically, AReadOnlyFolderIsRefused) {
    TempDir dir;
    const fs::path folder = dir.Path() / "locked";
    fs::create_directory(folder);
    WriteFileBytes(folder / "a.htm", "earlier");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // The superuser writes into any folder: the save is tried as an ordinary user.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::seteuid(65534), 0);
    }
    EXPECT_EQ(FailureOf([&] { SaveFileAtomically(folder / "a.htm", "later", "a.htm"); }),
              SaveFailure("Cannot create file a.htm", folder, "Permission denied"));
    if (superuser) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(ReadFileBytes(folder / "a.htm"), "earlier");
    ::chmod(folder.c_str(), 0755);
}

TEST(SaveFileAtomically, ASymbolicLinkIsWrittenThrough) {
    TempDir dir;
    const fs::path real = dir.Path() / "real.htm";
    WriteFileBytes(real, "earlier");
    fs::create_symlink(real, dir.Path() / "link.htm");
    SaveFileAtomically(dir.Path() / "link.htm", "later", "link.htm");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.htm"));
    EXPECT_EQ(ReadFileBytes(real), "later");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"link.htm", "real.htm"}));
}

// A link whose file is not there yet still serves the page: the file appears where it points. A link
// into a folder that is not there fails and stays as it was.
TEST(SaveFileAtomically, ADanglingLinkIsWrittenThrough) {
    TempDir dir;
    fs::create_directory(dir.Path() / "site");
    fs::create_symlink("site/new.htm", dir.Path() / "link.htm");
    SaveFileAtomically(dir.Path() / "link.htm", "later", "link.htm");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.htm"));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "site" / "new.htm"), "later");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"link.htm", "site"}));

    fs::create_symlink("gone/new.htm", dir.Path() / "lost.htm");
    EXPECT_EQ(FailureOf([&] { SaveFileAtomically(dir.Path() / "lost.htm", "later", "lost.htm"); }),
              SaveFailure("Cannot create file lost.htm", dir.Path(), "No such file or directory"));
    EXPECT_EQ(fs::read_symlink(dir.Path() / "lost.htm"), "gone/new.htm");
    fs::create_symlink("loop.htm", dir.Path() / "loop.htm");
    EXPECT_EQ(FailureOf([&] { SaveFileAtomically(dir.Path() / "loop.htm", "later", "loop.htm"); }),
              SaveFailure("Cannot create file loop.htm", dir.Path(), "Too many levels of symbolic links"));
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"link.htm", "loop.htm", "lost.htm", "site"}));
}

// Every failed save says where and why on its second line: the folder as given (the current one by its
// path) and the system's reason, for the faults a user meets.
TEST(SaveFileAtomically, AFailureSaysWhereAndWhy) {
    TempDir dir;
    ScopedCurrentDir current(dir.Path());
    fs::create_directory(dir.Path() / "taken.htm");
    const std::string tooLong = std::string(300, 'n') + ".htm";
    struct Case {
        const char* label;
        fs::path path;
        std::string name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a folder that is not there, given relative", fs::path("site") / "cust.txt", "cust.txt",
         SaveFailure("Cannot create file cust.txt", "site", "No such file or directory")},
        {"a bare name: the current folder by its path", "taken.htm", "taken.htm",
         SaveFailure("Cannot create file taken.htm", fs::current_path(), "Is a directory")},
        {"a name longer than the file system takes", dir.Path() / tooLong, tooLong,
         SaveFailure("Cannot create file " + tooLong, dir.Path(), "File name too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FailureOf([&] { SaveFileAtomically(c.path, "data", c.name); }), c.message);
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"taken.htm"});
}

// Names up to the longest a folder takes are saved and replaced: the temporary name is short.
TEST(SaveFileAtomically, TheLongestNamesAreSavedAndReplaced) {
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".htm";
    SaveFileAtomically(dir.Path() / name, "first", name);
    SaveFileAtomically(dir.Path() / name, "second", name);
    EXPECT_EQ(ReadFileBytes(dir.Path() / name), "second");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{name});
}

// Only the temporary files of processes that are gone are removed; nothing else.
TEST(RemoveLeftoverTemporaries, RemovesOnlyWhatEndedRunsLeft) {
    TempDir dir;
    const std::string own = ".veldra-" + std::to_string(::getpid()) + "-abcd1234.tmp";
    const std::vector<std::string> kept = {own,
                                           ".veldra-999999999-abcd12345.tmp", // not the pattern
                                           ".veldra-x-abcd1234.tmp",
                                           ".ZA.htm.tmp-abcdefghij",
                                           "veldra-999999999-abcd1234.tmp",
                                           "ZA.htm"};
    for (const std::string& name : kept) WriteFileBytes(dir.Path() / name, "kept");
    WriteFileBytes(dir.Path() / ".veldra-999999999-abcd1234.tmp", "left over"); // no such process
    fs::create_directory(dir.Path() / ".veldra-999999998-abcd1234.tmp");
    fs::create_symlink("ZA.htm", dir.Path() / ".veldra-999999997-abcd1234.tmp");
    RemoveLeftoverTemporaries(dir.Path());
    std::vector<std::string> expected = kept;
    expected.push_back(".veldra-999999998-abcd1234.tmp");
    expected.push_back(".veldra-999999997-abcd1234.tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.Path()), expected);
}

TEST(PreparedFile, StaysOutOfPlaceUntilCommitted) {
    TempDir dir;
    const fs::path file = dir.Path() / "ZA.htm";
    WriteFileBytes(file, "earlier");
    {
        SCOPED_TRACE("dropped uncommitted: the target is as it was, no temporary file is left");
        PreparedFile prepared = PreparedFile::Write(file, {"la", "ter"}, "ZA.htm");
        EXPECT_EQ(ReadFileBytes(file), "earlier");
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"ZA.htm"});
    {
        SCOPED_TRACE("the target is looked at when committing: one made read-only meanwhile is refused");
        PreparedFile prepared = PreparedFile::Write(dir.Path() / "ZB.htm", {"new"}, "ZB.htm");
        WriteFileBytes(dir.Path() / "ZB.htm", "meanwhile");
        ASSERT_EQ(::chmod((dir.Path() / "ZB.htm").c_str(), 0444), 0);
        EXPECT_EQ(FailureOf([&] { prepared.Commit(); }),
                  SaveFailure("Cannot create file ZB.htm", dir.Path(), "Permission denied"));
        EXPECT_EQ(ReadFileBytes(dir.Path() / "ZB.htm"), "meanwhile");
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"ZA.htm", "ZB.htm"}));
    }
    PreparedFile prepared = PreparedFile::Write(file, {"la", "", "ter"}, "ZA.htm");
    prepared.Commit();
    EXPECT_EQ(ReadFileBytes(file), "later");
}

// A replaced file leaves the folder once the removals are done; the new one is in place before, with
// the earlier one's permission bits, and a second name of the earlier file keeps its bytes.
TEST(PreparedFile, ReplacesFilesAndRemovesTheEarlierOnes) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("Z" + std::to_string(100 + i) + ".htm");
        WriteFileBytes(dir.Path() / names.back(), std::string(5000, 'e'));
    }
    ASSERT_EQ(::chmod((dir.Path() / names[0]).c_str(), 0640), 0);
    fs::create_hard_link(dir.Path() / names[1], dir.Path() / "second.htm");
    for (const std::string& name : names) {
        PreparedFile::Write(dir.Path() / name, {"new ", name}, name).Commit();
        EXPECT_EQ(ReadFileBytes(dir.Path() / name), "new " + name);
    }
    AwaitRemovals();
    std::vector<std::string> expected = names;
    expected.push_back("second.htm");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.Path()), expected);
    EXPECT_EQ(PermissionsOf(dir.Path() / names[0]), 0640u);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "second.htm"), std::string(5000, 'e'));
}

// The temporary file lies beside the link; what the link names may be on another file system.
TEST(SaveFileAtomically, ALinkIntoAnotherFileSystemIsWrittenThrough) {
    const fs::path shm = "/dev/shm";
    TempDir dir;
    struct stat here {
    }, there{};
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to link into";
    TempDir other(shm);
    const fs::path real = other.Path() / "real.htm";
    WriteFileBytes(real, "earlier");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, dir.Path() / "link.htm");
    SaveFileAtomically(dir.Path() / "link.htm", "later", "link.htm");
    EXPECT_EQ(ReadFileBytes(real), "later");
    EXPECT_EQ(PermissionsOf(real), 0640u);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"link.htm"});
    EXPECT_EQ(FilesIn(other.Path()), std::vector<std::string>{"real.htm"});
}

// A file size limit makes the write fall short, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(SaveFileAtomically, AShortWriteFailsAndKeepsTheEarlierFile) {
    TempDir dir;
    const fs::path file = dir.Path() / "REP_90_Stock.htm";
    WriteFileBytes(file, "earlier content");
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(FailureOf([&] { SaveFileAtomically(file, std::string(100000, 'x'), "REP_90_Stock.htm"); }),
                  SaveFailure("Stream write error", dir.Path(), "File too large"));
    }
    EXPECT_EQ(ReadFileBytes(file), "earlier content");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"REP_90_Stock.htm"});
}

// Runs a test in a fixed time zone, and puts the earlier one back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

void SetModified(const fs::path& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return ::timegm(&parts);
}

TEST(FileAgeLocal, LocalTimeWithSecondsTruncatedToEven) {
    ScopedTimeZone zone("UTC0");
    TempDir dir;
    const fs::path file = dir.Path() / "repairs.dbf";
    WriteFileBytes(file, "x");
    const struct {
        int second;
        int shown;
    } cases[] = {{9, 8}, {8, 8}, {0, 0}, {1, 0}, {59, 58}};
    for (const auto& c : cases) {
        SetModified(file, UtcTime(2026, 12, 5, 15, 7, c.second));
        const DateTimeParts when = FileAgeLocal(file);
        EXPECT_EQ(when.year, 2026);
        EXPECT_EQ(when.month, 12);
        EXPECT_EQ(when.day, 5);
        EXPECT_EQ(when.hour, 15);
        EXPECT_EQ(when.minute, 7);
        EXPECT_EQ(when.second, c.shown) << c.second;
    }
}

TEST(FileAgeLocal, FollowsTheLocalTimeZone) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TempDir dir;
    const fs::path file = dir.Path() / "repairs.dbf";
    WriteFileBytes(file, "x");
    SetModified(file, UtcTime(2026, 7, 1, 22, 30, 0)); // summer time: two hours ahead
    const DateTimeParts when = FileAgeLocal(file);
    EXPECT_EQ(when.day, 2);
    EXPECT_EQ(when.hour, 0);
    EXPECT_EQ(when.minute, 30);
}

TEST(FileAgeLocal, TimesOutsideTheFileDateRangeFail) {
    ScopedTimeZone zone("UTC0");
    TempDir dir;
    const fs::path file = dir.Path() / "repairs.dbf";
    WriteFileBytes(file, "x");
    SetModified(file, UtcTime(1979, 12, 31, 23, 59, 59));
    EXPECT_EQ(FailureOf([&] { FileAgeLocal(file); }), "Invalid argument to date encode");
    SetModified(file, UtcTime(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(FileAgeLocal(file).year, 1980);
    SetModified(file, UtcTime(2107, 12, 31, 23, 59, 59));
    EXPECT_EQ(FileAgeLocal(file).year, 2107);
    SetModified(file, UtcTime(2108, 1, 1, 0, 0, 0));
    EXPECT_EQ(FailureOf([&] { FileAgeLocal(file); }), "Invalid argument to date encode");
}

#endif // !_WIN32

TEST(FileAgeLocal, AMissingFileFails) {
    TempDir dir;
    EXPECT_EQ(FailureOf([&] { FileAgeLocal(dir.Path() / "gone.dbf"); }), "Invalid argument to date encode");
}

} // namespace
} // namespace veldra::testing
