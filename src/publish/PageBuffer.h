// The page buffer every page is composed in, and the page frame that opens and closes each page.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace veldra {

// Lines are kept as the bytes of the text file form (each followed by CR LF), so a page costs no
// more memory than its file. The bytes lie in blocks of a fixed size that are never moved once
// filled: a growing page is not copied, and a big one holds at most one block more than its file.
class PageBuffer {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;

    void Clear(); // keeps the first block's storage for the next page
    void Add(std::string_view line);
    // Appends one line filled from a row format (see FillRow).
    void AddRow(std::string_view format, std::initializer_list<std::string_view> texts);

    std::string Text() const;                     // the file's bytes, joined
    std::vector<std::string_view> Pieces() const; // the file's bytes in order, as they lie
    std::size_t Size() const;                     // bytes
    std::size_t LineCount() const { return lineCount_; }
    bool Empty() const { return lineCount_ == 0; }

private:
    std::string& RoomFor(std::size_t bytes); // the block the next bytes go into

    std::vector<std::string> blocks_;
    std::size_t lineCount_ = 0;
};

void AddPageHeader(PageBuffer& lines, std::string_view title);
void AddPageFooter(PageBuffer& lines);

} // namespace veldra
