// The record of what was sent to one destination, kept in the output folder beside the record of what
// was published, and the journal a run appends to after each file, so that a rerun after a failure or a
// kill sends only the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "publish/run/ContentHash.h"
#include "upload/Destination.h"

namespace veldra::upload {

struct SentFile {
    std::uint64_t size = 0;
    Hash128 hash;
    bool operator==(const SentFile&) const = default;
};

// A file whose sending began under a temporary name on the host and did not end.
struct StartedFile {
    std::string temporary;
    SentFile file;
};

struct UploadState {
    std::map<std::string, SentFile> sent;         // what is on the host as the system sent it
    std::map<std::string, StartedFile> started;   // by the file's name
};

// The record's text: a version line, the destination, a line per file sent, then the hash of the lines
// before it. Parse gives nothing for a damaged record, one of another version or of another destination.
std::string RecordText(const UploadState& state, std::string_view destination);
std::optional<UploadState> ParseRecord(std::string_view text, std::string_view destination);

// The record and the journal of a destination in an output folder: ".veldra-upload-<16 hex digits of the
// destination's hash>" and the same with ".journal".
class UploadBook {
public:
    UploadBook(const std::filesystem::path& folder, const Destination& destination);
    ~UploadBook();
    UploadBook(const UploadBook&) = delete;
    UploadBook& operator=(const UploadBook&) = delete;

    // The record with the journal of an unfinished run applied (a missing or damaged record is empty).
    UploadState Load();
    // The journal's lines, each written through before the next step: a file began under a temporary
    // name, was sent, or was removed. Throws Failure when the journal cannot be written.
    void Started(const std::string& name, const StartedFile& file);
    void Sent(const std::string& name, const SentFile& file);
    void Removed(const std::string& name);
    // The run's end: the record saved whole as the state, the journal gone.
    void Finish(const UploadState& state);

private:
    void Append(const std::string& line);
    std::filesystem::path record_, journal_;
    std::string destination_;
    std::string loaded_;        // the record as Load read it
    bool journalFound_ = false; // Load found a journal of an unfinished run
    std::FILE* journalFile_ = nullptr;
};

} // namespace veldra::upload
