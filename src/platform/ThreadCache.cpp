// Per-thread caches, freed at each thread's end by a thread-exit callback of the system's own.
#include "platform/ThreadCache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace veldra::thread_cache {

namespace {

// Constant-initialised and trivially destructible: valid for every thread's end, even one that comes
// after the program's static objects are gone.
std::atomic<Destroy> destroys[kMostTypes] = {};
std::atomic<std::size_t> typeCount{0};

[[noreturn]] void Abandon(const char* why) {
    std::fputs(why, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Called by the system with the ending thread's caches: it destroys them without reading any thread_local.
void End(void* value) {
    auto* caches = static_cast<Caches*>(value);
    if (!caches) return;
    const std::size_t count = std::min(typeCount.load(std::memory_order_acquire), kMostTypes);
    for (std::size_t i = 0; i < count; ++i)
        if (void* object = caches->objects[i]) destroys[i].load(std::memory_order_acquire)(object);
    delete caches;
}

#ifdef _WIN32
void NTAPI EndOnWindows(void* value) {
    End(value);
}

DWORD Slot() {
    static const DWORD slot = [] {
        const DWORD made = FlsAlloc(&EndOnWindows);
        if (made == FLS_OUT_OF_INDEXES) Abandon("veldra: no fiber-local slot is left for the thread caches");
        return made;
    }();
    return slot;
}
#else
pthread_key_t Key() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (pthread_key_create(&made, [](void* value) {
                own = nullptr; // a destructor that runs after this one starts afresh
                End(value);
            }) != 0)
            Abandon("veldra: no thread-specific key is left for the thread caches");
        return made;
    }();
    return key;
}
#endif

} // namespace

std::size_t PlaceFor(Destroy destroy) {
    // A place's destroyer is in before any thread can hold an object of its type: the object is made
    // only once this returns.
    const std::size_t place = typeCount.fetch_add(1, std::memory_order_acq_rel);
    if (place >= kMostTypes) Abandon("veldra: more types of thread cache than ThreadCache.h makes room for");
    destroys[place].store(destroy, std::memory_order_release);
    return place;
}

Caches& Begin() {
    auto* caches = new Caches();
#ifdef _WIN32
    if (!FlsSetValue(Slot(), caches)) {
        delete caches;
        throw std::bad_alloc();
    }
#else
    if (pthread_setspecific(Key(), caches) != 0) {
        delete caches;
        throw std::bad_alloc();
    }
#endif
    own = caches;
    return *caches;
}

} // namespace veldra::thread_cache
