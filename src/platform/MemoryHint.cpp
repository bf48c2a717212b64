// Memory hints where the system offers them (Linux's transparent huge pages); elsewhere nothing.
#include "platform/MemoryHint.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veldra {

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 4 * kHugePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // A page is composed in blocks of 1 MiB that the allocator would otherwise map and unmap one by one,
    // and it hands the heap's free top back to the system at each free: every fresh page is then
    // cleared by the system again before it is written.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

} // namespace veldra
