// The page buffer and the page frame shared by every page.
#include "publish/pages/PageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"
#include "platform/ThreadCache.h"

namespace veldra {

namespace {

// The blocks of the standard size, carved from regions. A block a page is done with goes to a free list
// and the next page takes it as it is: pages do not wait for the system to map and clear fresh memory
// for them page by page. The regions stay for the process. They are on the system's normal pages: most
// pages are a few KiB, and a huge page would be cleared whole for the first bytes written to its block.
class BlockPool {
public:
    static BlockPool& Shared() {
        static BlockPool* const pool = new BlockPool; // never destroyed: blocks may outlive static objects
        return *pool;
    }

    char* Take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) AddRegion();
        char* const block = free_.back();
        free_.pop_back();
        return block;
    }
    void Give(char* block) {
        std::lock_guard lock(mutex_);
        free_.push_back(block);
    }

    // Gives the regions no page holds a block of back to the system.
    void ReleaseSpare() {
        std::lock_guard lock(mutex_);
        std::sort(regions_.begin(), regions_.end());
        std::vector<std::size_t> freeInRegion(regions_.size(), 0);
        const auto regionOf = [&](const char* block) {
            return static_cast<std::size_t>(std::upper_bound(regions_.begin(), regions_.end(), block) -
                                            regions_.begin() - 1);
        };
        for (const char* block : free_) ++freeInRegion[regionOf(block)];
        std::erase_if(free_,
                      [&](const char* block) { return freeInRegion[regionOf(block)] == kBlocksPerRegion; });
        std::vector<char*> kept;
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            if (freeInRegion[r] == kBlocksPerRegion)
                delete[] regions_[r];
            else
                kept.push_back(regions_[r]);
        }
        regions_ = std::move(kept);
    }

    std::size_t SpareBytes() {
        std::lock_guard lock(mutex_);
        return free_.size() * PageBuffer::kBlockBytes;
    }

private:
    static constexpr std::size_t kBlocksPerRegion = 16;
    static constexpr std::size_t kRegionBytes = kBlocksPerRegion * PageBuffer::kBlockBytes;

    void AddRegion() {
        regions_.reserve(regions_.size() + 1);
        // Room for every block of every region: a block given back (by a deleter, which may not fail)
        // never needs memory.
        free_.reserve((regions_.size() + 1) * kBlocksPerRegion);
        char* const region = new char[kRegionBytes];
        regions_.push_back(region);
        for (std::size_t k = kBlocksPerRegion; k-- > 0;)
            free_.push_back(region + k * PageBuffer::kBlockBytes);
    }

    std::mutex mutex_;
    std::vector<char*> regions_;
    std::vector<char*> free_;
};

} // namespace

void ReleaseSparePageBlocks() {
    BlockPool::Shared().ReleaseSpare();
}

std::size_t SparePageBlockBytes() {
    return BlockPool::Shared().SpareBytes();
}

void ReleasePageBlock::operator()(char* bytes) const {
    if (capacity == PageBuffer::kBlockBytes)
        BlockPool::Shared().Give(bytes);
    else
        delete[] bytes;
}

void PageBuffer::Clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    if (!blocks_.empty()) blocks_.front().size = 0;
    lineCount_ = 0;
    version_ = NextVersion();
}

std::uint64_t PageBuffer::NextVersion() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

char* PageBuffer::RoomFor(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().size + bytes > blocks_.back().capacity) {
        if (blocks_.empty() || blocks_.back().size > 0) blocks_.emplace_back();
        Block& block = blocks_.back();
        const std::size_t capacity = std::max(kBlockBytes, bytes);
        if (block.capacity < capacity) {
            block.bytes.reset(); // back to the pool before another is taken
            char* const bytes = capacity == kBlockBytes ? BlockPool::Shared().Take() : new char[capacity];
            block.bytes = std::unique_ptr<char[], ReleasePageBlock>(bytes, ReleasePageBlock{capacity});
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

namespace {
std::atomic<RowTexts> pageTexts{RowTexts::AsTheyAre};
} // namespace

void SetPageTexts(RowTexts form) {
    pageTexts = form;
}

RowTexts PageTexts() {
    return pageTexts.load(std::memory_order_relaxed);
}

std::string_view PageBuffer::AddRow(const RowFormat& format, std::initializer_list<std::string_view> texts) {
    const RowTexts form = PageTexts();
    const std::size_t size = format.FilledSize(texts, form);
    char* const row = RoomFor(size + 2);
    char* end = format.Fill(row, texts, form);
    *end++ = '\r';
    *end = '\n';
    ++lineCount_;
    return {row, size};
}

namespace {

// The bytes of the whole lines at the start of bytes that fit in room bytes, each with its CR LF.
std::size_t WholeLinesWithin(std::string_view bytes, std::size_t room) {
    if (bytes.size() <= room) return bytes.size();
    for (std::size_t end = room; end >= 2; --end)
        if (bytes[end - 1] == '\n' && bytes[end - 2] == '\r') return end;
    return 0;
}

} // namespace

void PageBuffer::AddLines(std::string_view bytes, std::size_t lines) {
    // A line lies in one block with its CR LF, as Add leaves it: the bytes are cut between lines.
    while (!bytes.empty()) {
        const std::size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().size;
        std::size_t take = WholeLinesWithin(bytes, room);
        if (take == 0) {
            const std::size_t firstLine = bytes.find("\r\n");
            take = WholeLinesWithin(
                bytes,
                std::max(kBlockBytes, firstLine == std::string_view::npos ? bytes.size() : firstLine + 2));
        }
        std::memcpy(RoomFor(take), bytes.data(), take);
        bytes.remove_prefix(take);
    }
    lineCount_ += lines;
}

void PageBuffer::TakeLines(PageBuffer& other) {
    blocks_.reserve(blocks_.size() + other.blocks_.size()); // nothing is moved unless all can be
    for (Block& block : other.blocks_)
        if (block.size > 0) blocks_.push_back(std::move(block));
    lineCount_ += other.lineCount_;
    other.blocks_.clear();
    other.lineCount_ = 0;
    other.version_ = NextVersion();
}

std::string PageBuffer::Text() const {
    std::string text;
    text.reserve(Size());
    for (const Block& block : blocks_) text.append(block.bytes.get(), block.size);
    return text;
}

std::vector<std::string_view> PageBuffer::Pieces() const {
    return PiecesFrom(0);
}

std::vector<std::string_view> PageBuffer::PiecesFrom(std::size_t offset) const {
    std::vector<std::string_view> pieces;
    pieces.reserve(blocks_.size());
    for (const Block& block : blocks_) {
        if (offset >= block.size) {
            offset -= block.size;
            continue;
        }
        pieces.emplace_back(block.bytes.get() + offset, block.size - offset);
        offset = 0;
    }
    return pieces;
}

std::size_t PageBuffer::Size() const {
    std::size_t size = 0;
    for (const Block& block : blocks_) size += block.size;
    return size;
}

namespace {

// The charset name of the system code page in force, made once per change of the settings.
struct PageCharsetCache {
    std::uint64_t generation = 0;
    std::string name;
};

std::string_view PageCharset() {
    PageCharsetCache& cache = ThreadCache<PageCharsetCache>();
    if (const std::uint64_t now = RegionalGeneration(); cache.generation != now) {
        cache.name = BrowserCharsetName(Regional().codePage);
        cache.generation = now;
    }
    return cache.name;
}

} // namespace

void AddPageHeader(PageBuffer& lines, std::string_view title) {
    lines.Add("<HTML>");
    // The page says which character set its bytes are in, so a browser need not guess it.
    static const RowFormat kHead(
        "<HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%s\">");
    lines.AddRow(kHead, {PageCharset()});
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
