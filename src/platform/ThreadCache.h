// Per-thread caches: the one way an object with a destructor is kept per thread in this system.
#pragma once

#include <cstddef>

namespace veldra {

namespace thread_cache {

// Each cache type's place in a thread's Caches, given once per type on its first use.
constexpr std::size_t kMostTypes = 32;
using Destroy = void (*)(void*);
std::size_t PlaceFor(Destroy destroy);

// A thread's caches, made on its first use of one and freed by our own thread-exit callback of the
// system (a thread-specific key's destructor on POSIX, a fiber-local slot's callback on Windows), which
// is handed this pointer. The C++ runtime's thread_local destructors are never involved: under the
// Windows cross build they run after the thread's thread_local storage has been freed.
struct Caches {
    void* objects[kMostTypes] = {};
};
Caches& Begin();

// Trivially destructible, so the runtime has nothing to run for it when the thread ends.
inline thread_local Caches* own = nullptr;

template <typename Cache> void DestroyOne(void* object) {
    delete static_cast<Cache*>(object);
}

} // namespace thread_cache

// The calling thread's own Cache, default-made on its first use on that thread and destroyed when the
// thread ends. Use it instead of a thread_local object whose destructor does anything; each cache is a
// type of its own (a struct of the caller's), so two callers never share one by chance.
template <typename Cache> Cache& ThreadCache() {
    static const std::size_t place = thread_cache::PlaceFor(&thread_cache::DestroyOne<Cache>);
    thread_cache::Caches* caches = thread_cache::own;
    if (!caches) [[unlikely]]
        caches = &thread_cache::Begin();
    void*& object = caches->objects[place];
    if (!object) [[unlikely]]
        object = new Cache();
    return *static_cast<Cache*>(object);
}

} // namespace veldra
