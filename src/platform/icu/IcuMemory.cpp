// ICU's memory: the C library's, and when that has none left, a fixed reserve of our own. Some of ICU's
// code does not survive a failed allocation (it crashes, or quietly falls back to the root locale's
// data), so ICU is never handed one while the reserve lasts; a draw on the reserve then fails the run at
// its next check, as a lack of memory anywhere else does.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <malloc.h>
#include <unicode/uclean.h>

#include "platform/System.h"

namespace veldra {

namespace {

// Far more than ICU takes between a draw and the run's next check (a collator's or a locale's data
// made whole). Static, so the system commits it when the program starts, not when memory runs out.
constexpr std::size_t kReserveSize = std::size_t{1} << 20;
constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kNone = SIZE_MAX;

// The reserve is a stack of blocks, each after a header that tells its size and where the block below
// it begins; a freed block is taken off once every block above it is.
struct alignas(kAlignment) Header {
    std::size_t size;  // of the block after the header
    std::size_t below; // the offset of the header of the block below, kNone for the first
    bool freed;
};

alignas(kAlignment) unsigned char reserve[kReserveSize];
std::size_t top = 0;      // the first free byte
std::size_t last = kNone; // the topmost block's header
std::mutex reserveLock;
std::atomic<bool> drawn{false};

bool InReserve(const void* data) {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = reinterpret_cast<std::uintptr_t>(reserve);
    return at >= begin && at < begin + kReserveSize;
}

Header* HeaderOf(void* data) {
    return static_cast<Header*>(data) - 1;
}

// Null when the reserve has no room either: then ICU meets the failure after all.
void* Draw(std::size_t size) {
    drawn.store(true);
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    std::lock_guard<std::mutex> hold(reserveLock);
    if (rounded < size || kReserveSize - top < sizeof(Header) + rounded) return nullptr;
    auto* header = new (reserve + top) Header{rounded, last, false};
    last = top;
    top += sizeof(Header) + rounded;
    return header + 1;
}

void GiveBack(void* data) {
    std::lock_guard<std::mutex> hold(reserveLock);
    HeaderOf(data)->freed = true;
    while (last != kNone) {
        const auto* header = reinterpret_cast<const Header*>(reserve + last);
        if (!header->freed) break;
        top = last;
        last = header->below;
    }
}

void* U_CALLCONV Allocate(const void*, std::size_t size) {
    if (void* data = std::malloc(size)) return data;
    return Draw(size);
}

void U_CALLCONV Free(const void*, void* data) {
    if (InReserve(data))
        GiveBack(data);
    else
        std::free(data);
}

void* U_CALLCONV Reallocate(const void*, void* data, std::size_t size) {
    if (!data) return Allocate(nullptr, size);
    if (InReserve(data)) {
        const std::size_t held = HeaderOf(data)->size;
        if (size <= held) return data;
        void* moved = Allocate(nullptr, size);
        if (moved) {
            std::memcpy(moved, data, held);
            GiveBack(data);
        }
        return moved;
    }
    if (void* moved = std::realloc(data, size)) return moved;
    void* moved = Draw(size);
    if (moved) {
        std::memcpy(moved, data, std::min(size, malloc_usable_size(data)));
        std::free(data);
    }
    return moved;
}

// Set when the program starts, before any ICU call of ours. What ICU took from the C library before
// (a toolkit's own use of it) is given back to the C library, since it is outside the reserve.
const bool installed = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, Allocate, Reallocate, Free, &status);
    return U_SUCCESS(status);
}();

} // namespace

void system::ThrowIfReserveDrawn() {
    (void)installed;
    if (drawn.exchange(false)) throw std::bad_alloc();
}

} // namespace veldra
