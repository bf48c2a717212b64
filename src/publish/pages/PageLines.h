// The lines of a page as a text view shows them: the page buffer's bytes split at each CR LF, in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "publish/pages/PageBuffer.h"

namespace veldra {

// An index over the bytes a page buffer holds, made in one pass: where each line starts, and the length
// of the longest. A field value holding CR LF makes its page line several lines here, as in the page's
// file. The views stay valid while the buffer is not changed; a changed buffer needs a new index.
class PageLines {
public:
    PageLines() = default; // no lines
    explicit PageLines(const PageBuffer& page);

    std::size_t Count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::string_view Line(std::size_t i) const; // the line's bytes, without its CR LF
    // The bytes of lines [first, last): as they lie in the buffer, each but the last followed by CR LF.
    // They lie in one piece only when they do in the buffer; the pieces are given in order.
    std::vector<std::string_view> Span(std::size_t first, std::size_t last) const;
    std::size_t LongestLine() const { return longest_; } // bytes

private:
    struct Piece {
        std::uint64_t start; // where its bytes start among all the buffer's bytes
        const char* bytes;
        std::size_t size;
    };
    const Piece& PieceAt(std::uint64_t offset) const;
    std::string_view Bytes(std::uint64_t from, std::uint64_t to) const; // within one piece

    std::vector<Piece> pieces_;
    // Line i is bytes [starts_[i], starts_[i + 1] - 2); the last entry is the end of the bytes, counted
    // as if the last line too ended in CR LF.
    std::vector<std::uint64_t> starts_;
    std::size_t longest_ = 0;
};

} // namespace veldra
