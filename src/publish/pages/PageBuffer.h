// The page buffer every page is composed in, and the page frame that opens and closes each page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextRoutines.h"

namespace veldra {

// Lines are kept as the bytes of the text file form (each followed by CR LF), so a page costs no
// more memory than its file. The bytes lie in blocks of a fixed size that are never moved once
// filled: a growing page is not copied, and a big one holds at most one block more than its file (and
// one more for each buffer whose lines it took).
// A page buffer's blocks of the standard size are kept for the next pages when a page is done with them.
struct ReleasePageBlock {
    std::size_t capacity = 0;
    void operator()(char* bytes) const;
};

class PageBuffer {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;

    void Clear(); // keeps the first block's storage for the next page
    void Add(std::string_view line);
    // Appends one line filled from a row format; returns the filled row, which stays where it is
    // until the next Clear.
    std::string_view AddRow(const RowFormat& format, std::initializer_list<std::string_view> texts);
    // Appends lines as a page's file holds them, each followed by CR LF (as an earlier composition of the
    // same lines left them), counted as that many page lines.
    void AddLines(std::string_view bytes, std::size_t lines);
    // Appends every line of another buffer, taking its blocks as they are instead of copying them; the
    // other buffer is left empty.
    void TakeLines(PageBuffer& other);

    std::string Text() const;                     // the file's bytes, joined
    std::vector<std::string_view> Pieces() const; // the file's bytes in order, as they lie
    std::vector<std::string_view> PiecesFrom(std::size_t offset) const; // ... from this byte on
    std::size_t Size() const;                                           // bytes
    std::size_t LineCount() const { return lineCount_; }
    bool Empty() const { return lineCount_ == 0; }
    // Another value after every Clear, and for every buffer made: lines are only ever appended in between,
    // so a buffer of the same version and size holds the same bytes.
    std::uint64_t Version() const { return version_; }

private:
    struct Block {
        // Not cleared before use: only the first size bytes are ever read.
        std::unique_ptr<char[], ReleasePageBlock> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    char* RoomFor(std::size_t bytes); // where the next bytes go; they are counted as written

    static std::uint64_t NextVersion();

    std::vector<Block> blocks_;
    std::size_t lineCount_ = 0;
    std::uint64_t version_ = NextVersion();
};

// The blocks of finished pages are kept for the next pages of the process. This gives back the memory
// of those that no page holds now (a program that keeps running after a run calls it); what is left
// spare is counted by SparePageBlockBytes.
void ReleaseSparePageBlocks();
std::size_t SparePageBlockBytes();

// How every page of the process fills its rows and titles (see RowTexts): as they are, unless set
// before a run. The record of what was published counts it among the settings.
void SetPageTexts(RowTexts form);
RowTexts PageTexts();

// The six header lines; the second declares the system code page of the settings in force as the
// page's character set.
void AddPageHeader(PageBuffer& lines, std::string_view title);
void AddPageFooter(PageBuffer& lines);

} // namespace veldra
