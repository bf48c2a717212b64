// Per-thread caches: the one way an object with a destructor is kept per thread in this system.
#pragma once

#include <memory>

namespace veldra {

namespace thread_cache {

using Destroy = void (*)(void*);

// Hands the calling thread's new cache to our own thread-exit callback of the system (a thread-specific
// key's destructor on POSIX, a fiber-local slot's callback on Windows), which destroys it as the thread
// ends, from a list the callback is handed; `where` is set to null then where the system allows it. The
// C++ runtime's thread_local destructors are never involved: under the Windows cross build they run
// after the thread's thread_local storage has been freed.
void Keep(void* object, Destroy destroy, void** where);

template <typename Cache> void DestroyOne(void* object) {
    delete static_cast<Cache*>(object);
}

// Each thread's cache of each type. A pointer is trivially destructible, so the runtime has nothing to
// run for it when the thread ends.
template <typename Cache> inline thread_local Cache* own = nullptr;

template <typename Cache> Cache& Make() {
    auto made = std::make_unique<Cache>();
    Keep(made.get(), &DestroyOne<Cache>, reinterpret_cast<void**>(&own<Cache>));
    own<Cache> = made.release();
    return *own<Cache>;
}

} // namespace thread_cache

// The calling thread's own Cache, default-made on its first use on that thread and destroyed when the
// thread ends. Use it instead of a thread_local object whose destructor does anything; each cache is a
// type of its own (a struct of the caller's), so two callers never share one by chance.
template <typename Cache> Cache& ThreadCache() {
    if (Cache* cache = thread_cache::own<Cache>) [[likely]]
        return *cache;
    return thread_cache::Make<Cache>();
}

} // namespace veldra
