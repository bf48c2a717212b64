// Hints to the system about how a big buffer will be used; without them the buffer works the same.
#pragma once

#include <cstddef>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace veldra {

// Asks for huge pages over a buffer that is about to be filled and then read out of order (a table
// read whole): far fewer page faults while it is read and TLB misses while it is visited.
void AdviseHugePages(void* data, std::size_t size);

// Lets the memory a run frees be used again by the run rather than given back to the system at once,
// which costs the system a fresh, cleared page each time it is taken anew. Called once at start-up.
// The heap is left on the system's normal pages: a huge page is cleared whole the first time any byte
// of it is touched, and a run touches little of most of its heap.
void KeepFreedMemoryForReuse();

// Asks for bytes about to be read to be brought into the cache, so a visit out of order does not
// wait for memory at each step.
inline void PrefetchBytes(const void* data, std::size_t size) {
    constexpr std::size_t kCacheLine = 64;
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < size; offset += kCacheLine) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(bytes + offset);
#elif defined(_MSC_VER)
        _mm_prefetch(bytes + offset, _MM_HINT_T0);
#endif
    }
}

} // namespace veldra
