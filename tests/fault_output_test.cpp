// Faults of the output folder: read-only or missing, a read-only page, a page held open, a disk that fills.
// Each leaves every earlier file as it was and no temporary file, and the next run succeeds once it is gone.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fault_support.h"

namespace veldra::testing {
namespace {

TEST(OutputFault, MissingFolderOrAFileInItsPlace) {
    struct Case {
        const char* what;
        bool fileInPlace;
        const char* reason;
    };
    for (const Case c : {Case{"the folder is gone", false, "No such file or directory"},
#ifdef _WIN32
                         // Windows finds no path through a file, as through a folder that is not there.
                         Case{"a file stands in the folder's place", true, "No such file or directory"}}) {
#else
                         Case{"a file stands in the folder's place", true, "Not a directory"}}) {
#endif
        SCOPED_TRACE(c.what);
        FaultScenario s;
        const TableGuard repairs(s.f.RepairPath()), customers(s.f.Folder() / "Customer.DBF");
        const auto expected = s.Expected();
        fs::remove(s.Out());
        if (c.fileInPlace) WriteFileBytes(s.Out(), "not a folder");
        const auto around = Snapshot(s.f.Folder());

        EXPECT_EQ(s.Run(), SaveFailure("Cannot create file cust.txt", s.Out(), c.reason));
        EXPECT_EQ(Snapshot(s.f.Folder()), around); // nothing written beside it either

        fs::remove(s.Out());
        fs::create_directory(s.Out());
        EXPECT_EQ(s.Run(), "");
        EXPECT_EQ(Snapshot(s.Out()), expected);
        EXPECT_EQ(repairs.Changes(), "");
        EXPECT_EQ(customers.Changes(), "");
    }
}

#ifndef _WIN32

// A tmpfs mounted over a folder for one test, unmounted after; Mounted() is false where mounting is
// not allowed (no privilege, a sandbox).
class ScopedTmpfs {
public:
    ScopedTmpfs(const fs::path& folder, const std::string& options) : folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    bool Remount(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, nullptr) == 0;
    }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// A read-only output folder. Permission bits do not stop the superuser, so as root the folder is a
// tmpfs remounted read-only, which stops everyone; without either the test cannot make the fault.
TEST(OutputFault, ReadOnlyFolder) {
    FaultScenario s;
    const TableGuard repairs(s.f.RepairPath()), customers(s.f.Folder() / "Customer.DBF");
    const auto expected = s.Expected();
    const bool root = ::geteuid() == 0;
    std::unique_ptr<ScopedTmpfs> tmpfs;
    if (root) {
        tmpfs = std::make_unique<ScopedTmpfs>(s.Out(), "size=1m");
        if (!tmpfs->Mounted())
            GTEST_SKIP() << "running as root and no tmpfs can be mounted: " << tmpfs->Why();
    }
    const auto earlier = s.WriteEarlierFiles();
    const auto makeReadOnly = [&](bool readOnly) {
        if (root)
            ASSERT_TRUE(tmpfs->Remount(readOnly)) << std::strerror(errno);
        else
            ASSERT_EQ(::chmod(s.Out().c_str(), readOnly ? 0555 : 0755), 0);
    };
    makeReadOnly(true);

    EXPECT_EQ(s.Run(), SaveFailure("Cannot create file cust.txt", s.Out(),
                                   root ? "Read-only file system" : "Permission denied"));
    EXPECT_EQ(Snapshot(s.Out()), earlier);
    EXPECT_EQ(s.f.customerList.entries, (std::vector<std::string>{"A*Alpha Belgium", "B*Beta Norway"}));

    makeReadOnly(false);
    EXPECT_EQ(s.Run(), "");
    EXPECT_EQ(Snapshot(s.Out()), expected);
    EXPECT_EQ(repairs.Changes(), "");
    EXPECT_EQ(customers.Changes(), "");
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// An existing page without write permission is refused, also for root: the save never replaces a file
// that an in-place write could not open.
TEST(OutputFault, ReadOnlyPage) {
    for (const std::string& page :
         {std::string("ZOpenRepairs.htm"), std::string("REP_61_Stock.htm"), std::string("ZB.htm")}) {
        SCOPED_TRACE(page);
        FaultScenario s;
        const TableGuard repairs(s.f.RepairPath()), customers(s.f.Folder() / "Customer.DBF");
        const auto expected = s.Expected();
        const auto earlier = s.WriteEarlierFiles();
        ASSERT_EQ(::chmod((s.Out() / page).c_str(), 0444), 0);

        EXPECT_EQ(s.Run(), SaveFailure("Cannot create file " + page, s.Out(), "Permission denied"));
        EXPECT_EQ(Snapshot(s.Out()), NewUpTo(page, expected, earlier));
        EXPECT_EQ(ModeOf(s.Out() / page), 0444u);

        ASSERT_EQ(::chmod((s.Out() / page).c_str(), 0644), 0);
        EXPECT_EQ(s.Run(), "");
        EXPECT_EQ(Snapshot(s.Out()), expected);
        EXPECT_EQ(repairs.Changes(), "");
        EXPECT_EQ(customers.Changes(), "");
    }
}

// Another process holds a page open (and locked) while a run replaces it. Linux has no mandatory locks
// and the save renames a new file over the old one, so the run succeeds: the page is replaced, and the
// other process goes on reading the earlier content through the handle it holds.
TEST(OutputFault, PageHeldOpenByAnotherProcess) {
    FaultScenario s;
    const TableGuard repairs(s.f.RepairPath()), customers(s.f.Folder() / "Customer.DBF");
    const auto expected = s.Expected();
    const auto earlier = s.WriteEarlierFiles();
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: opens the page for writing, locks it whole, waits, then reads what it holds.
        const int fd = ::open((s.Out() / "ZRepIndex.htm").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!::write(fromChild[1], &ok, 1);
        char go = 0;
        (void)!::read(toChild[0], &go, 1);
        char held[64] = {};
        const ssize_t got = ::pread(fd, held, sizeof held - 1, 0);
        (void)!::write(fromChild[1], held, got > 0 ? static_cast<size_t>(got) : 0);
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(fromChild[0], &ready, 1), 1);
    EXPECT_EQ(ready, 'y');

    EXPECT_EQ(s.Run(), "");

    (void)!::write(toChild[1], "g", 1);
    ::close(fromChild[1]);
    std::string held;
    char buffer[64];
    for (ssize_t got; (got = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) held.append(buffer, got);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(held, earlier.at("ZRepIndex.htm"));
    EXPECT_EQ(Snapshot(s.Out()), expected);
    EXPECT_EQ(repairs.Changes(), "");
    EXPECT_EQ(customers.Changes(), "");
    for (int fd : {toChild[0], toChild[1], fromChild[0]}) ::close(fd);
}

// Fills a file system but for about `slack` bytes.
void FillBut(const fs::path& filler, std::size_t slack) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    off_t size = 0;
    for (ssize_t wrote; (wrote = ::write(fd, chunk.data(), chunk.size())) > 0;) size += wrote;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, size > static_cast<off_t>(slack) ? size - static_cast<off_t>(slack) : 0), 0);
    ::close(fd);
}

// The disk fills while a page is saved: "Stream write error", the page and the later ones keep their
// earlier content, no temporary file is left, and once there is room again the run succeeds.
TEST(OutputFault, DiskFillsDuringASave) {
    FaultScenario s(300); // ZAllRepairs.htm and ZA.htm grow to tens of kilobytes
    ScopedTmpfs tmpfs(s.Out(), "size=512k");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.Why()
                     << "); FileSizeLimitCutsASave makes the same fault";
    const TableGuard customers(s.f.Folder() / "Customer.DBF");
    EXPECT_EQ(s.Run(), "");
    const auto earlier = Snapshot(s.Out());

    s.WriteRepairs(301); // one more record: every page changes
    const TableGuard repairs(s.f.RepairPath());
    const auto expected = s.Expected();
    const fs::path filler = s.Out() / "filler";
    FillBut(filler, 8192); // room for the small pages, not for ZAllRepairs.htm
    auto before = earlier;
    before["filler"] = ReadFileBytes(filler);

    EXPECT_EQ(s.Run(), SaveFailure("Stream write error", s.Out(), "No space left on device"));
    auto now = Snapshot(s.Out());
    EXPECT_EQ(now, NewUpTo("ZAllRepairs.htm", expected, before));

    fs::remove(filler);
    EXPECT_EQ(s.Run(), "");
    EXPECT_EQ(Snapshot(s.Out()), expected);
    EXPECT_EQ(repairs.Changes(), "");
    EXPECT_EQ(customers.Changes(), "");
}

// The same fault where no file system can be mounted: a file size limit, set in a child process so
// the test process keeps its own, makes every write past it fall short as a full disk would.
TEST(OutputFault, FileSizeLimitCutsASave) {
    FaultScenario s(300);
    const TableGuard repairs(s.f.RepairPath()), customers(s.f.Folder() / "Customer.DBF");
    const auto expected = s.Expected();
    const auto earlier = s.WriteEarlierFiles();
    ASSERT_LT(expected.at("ZOpenRepairs.htm").size(), 8192u);
    ASSERT_GT(expected.at("ZAllRepairs.htm").size(), 8192u);

    int fromChild[2];
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 8192;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = s.Run();
        (void)!::write(fromChild[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fromChild[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(message, SaveFailure("Stream write error", s.Out(), "File too large"));
    EXPECT_EQ(Snapshot(s.Out()), NewUpTo("ZAllRepairs.htm", expected, earlier));

    EXPECT_EQ(s.Run(), "");
    EXPECT_EQ(Snapshot(s.Out()), expected);
    EXPECT_EQ(repairs.Changes(), "");
    EXPECT_EQ(customers.Changes(), "");
}

#endif // !_WIN32

} // namespace
} // namespace veldra::testing
