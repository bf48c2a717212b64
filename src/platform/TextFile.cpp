// Saving files whole: a temporary file beside the target, renamed over it once everything is written.
#include "platform/TextFile.h"

#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "platform/Failure.h"

namespace veldra {

namespace fs = std::filesystem;

namespace {

std::FILE* CreateNewFile(const fs::path& path) {
    // "x": fail rather than open a file that is already there, so two saves never share a temporary file.
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    std::uint64_t bits = generator();
    for (int i = 0; i < 10; ++i, bits /= 36) suffix += kDigits[bits % 36];
    return suffix;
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

} // namespace

PreparedFile PreparedFile::Write(const fs::path& path, const std::vector<std::string_view>& pieces,
                                 std::string_view displayName) {
    const std::string cannotCreate = "Cannot create file " + std::string(displayName);
    std::error_code error;

    // Write through a symbolic link to the file it names, as an in-place save would.
    fs::path target = path;
    fs::file_status existing = fs::symlink_status(path, error);
    if (fs::is_symlink(existing)) {
        const fs::path resolved = fs::canonical(path, error);
        if (!error) target = resolved;
        existing = fs::status(target, error);
    }
    const bool replaces = fs::exists(existing);
    if (replaces) {
        // A rename would happily replace a read-only file; an in-place save could not, so neither do we.
        if (!fs::is_regular_file(existing) ||
            (existing.permissions() & fs::perms::owner_write) == fs::perms::none)
            throw Failure(cannotCreate);
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    fs::path temporaryPath;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporaryPath = folder / ("." + name + ".tmp-" + RandomSuffix());
        file = CreateNewFile(temporaryPath);
        if (!file && !fs::exists(temporaryPath, error)) throw Failure(cannotCreate); // not a name clash
    }
    if (!file) throw Failure(cannotCreate);
    TemporaryFile temporary(temporaryPath, file);

    if (replaces) {
        fs::permissions(temporary.Path(), existing.permissions() & fs::perms::mask, fs::perm_options::replace,
                        error);
        if (error) throw Failure(cannotCreate);
    }

    bool written = true;
    for (const std::string_view bytes : pieces) {
        written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), temporary.File()) == bytes.size();
        if (!written) break;
    }
    const bool flushed = written && std::fflush(temporary.File()) == 0;
    const bool closed = std::fclose(temporary.File()) == 0;
    temporary.File() = nullptr;
    if (!written || !flushed || !closed) throw Failure("Stream write error");
    return PreparedFile(temporary.Release(), std::move(target), std::string(displayName));
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), target_(std::move(other.target_)),
      displayName_(std::move(other.displayName_)) {}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        temporary_ = std::exchange(other.temporary_, {});
        target_ = std::move(other.target_);
        displayName_ = std::move(other.displayName_);
    }
    return *this;
}

PreparedFile::~PreparedFile() {
    Discard();
}

void PreparedFile::Discard() noexcept {
    if (temporary_.empty()) return;
    std::error_code ignored; // nothing useful is left to do if even this fails
    fs::remove(temporary_, ignored);
    temporary_.clear();
}

void PreparedFile::Commit() {
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) {
        Discard();
        throw Failure("Cannot create file " + displayName_);
    }
    temporary_.clear();
}

void SaveFileAtomically(const fs::path& path, std::string_view bytes, std::string_view displayName) {
    PreparedFile::Write(path, {bytes}, displayName).Commit();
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
