// The line index over a page buffer's bytes.
#include "publish/pages/PageLines.h"

#include <algorithm>
#include <cstring>

namespace veldra {

PageLines::PageLines(const PageBuffer& page) {
    std::uint64_t offset = 0;
    for (const std::string_view piece : page.Pieces()) {
        if (piece.empty()) continue;
        pieces_.push_back({offset, piece.data(), piece.size()});
        offset += piece.size();
    }
    starts_.reserve(page.LineCount() + 1); // exact unless a line holds CR LF
    for (const Piece& piece : pieces_) {
        // Every line the buffer adds lies in one block with its CR LF, so a line never spans two pieces.
        const char* const begin = piece.bytes;
        const char* const end = begin + piece.size;
        const char* line = begin;
        while (line < end) {
            starts_.push_back(piece.start + static_cast<std::uint64_t>(line - begin));
            const char* next = end;
            const char* lineEnd = end;
            for (const char* at = line; at < end;) {
                const auto* lf =
                    static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
                if (!lf) break;
                if (lf > line && lf[-1] == '\r') {
                    lineEnd = lf - 1;
                    next = lf + 1;
                    break;
                }
                at = lf + 1; // a lone LF belongs to the line
            }
            longest_ = std::max(longest_, static_cast<std::size_t>(lineEnd - line));
            line = next;
        }
    }
    // A last line without CR LF (the buffer always adds one) is counted as if it had one.
    const bool endsInBreak = offset >= 2 && [&] {
        const Piece& last = pieces_.back();
        return last.size >= 2 && last.bytes[last.size - 2] == '\r' && last.bytes[last.size - 1] == '\n';
    }();
    if (!starts_.empty()) starts_.push_back(endsInBreak ? offset : offset + 2);
}

const PageLines::Piece& PageLines::PieceAt(std::uint64_t offset) const {
    const auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                         [](std::uint64_t at, const Piece& piece) { return at < piece.start; });
    return *(after - 1);
}

std::string_view PageLines::Bytes(std::uint64_t from, std::uint64_t to) const {
    if (from >= to) return {};
    const Piece& piece = PieceAt(from);
    const std::uint64_t end = std::min<std::uint64_t>(to, piece.start + piece.size);
    return {piece.bytes + (from - piece.start), static_cast<std::size_t>(end - from)};
}

std::string_view PageLines::Line(std::size_t i) const {
    return Bytes(starts_[i], starts_[i + 1] - 2);
}

std::vector<std::string_view> PageLines::Span(std::size_t first, std::size_t last) const {
    std::vector<std::string_view> pieces;
    if (first >= last) return pieces;
    std::uint64_t from = starts_[first];
    const std::uint64_t to = starts_[last] - 2;
    while (from < to) {
        const std::string_view bytes = Bytes(from, to);
        pieces.push_back(bytes);
        from += bytes.size();
    }
    return pieces;
}

} // namespace veldra
