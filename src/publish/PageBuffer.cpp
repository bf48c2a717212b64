// The page buffer and the page frame shared by every page.
#include "publish/PageBuffer.h"

#include <algorithm>
#include <cstring>

#include "platform/TextRoutines.h"

namespace veldra {

void PageBuffer::Clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    if (!blocks_.empty()) blocks_.front().size = 0;
    lineCount_ = 0;
}

char* PageBuffer::RoomFor(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().size + bytes > blocks_.back().capacity) {
        if (blocks_.empty() || blocks_.back().size > 0) blocks_.emplace_back();
        Block& block = blocks_.back();
        const std::size_t capacity = std::max(kBlockBytes, bytes);
        if (block.capacity < capacity) {
            block.bytes = std::make_unique_for_overwrite<char[]>(capacity);
            block.capacity = capacity;
        }
    }
    Block& block = blocks_.back();
    char* room = block.bytes.get() + block.size;
    block.size += bytes;
    return room;
}

void PageBuffer::Add(std::string_view line) {
    char* out = RoomFor(line.size() + 2);
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    ++lineCount_;
}

std::string_view PageBuffer::AddRow(const RowFormat& format, std::initializer_list<std::string_view> texts) {
    const std::size_t size = format.FilledSize(texts);
    char* const row = RoomFor(size + 2);
    char* end = format.Fill(row, texts);
    *end++ = '\r';
    *end = '\n';
    ++lineCount_;
    return {row, size};
}

std::string PageBuffer::Text() const {
    std::string text;
    text.reserve(Size());
    for (const Block& block : blocks_) text.append(block.bytes.get(), block.size);
    return text;
}

std::vector<std::string_view> PageBuffer::Pieces() const {
    std::vector<std::string_view> pieces;
    pieces.reserve(blocks_.size());
    for (const Block& block : blocks_) pieces.emplace_back(block.bytes.get(), block.size);
    return pieces;
}

std::size_t PageBuffer::Size() const {
    std::size_t size = 0;
    for (const Block& block : blocks_) size += block.size;
    return size;
}

void AddPageHeader(PageBuffer& lines, std::string_view title) {
    lines.Add("<HTML>");
    lines.Add("<HEAD>");
    static const RowFormat kTitle("<TITLE>%s</TITLE>");
    static const RowFormat kHeading("<H1>%s</H1><TABLE BORDER=1 CELLSPACING=4 FONTFACE=\"Helvetica,Arial\">");
    lines.AddRow(kTitle, {title});
    lines.Add("</HEAD>");
    lines.Add("<BODY BACKGROUND=\"Wall.gif\">");
    lines.AddRow(kHeading, {title});
}

void AddPageFooter(PageBuffer& lines) {
    lines.Add("</TABLE> <HR>");
    lines.Add("<SPAN STYLE=\"Font-Size : 6pt\">----- Halvoren, a global compagny in motion --------</SPAN>");
    lines.Add("</BODY>");
    lines.Add("</HTML>");
}

} // namespace veldra
