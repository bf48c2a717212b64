// A list of every record, composed in parts of kListPartPositions record positions. With a record of what
// the last run wrote, a part whose inputs are as recorded is taken from the page's file as that run wrote
// it, so that a few changed records compose a few parts, not the whole page again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/pages/Page.h"
#include "publish/run/Publication.h"

namespace veldra {

class ListParts {
public:
    // The parts of the page named, which reads these columns of every record (and the customer list when
    // it says so): see ListInputs. Without them, every part is composed and none is recorded.
    ListParts(const Publication& publication, std::string_view page, const ReadsColumns* reads);
    ListParts(const ListParts&) = delete;
    ListParts& operator=(const ListParts&) = delete;

    std::size_t Count() const { return count_; }
    std::size_t FirstPosition(std::size_t part) const { return part * kListPartPositions; }
    std::size_t EndPosition(std::size_t part) const;

    struct Kept {
        std::string_view bytes; // whole lines, each with its CR LF; valid until the next call
        std::size_t lines = 0;  // the page lines they are
        Hash128 hash;           // of the bytes
    };
    // The part as the last run wrote it, when its inputs are as recorded and the page's file still holds
    // those bytes where the record says (they are hashed again: a file changed since is not trusted).
    // Nothing otherwise, also when the file cannot be read: then the part is composed.
    std::optional<Kept> KeptPart(std::size_t part);
    // Adds the kept part's lines to the page.
    void AddKept(std::size_t part, PageBuffer& page, const Kept& kept);
    // The part's lines were composed into the page from these bytes and lines on.
    void Composed(std::size_t part, const PageBuffer& page, std::size_t fromBytes, std::size_t fromLines);
    // Where the parts lie in the page, for the record (nothing without one).
    std::vector<PagePart> Take() { return std::move(parts_); }

private:
    std::size_t positions_ = 0, count_ = 0;
    std::optional<std::vector<Hash128>> inputs_; // of each part, with a record
    std::map<Hash128, PagePart> recorded_;       // the parts the record holds of the page, by their inputs
    std::filesystem::path path_;
    std::ifstream file_;
    bool opened_ = false;
    std::string bytes_;
    std::vector<PagePart> parts_;
};

} // namespace veldra
