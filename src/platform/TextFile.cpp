// Saving files whole: a file without a name (or a temporary one) beside the target, put in its place
// once everything is written.
#include "platform/TextFile.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/FileName.h"
#include "platform/FolderListing.h"
#include "platform/RegionalSettings.h"

namespace veldra {

namespace fs = std::filesystem;

namespace {

// fopen by the path in the file system's own form: wide on Windows, where a narrow name would pass
// through the ANSI code page.
std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::string_view narrow(mode);
    return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// "x": fail rather than open a file that is already there, so two saves never share a temporary file.
std::FILE* CreateNewFile(const fs::path& path) {
    return OpenFile(path, "wbx");
}
std::FILE* OpenForUpdate(const fs::path& path) {
    return OpenFile(path, "rb+");
}

long ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

// Temporary names are short and of one pattern of their own, whatever the final name: they fit wherever a
// name of 28 bytes fits, and leftovers can be told from every other file.
constexpr std::string_view kTemporaryPrefix = ".veldra-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomLength = 8;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// ".veldra-<process id>-<8 random letters or digits>.tmp"
std::string TemporaryName() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string name(kTemporaryPrefix);
    name += std::to_string(ProcessId());
    name += '-';
    std::uint64_t bits = generator();
    for (std::size_t i = 0; i < kRandomLength; ++i, bits /= 36) name += kDigits[bits % 36];
    name += kTemporarySuffix;
    return name;
}

// The process that made a temporary file of this name, or -1 when the name is not of the pattern.
long MakerOfTemporary(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return -1;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() - dash - 1 != kRandomLength)
        return -1;
    long process = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return -1;
        process = process * 10 + (c - '0');
    }
    for (const char c : name.substr(dash + 1))
        if (std::string_view(kDigits).find(c) == std::string_view::npos) return -1;
    return process;
}

// Whether the process that made a temporary file may still be writing it.
bool MayStillBeInUse(long process, const fs::path& path) {
    if (process == ProcessId()) return true; // this run's own
#ifndef _WIN32
    if (process > 0 && ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) return false;
#endif
    // Alive, or no way to tell (another system's process on a shared folder): only an old one is left over.
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    return error || fs::file_time_type::clock::now() - written < std::chrono::hours(24);
}

// Brings a file's data to the disk; false when the system says it could not.
bool SyncDescriptor(int descriptor) {
#ifdef _WIN32
    return _commit(descriptor) == 0;
#else
    return ::fsync(descriptor) == 0;
#endif
}

bool SyncStream(std::FILE* file) {
#ifdef _WIN32
    return std::fflush(file) == 0 && SyncDescriptor(_fileno(file));
#else
    return std::fflush(file) == 0 && SyncDescriptor(fileno(file));
#endif
}

// What a name stands for once its symbolic links are followed, also when the last one names a file that
// is not there yet; nothing for a loop or a link that cannot be read.
std::optional<fs::path> ThroughLinks(fs::path path) {
    std::error_code error;
    for (int depth = 0; depth < 40; ++depth) {
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path next = fs::read_symlink(path, error);
        if (error) return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// A failed save's message: its text ("Cannot create file <name>", "Stream write error"), then where and
// why, the folder of the target (see SaveFolderEntry) and the system's reason.
[[noreturn]] void FailSave(std::string_view text, const fs::path& target, std::error_code reason) {
    throw Failure(MessageWithEntries(text, {SaveFolderEntry(target.parent_path(), reason)}));
}

// Closes the temporary file and removes it unless the write got as far as handing it on.
class TemporaryFile {
public:
    TemporaryFile(fs::path path, std::FILE* file) : path_(std::move(path)), file_(file) {}
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty()) {
            std::error_code ignored; // nothing useful is left to do if even this fails
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& Path() const { return path_; }
    std::FILE*& File() { return file_; }
    fs::path Release() { return std::exchange(path_, {}); }

private:
    fs::path path_;
    std::FILE* file_ = nullptr;
};

// A new file beside target under a name of its own, open for writing; throws Failure cannotCreate.
TemporaryFile CreateTemporaryBeside(const fs::path& target, const std::string& cannotCreate) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error, reason;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = folder / TemporaryName();
        if (std::FILE* file = CreateNewFile(path)) return TemporaryFile(std::move(path), file);
        reason = LastError();
        if (!fs::exists(path, error)) break; // not a name clash
    }
    FailSave(cannotCreate, target, reason);
}

// The renames of Linux that look at the target in the same step; where there are none, nothing is renamed.
enum class RenameMode { WithoutReplacing, Exchanging };

bool RenameIn(RenameMode mode, const fs::path& from, const fs::path& to) {
#ifdef __linux__
    const unsigned flags = mode == RenameMode::Exchanging ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
#else
    (void)mode;
    (void)from;
    (void)to;
    return false;
#endif
}

// Renames when nothing is at the target yet, in one step that cannot replace what another program has
// put there meanwhile. False when something is there, or when the system offers no such rename: the
// caller then looks at the target first.
bool RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
    return RenameIn(RenameMode::WithoutReplacing, from, to);
}

// Puts a file in the place of another in one step, the other then under the first one's name: the file
// system frees the earlier file's blocks only when that name is removed, and does not bring the new
// file's data to the disk first as it does for a rename over a file. False where the system or the file
// system has no such exchange, or either name is missing.
bool ExchangeFiles(const fs::path& from, const fs::path& to) {
    return RenameIn(RenameMode::Exchanging, from, to);
}

// The earlier files that commits put out of place, removed on a thread of their own, so that putting
// the next file in place does not wait while the file system frees their blocks. The thread runs while
// there are files to remove; a child process made by fork starts its own and leaves its parent's.
class EarlierFiles {
public:
    ~EarlierFiles() { Await(); }

    // Never fails: where there is no memory or thread for it, the file is removed here and now.
    void Remove(const fs::path& path) noexcept {
        std::lock_guard lock(mutex_);
        AdoptAfterFork();
        try {
            waiting_.push_back(path);
        } catch (...) {
            RemoveNow(path);
            return;
        }
        if (running_) return; // it takes this one too before it ends
        try {
            std::thread([this] { RemoveWaiting(); }).detach(); // it waits for the lock held here
            running_ = true;
        } catch (...) {
            for (; !waiting_.empty(); waiting_.pop_front()) RemoveNow(waiting_.front());
        }
    }

    void Await() {
        std::unique_lock lock(mutex_);
        AdoptAfterFork();
        changed_.wait(lock, [this] { return !running_; });
    }

private:
    // One that cannot be removed keeps the temporary pattern: a later run removes it.
    static void RemoveNow(const fs::path& path) noexcept {
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    void AdoptAfterFork() {
        if (owner_ == ProcessId()) return;
        owner_ = ProcessId();
        waiting_.clear(); // the parent's, which its own thread removes
        running_ = false;
    }

    void RemoveWaiting() {
        std::unique_lock lock(mutex_);
        while (!waiting_.empty()) {
            const fs::path path = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            RemoveNow(path);
            lock.lock();
        }
        running_ = false;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<fs::path> waiting_;
    bool running_ = false; // a thread removes what is waiting, and ends when nothing is
    long owner_ = ProcessId();
};

EarlierFiles& Earlier() {
    static EarlierFiles files;
    return files;
}

#ifdef __linux__
// Files without a name: made in a folder, written, and linked under a name when they commit.
int CreateUnnamedFile(const fs::path& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool WriteAll(int descriptor, const std::vector<std::string_view>& pieces) {
    for (std::string_view bytes : pieces) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return true;
}

// Links the file under a name; errno tells why not (EEXIST: something has that name).
bool LinkUnnamedFile(int descriptor, const fs::path& name) {
    // The descriptor itself where the system lets its opener link it, else its name under /proc.
    if (::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Copies the file's bytes into an open file.
bool CopyUnnamedFile(int descriptor, std::FILE* out) {
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
            return false;
        offset += got;
    }
}
#endif

} // namespace

// The target is looked at only when it commits: a save to a new name, the usual one, then costs no
// lookup of a name that is not there.
PreparedFile PreparedFile::Write(const fs::path& path, const std::vector<std::string_view>& pieces,
                                 std::string_view displayName, bool sync) {
    std::string cannotCreate = "Cannot create file " + std::string(displayName);
#ifdef __linux__
    const int unnamed = CreateUnnamedFile(path.has_parent_path() ? path.parent_path() : fs::path("."));
    if (unnamed >= 0) {
        PreparedFile file({}, unnamed, path, std::move(cannotCreate), sync);
        if (!WriteAll(unnamed, pieces) || (sync && !SyncDescriptor(unnamed)))
            FailSave("Stream write error", path, LastError());
        return file;
    }
    // Not every file system has files without a name: those get a temporary name.
#endif
    TemporaryFile temporary = CreateTemporaryBeside(path, cannotCreate);
    bool written = true;
    for (const std::string_view bytes : pieces) {
        written =
            bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), temporary.File()) == bytes.size();
        if (!written) break;
    }
    const bool flushed =
        written && (sync ? SyncStream(temporary.File()) : std::fflush(temporary.File()) == 0);
    std::error_code reason = written && flushed ? std::error_code() : LastError();
    const bool closed = std::fclose(temporary.File()) == 0;
    if (!closed && !reason) reason = LastError();
    temporary.File() = nullptr;
    if (!written || !flushed || !closed) FailSave("Stream write error", path, reason);
    return PreparedFile(temporary.Release(), -1, path, std::move(cannotCreate), sync);
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), unnamed_(std::exchange(other.unnamed_, -1)),
      target_(std::move(other.target_)), cannotCreate_(std::move(other.cannotCreate_)), sync_(other.sync_) {}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        temporary_ = std::exchange(other.temporary_, {});
        unnamed_ = std::exchange(other.unnamed_, -1);
        target_ = std::move(other.target_);
        cannotCreate_ = std::move(other.cannotCreate_);
        sync_ = other.sync_;
    }
    return *this;
}

PreparedFile::~PreparedFile() {
    Discard();
}

void PreparedFile::Discard() noexcept {
#ifdef __linux__
    if (unnamed_ >= 0) ::close(std::exchange(unnamed_, -1)); // a file without a name goes with it
#endif
    if (temporary_.empty()) return;
    std::error_code ignored; // nothing useful is left to do if even this fails
    fs::remove(temporary_, ignored);
    temporary_.clear();
}

void PreparedFile::Name() {
#ifdef __linux__
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = folder / TemporaryName();
        if (LinkUnnamedFile(unnamed_, path)) {
            temporary_ = std::move(path);
            ::close(std::exchange(unnamed_, -1));
            return;
        }
        if (errno != EEXIST) break;
    }
    // The system cannot link it (no /proc, say): its bytes are copied into a file with a name.
    TemporaryFile named = CreateTemporaryBeside(target_, cannotCreate_);
    const bool copied = CopyUnnamedFile(unnamed_, named.File()) && (!sync_ || SyncStream(named.File()));
    std::error_code reason = copied ? std::error_code() : LastError();
    const bool closed = std::fclose(std::exchange(named.File(), nullptr)) == 0;
    if (!closed && !reason) reason = LastError();
    if (!copied || !closed) FailSave("Stream write error", target_, reason);
    temporary_ = named.Release();
    ::close(std::exchange(unnamed_, -1));
#endif
}

void PreparedFile::Commit() {
#ifdef __linux__
    if (unnamed_ >= 0) {
        if (LinkUnnamedFile(unnamed_, target_)) {
            ::close(std::exchange(unnamed_, -1));
            return;
        }
        try {
            Name(); // the target is there, or linking failed: it is replaced through a temporary name
        } catch (...) {
            Discard();
            throw;
        }
    }
#endif
    if (RenameWithoutReplacing(temporary_, target_)) {
        temporary_.clear();
        return;
    }
    try {
        Replace();
    } catch (...) {
        Discard();
        throw;
    }
}

void PreparedFile::Replace() {
    std::error_code error;
    // Write through a symbolic link to the file it names, as an in-place save would: also when that file
    // is not there yet, so a link set up for a page keeps serving it.
    const std::optional<fs::path> resolved = ThroughLinks(target_);
    if (!resolved)
        FailSave(cannotCreate_, target_, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const fs::path& target = *resolved;
    const fs::file_status existing = fs::symlink_status(target, error);
    if (fs::exists(existing)) {
        // A rename would happily replace a read-only file; an in-place save could not, so neither do we.
        if (!fs::is_regular_file(existing))
            FailSave(cannotCreate_, target_,
                     std::make_error_code(fs::is_directory(existing) ? std::errc::is_a_directory
                                                                     : std::errc::permission_denied));
        if ((existing.permissions() & fs::perms::owner_write) == fs::perms::none)
            FailSave(cannotCreate_, target_, std::make_error_code(std::errc::permission_denied));
        fs::permissions(temporary_, existing.permissions() & fs::perms::mask, fs::perm_options::replace,
                        error);
        if (error) FailSave(cannotCreate_, target_, error);
    }
    if (ExchangeFiles(temporary_, target)) {
        Earlier().Remove(std::exchange(temporary_, {})); // the earlier file, now under that name
        return;
    }
    fs::rename(temporary_, target, error);
    if (!error) {
        temporary_.clear();
        return;
    }
    if (error != std::errc::cross_device_link) FailSave(cannotCreate_, target_, error);
    // A link into another file system: the file is copied beside what the link names, then moved.
    TemporaryFile beside = CreateTemporaryBeside(target, cannotCreate_);
    std::fclose(std::exchange(beside.File(), nullptr));
    fs::copy_file(temporary_, beside.Path(), fs::copy_options::overwrite_existing, error);
    if (!error && sync_) {
        std::FILE* copy = OpenForUpdate(beside.Path());
        const bool synced = copy && SyncStream(copy);
        const std::error_code reason = synced ? std::error_code() : LastError();
        if (copy) std::fclose(copy);
        if (!synced) FailSave("Stream write error", target, reason);
    }
    if (!error) fs::rename(beside.Path(), target, error);
    if (error) FailSave(cannotCreate_, target, error);
    beside.Release();
    Discard();
}

namespace {

constexpr std::size_t kMostPreparedFiles = 16384; // more than the sheets of the biggest tables seen
constexpr std::size_t kDescriptorsBesides = 64;   // the tables, folders and streams a run opens besides

} // namespace

std::size_t PreparedFilesAtMost() {
#ifdef __linux__
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 128;
    return static_cast<std::size_t>(std::clamp<rlim_t>(limit.rlim_cur / 2, 16, kMostPreparedFiles));
#else
    return kMostPreparedFiles; // a prepared file is closed until it is put in place
#endif
}

void AllowPreparedFilesOpen() {
#ifdef __linux__
    rlimit limit{};
    const rlim_t wanted = 2 * kMostPreparedFiles;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted &&
        limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit); // refused, the run holds fewer files ahead
    }
    // The system grows a process's table of descriptors as they are opened, and once the process has a
    // second thread each growth waits until every core has passed a quiet point: milliseconds, for every
    // thread that opens a file meanwhile. Grown here, before any thread, it need not grow in a run; it
    // never shrinks, so one descriptor opened that high and closed again is enough.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t top = std::min<rlim_t>(PreparedFilesAtMost() + kDescriptorsBesides, limit.rlim_cur) - 1;
    const int probe = ::open("/", O_PATH | O_CLOEXEC);
    if (probe < 0) return; // the table grows in the run instead
    const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(top));
    if (high >= 0) ::close(high);
    ::close(probe);
#endif
}

void SaveFileAtomically(const fs::path& path, std::string_view bytes, std::string_view displayName) {
    PreparedFile::Write(path, {bytes}, displayName).Commit();
    AwaitRemovals();
}

void AwaitRemovals() {
    Earlier().Await();
}

void SyncFolder(const fs::path& folder) {
#ifndef _WIN32
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) FailSave("Stream write error", folder / ".", LastError());
    // Some file systems cannot sync a folder (EINVAL): their renames are as durable as they get.
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    const std::error_code reason = synced ? std::error_code() : LastError();
    ::close(descriptor);
    if (!synced) FailSave("Stream write error", folder / ".", reason);
#else
    (void)folder; // a rename on NTFS is journalled with the folder
#endif
}

void RemoveLeftoverTemporaries(const fs::path& folder) {
    const auto isTemporary = [](std::string_view name) { return MakerOfTemporary(name) >= 0; };
    for (const fs::path& entry : FolderEntries(folder, isTemporary)) {
        const long maker = MakerOfTemporary(NameOfPath(entry.filename()));
        std::error_code ignored; // a leftover that cannot be removed is only left
        if (!fs::is_regular_file(fs::symlink_status(entry, ignored))) continue; // never a link or a folder
        if (!MayStillBeInUse(maker, entry)) fs::remove(entry, ignored);
    }
}

std::string SaveFolderEntry(const fs::path& folder, std::error_code reason) {
    std::string entry = "Folder: ";
    // The folder as it was given; a bare name's is the current one, which is named by its path.
    std::error_code error;
    const fs::path shown = folder.empty() || folder == "." ? fs::current_path(error) : folder;
    entry += FromUtf8(NameOfPath(shown.empty() ? fs::path(".") : shown), Regional().codePage);
    if (reason) entry += " (" + ReasonText(reason) + ")";
    return entry;
}

std::string TemporaryFileName() {
    return TemporaryName();
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace veldra
