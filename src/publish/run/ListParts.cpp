// Composing a list of every record in parts, and taking the unchanged parts from the page's file.
#include "publish/run/ListParts.h"

#include <algorithm>

#include "publish/run/PublishedRecord.h"

namespace veldra {

// Cuts a page of every record into fixed ranges of positions, and for each either hands back the
// bytes an earlier run wrote or notes where freshly composed lines went. The caller goes through
// the parts in order, asks KeptPart, then calls AddKept or Composed, and ends with Take. Without
// input hashes nothing is kept or recorded.
ListParts::ListParts(const Publication& publication, std::string_view page, const ReadsColumns* reads) {
    positions_ = publication.repairs.PositionCount();
    // Rounded up, so a last part that is not full still counts.
    count_ = (positions_ + kListPartPositions - 1) / kListPartPositions;
    const PublishedRun* const published = publication.published;
    if (!published || !reads) return;
    inputs_ = published->PartInputs(publication.repairs, page, reads->columns, reads->customerList);
    if (!inputs_ || inputs_->size() != count_) {
        inputs_.reset();
        return;
    }
    // Only a run that leaves unchanged files alone takes parts from them; any other writes what it composes.
    if (!published->ChangedOnly()) return;
    for (const PagePart& part : published->PartsOf(page)) recorded_.emplace(part.inputs, part);
    path_ = publication.output.PathOf(page);
}

std::size_t ListParts::EndPosition(std::size_t part) const {
    return std::min((part + 1) * kListPartPositions, positions_);
}

std::optional<ListParts::Kept> ListParts::KeptPart(std::size_t part) {
    if (!inputs_) return std::nullopt;
    const auto recorded = recorded_.find((*inputs_)[part]);
    if (recorded == recorded_.end()) return std::nullopt;
    const PagePart& found = recorded->second;
    // Opened at the first part whose inputs match; a failed open is not tried again.
    if (!opened_) {
        file_.open(path_, std::ios::binary);
        opened_ = true;
    }
    if (!file_.is_open()) return std::nullopt;
    // A read that failed for an earlier part leaves error flags that would make this one fail too.
    file_.clear();
    bytes_.resize(found.size);
    if (!file_.seekg(static_cast<std::streamoff>(found.offset)) ||
        !file_.read(bytes_.data(), static_cast<std::streamsize>(found.size)) || HashOf(bytes_) != found.hash)
        return std::nullopt;
    return Kept{bytes_, found.lines, found.hash};
}

void ListParts::AddKept(std::size_t part, PageBuffer& page, const Kept& kept) {
    // The offset is taken before the lines are added: it is the part's place in the new page,
    // which can differ from the recorded one.
    parts_.push_back({.inputs = (*inputs_)[part],
                      .offset = page.Size(),
                      .size = kept.bytes.size(),
                      .lines = kept.lines,
                      .hash = kept.hash});
    page.AddLines(kept.bytes, kept.lines);
}

void ListParts::Composed(std::size_t part, const PageBuffer& page, std::size_t fromBytes,
                         std::size_t fromLines) {
    if (!inputs_) return;
    parts_.push_back({.inputs = (*inputs_)[part],
                      .offset = fromBytes,
                      .size = page.Size() - fromBytes,
                      .lines = page.LineCount() - fromLines,
                      .hash = HashOf(page.PiecesFrom(fromBytes))});
}

} // namespace veldra
