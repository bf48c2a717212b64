// Saving texts as files: CR LF after every line, no BOM, bytes untouched, replaced atomically.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace veldra {

// A file written whole beside its target, not yet in the target's place: without a name where the
// system has such files (Linux), so nothing of it is seen in the folder before it commits, else under
// a temporary name ".veldra-<process id>-<8 letters or digits>.tmp", short whatever the target's name.
// An existing target is looked at when the file is put in place: one that cannot be written is refused
// then, and a replaced file's permission bits are kept; a symbolic link is written through, also to a
// file that it names but that is not there yet (the link stays, the file appears where it points).
// Commit() puts it in the target's place, where it can by exchanging the two and leaving the earlier
// file to be removed on another thread (AwaitRemovals); dropped uncommitted, it is removed and the target
// stays as it was. Writing and committing may happen on different threads.
class PreparedFile {
public:
    // Throws Failure "Cannot create file <displayName>" when the file cannot be created or would
    // replace one that cannot be written, "Stream write error" when writing falls short.
    // The file's bytes are the pieces one after the other. With sync, they are on the disk before Write
    // returns (so before the file is put in place), or it fails with "Stream write error".
    static PreparedFile Write(const std::filesystem::path& path, const std::vector<std::string_view>& pieces,
                              std::string_view displayName, bool sync = false);

    PreparedFile(PreparedFile&& other) noexcept;
    PreparedFile& operator=(PreparedFile&& other) noexcept;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    ~PreparedFile();

    // Puts the file in its target's place; throws Failure "Cannot create file <displayName>".
    void Commit();

private:
    PreparedFile(std::filesystem::path temporary, int unnamed, std::filesystem::path target,
                 std::string cannotCreate, bool sync)
        : temporary_(std::move(temporary)), unnamed_(unnamed), target_(std::move(target)),
          cannotCreate_(std::move(cannotCreate)), sync_(sync) {}
    void Name();    // gives a file without a name a temporary one beside the target
    void Replace(); // the target is there already
    void Discard() noexcept;

    std::filesystem::path temporary_; // the temporary file's name; empty once committed or discarded
    int unnamed_ = -1;                // where the system has files without a name: its descriptor, or -1
    std::filesystem::path target_;
    std::string cannotCreate_; // the message of a failure to put the file in place
    bool sync_ = false;        // copies made to put it in place are brought to the disk too
};

// How many PreparedFiles the process may hold at once and keep the descriptors it needs for all else:
// where each holds a descriptor (a file without a name), half of those it may open now.
std::size_t PreparedFilesAtMost();

// Raises the process's limit on open descriptors towards the most the system allows, as far as prepared
// files can use, and makes room for them: called once at start-up, before any thread, by a program that
// publishes.
void AllowPreparedFilesOpen();

// Writes bytes to path as a PreparedFile and puts it in place at once, so a failed save leaves an
// earlier file exactly as it was and no temporary file behind. A replaced file keeps its permission
// bits. Throws Failure "Cannot create file <displayName>" when the file
// cannot be created or replaced, "Stream write error" when writing falls short.
void SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string_view displayName);

// Waits until the earlier files that commits put out of place are removed: until then each lies beside
// its folder's files under a temporary name.
void AwaitRemovals();

// Brings a folder's entries (the names of files put in place) to the disk; throws Failure "Stream write
// error" when the system says it could not.
void SyncFolder(const std::filesystem::path& folder);

// Removes the temporary files that earlier runs left in a folder when they were killed: only files of
// the temporary pattern above, and only those whose process is gone (or, where that cannot be told,
// that are a day old). Anything else, this process's own files included, stays.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder);

// The entry a failed save's message names the place by: "Folder: <folder> (<the system's reason>)",
// the folder as it was given (the current one, for a bare name, by its path), in the system code page.
// Every "Cannot create file <name>" and "Stream write error" of a save carries it as its second line.
std::string SaveFolderEntry(const std::filesystem::path& folder, std::error_code reason);

// A new name of the temporary pattern above, for a file that is to take another name once it is whole
// (also on a web host).
std::string TemporaryFileName();

// The text file form of a line list: every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

} // namespace veldra
