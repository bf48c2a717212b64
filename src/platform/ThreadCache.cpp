// Per-thread caches, destroyed at each thread's end by a thread-exit callback of the system's own.
#include "platform/ThreadCache.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace veldra::thread_cache {

namespace {

struct Kept {
    void* object;
    Destroy destroy;
    void** where;
};
using Caches = std::vector<Kept>; // a thread's caches, in the order they were made

[[noreturn]] void Abandon(const char* why) {
    std::fputs(why, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Called by the system with the ending thread's caches, last made first destroyed. On Windows the
// thread's thread_local storage may be gone already, so nothing there is read or written.
void End(void* value, bool clearWhere) {
    auto* caches = static_cast<Caches*>(value);
    for (auto kept = caches->rbegin(); kept != caches->rend(); ++kept) {
        if (clearWhere) *kept->where = nullptr; // a destructor that runs after this one starts afresh
        kept->destroy(kept->object);
    }
    delete caches;
}

#ifdef _WIN32
void NTAPI EndOnWindows(void* value) {
    if (value) End(value, false);
}

DWORD Slot() {
    static const DWORD slot = [] {
        const DWORD made = FlsAlloc(&EndOnWindows);
        if (made == FLS_OUT_OF_INDEXES) Abandon("veldra: no fiber-local slot is left for the thread caches");
        return made;
    }();
    return slot;
}

Caches* Current() {
    return static_cast<Caches*>(FlsGetValue(Slot()));
}

bool MakeCurrent(Caches* caches) {
    return FlsSetValue(Slot(), caches);
}
#else
void EndOnPosix(void* value) {
    End(value, true);
}

pthread_key_t Key() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (pthread_key_create(&made, &EndOnPosix) != 0)
            Abandon("veldra: no thread-specific key is left for the thread caches");
        return made;
    }();
    return key;
}

Caches* Current() {
    return static_cast<Caches*>(pthread_getspecific(Key()));
}

bool MakeCurrent(Caches* caches) {
    return pthread_setspecific(Key(), caches) == 0;
}
#endif

} // namespace

void Keep(void* object, Destroy destroy, void** where) {
    Caches* caches = Current();
    if (!caches) {
        auto made = std::make_unique<Caches>();
        if (!MakeCurrent(made.get())) throw std::bad_alloc();
        caches = made.release();
    }
    caches->push_back({object, destroy, where});
}

} // namespace veldra::thread_cache
