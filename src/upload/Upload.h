// Sending the output folder to the host: what changed since the last upload to that destination, in
// one connection, each file put in place whole, removals last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "upload/Destination.h"
#include "upload/HostSession.h"

namespace veldra::upload {

// Files of this size or more go first, and resume where a killed run left them.
inline constexpr std::uint64_t kBigFile = 1 << 20;

struct UploadProgress {
    std::size_t files = 0, fileTotal = 0; // sent and removed, of all to send and remove
    std::uint64_t bytes = 0, byteTotal = 0;
};

struct UploadOptions {
    Destination destination;
    std::optional<std::filesystem::path> passwordFile; // else DefaultPasswordFile(), when it is there
    TrustOptions trust;
    bool all = false; // everything again, as if nothing had been sent
    HostSession::Trace trace;                           // libcurl's trace, secrets hidden; none when empty
    std::function<void(const UploadProgress&)> progress; // after each file, and while a file is sent
};

struct UploadCounts {
    std::size_t sent = 0, removed = 0, unchanged = 0;
    std::uint64_t bytes = 0;
    long connections = 0;
};

// Sends the files of the record of what was published (.veldra-published) whose size and hash differ
// from the record of what was sent there, then removes from the host the files that an earlier upload
// sent and the folder no longer has; nothing else on the host is touched. Makes no connection when
// there is nothing to do. A transfer that fails is tried twice more, each on a fresh connection, then
// the upload fails with a Failure naming the file, the host and the server's answer; what was sent
// until then is in the journal, and a rerun sends the rest. The folder's published files are only read.
UploadCounts Upload(const std::filesystem::path& folder, const UploadOptions& options);

// "12 of 40 files, 48 KB of 1.2 MB (4%)"
std::string UploadLine(const UploadProgress& progress);
// "sent 12 files (48 KB), removed 3, 20,003 unchanged, to sftp://…"
std::string UploadSummary(const UploadCounts& counts, const Destination& destination);

} // namespace veldra::upload
