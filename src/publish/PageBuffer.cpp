// The page buffer and the page frame shared by every page.
#include "publish/PageBuffer.h"

#include <algorithm>

#include "platform/TextRoutines.h"

namespace veldra {

void PageBuffer::Clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    if (!blocks_.empty()) blocks_.front().clear();
    lineCount_ = 0;
}

std::string& PageBuffer::RoomFor(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
        if (blocks_.empty() || !blocks_.back().empty()) blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, bytes));
    }
    return blocks_.back();
}

void PageBuffer::Add(std::string_view line) {
    std::string& block = RoomFor(line.size() + 2);
    block.append(line);
    block.append("\r\n");
    ++lineCount_;
}

void PageBuffer::AddRow(std::string_view format, std::initializer_list<std::string_view> texts) {
    std::size_t most = format.size() + 2; // the filled row is never longer than the format and the texts
    for (std::string_view text : texts) most += text.size();
    std::string& block = RoomFor(most);
    AppendFilledRow(block, format, texts);
    block.append("\r\n");
    ++lineCount_;
}

std::string PageBuffer::Text() const {
    std::string text;
    text.reserve(Size());
    for (const std::string& block : blocks_) text += block;
    return text;
}

std::vector<std::string_view> PageBuffer::Pieces() const {
    return {blocks_.begin(), blocks_.end()};
}

std::size_t PageBuffer::Size() const {
    std::size_t size = 0;
    for (const std::string& block : blocks_) size += block.size();
    return size;
}

void AddPageHeader(PageBuffer& lines, std::string_view title) {
    lines.Add("<HTML>");
    lines.Add("<HEAD>");
    lines.AddRow("<TITLE>%s</TITLE>", {title});
    lines.Add("</HEAD>");
    lines.Add("<BODY BACKGROUND=\"Wall.gif\">");
    lines.AddRow("<H1>%s</H1><TABLE BORDER=1 CELLSPACING=4 FONTFACE=\"Helvetica,Arial\">", {title});
}

void AddPageFooter(PageBuffer& lines) {
    lines.Add("</TABLE> <HR>");
    lines.Add("<SPAN STYLE=\"Font-Size : 6pt\">----- Halvoren, a global compagny in motion --------</SPAN>");
    lines.Add("</BODY>");
    lines.Add("</HTML>");
}

} // namespace veldra
