// libveldra-failalloc: an LD_PRELOAD shim that makes chosen allocations of a program fail, as when the
// system has no memory left, or a chosen write, as when the disk is full. Counting starts when main is
// entered (what runs before main is the C and C++ libraries' own start-up, which no program can survive), so
// allocation k is the same one in every run of the same program on the same input, provided it runs one
// thread.
//
//   VELDRA_FAIL_ALLOC_AT=k        allocation k (1 is the first after main is entered) fails...
//   VELDRA_FAIL_ALLOC_RUN=n       ...and the n-1 after it (default 1; 0: every one after it)
//   VELDRA_FAIL_ALLOC_COUNT=path  the number of allocations made after main is entered, written to path
//                                 when the program ends (normally or by exit)
//   VELDRA_FAIL_ALLOC_TRACE=1     on SIGABRT or SIGSEGV, the stack is written to stderr (to find where)
//   VELDRA_FAIL_ALLOC_WHERE=1     the stack of allocation k is written to stderr (to find what failed)
//   VELDRA_FAIL_ALLOC_UNDER=name  only allocations made under a function whose (mangled) name holds
//                                 name are counted, and so can fail: those of one library's routine
//   VELDRA_FAIL_WRITE_AT=k        the k-th write() to a file after main (not to stdout or stderr) fails
//                                 with ENOSPC; the count file has the number of such writes on its
//                                 second line
//
// Covered: malloc, calloc, realloc, reallocarray, aligned_alloc, posix_memalign, memalign, valloc,
// pvalloc; operator new and its aligned forms call these. free is left alone. A failure returns null
// with errno ENOMEM, as the C library does.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* data, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> made{0};
std::uint64_t failFrom = 0; // 0: none fails
std::uint64_t failTo = 0;   // one past the last that fails
char countPath[4096];
bool tellWhere = false;
char under[256]; // empty: every allocation counts
std::atomic<std::uint64_t> writes{0};
std::uint64_t failWriteAt = 0; // 0: none fails

std::uint64_t NumberOf(const char* text) {
    std::uint64_t value = 0;
    if (text)
        for (; *text >= '0' && *text <= '9'; ++text)
            value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    return value;
}

// Whether a function named so is on the stack; only the libraries' exported names are known.
bool MadeUnder() {
    void* frames[96];
    const int count = backtrace(frames, 96);
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && std::strstr(info.dli_sname, under)) return true;
    }
    return false;
}

// True when this allocation is to fail.
bool Fails() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    if (under[0] && !MadeUnder()) return false;
    const std::uint64_t k = made.fetch_add(1, std::memory_order_relaxed) + 1;
    if (failFrom == 0 || k < failFrom || k >= failTo) return false;
    if (k == failFrom && tellWhere) {
        void* frames[64];
        const int count = backtrace(frames, 64); // loaded before: it allocates nothing now
        static const char head[] = "-- the allocation that fails:\n";
        if (write(STDERR_FILENO, head, sizeof head - 1) < 0) {
        }
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    errno = ENOMEM;
    return true;
}

void WriteCount() {
    if (!countPath[0]) return;
    armed.store(false);
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%llu\n%llu\n", static_cast<unsigned long long>(made.load()),
                      static_cast<unsigned long long>(writes.load()));
    const int file = open(countPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    if (write(file, text, static_cast<std::size_t>(length)) < 0) {
    }
    close(file);
}

void WriteStack(int signal) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

using Main = int (*)(int, char**, char**);
Main realMain = nullptr;

int CountingMain(int argc, char** argv, char** env) {
    failFrom = NumberOf(std::getenv("VELDRA_FAIL_ALLOC_AT"));
    const std::uint64_t run =
        std::getenv("VELDRA_FAIL_ALLOC_RUN") ? NumberOf(std::getenv("VELDRA_FAIL_ALLOC_RUN")) : 1;
    failTo = run == 0 ? UINT64_MAX : failFrom + run;
    if (const char* path = std::getenv("VELDRA_FAIL_ALLOC_COUNT");
        path && std::strlen(path) < sizeof countPath) {
        std::strcpy(countPath, path);
        std::atexit(WriteCount); // registered before main runs: called after everything main registers
    }
    tellWhere = std::getenv("VELDRA_FAIL_ALLOC_WHERE") != nullptr;
    if (const char* name = std::getenv("VELDRA_FAIL_ALLOC_UNDER"); name && std::strlen(name) < sizeof under)
        std::strcpy(under, name);
    failWriteAt = NumberOf(std::getenv("VELDRA_FAIL_WRITE_AT"));
    if (std::getenv("VELDRA_FAIL_ALLOC_TRACE") || tellWhere || under[0]) {
        void* frame;
        backtrace(&frame, 1); // loads what backtrace needs now, while memory is there
        std::signal(SIGABRT, WriteStack);
        std::signal(SIGSEGV, WriteStack);
    }
    armed.store(true);
    const int status = realMain(argc, argv, env);
    WriteCount();
    countPath[0] = '\0';
    return status;
}

} // namespace

extern "C" {

// The C library's start calls main through this: it is where counting begins.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stackEnd) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    realMain = main;
    return start(CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
}

ssize_t __write(int file, const void* data, std::size_t count); // the C library's own, under its own name

ssize_t write(int file, const void* data, std::size_t count) {
    if (armed.load(std::memory_order_relaxed) && file > STDERR_FILENO &&
        writes.fetch_add(1, std::memory_order_relaxed) + 1 == failWriteAt) {
        errno = ENOSPC;
        return -1;
    }
    return __write(file, data, count);
}

void* malloc(std::size_t size) {
    return Fails() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    return Fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* data, std::size_t size) {
    if (data && size == 0) return __libc_realloc(data, 0); // a free, which cannot fail
    return Fails() ? nullptr : __libc_realloc(data, size);
}

void* reallocarray(void* data, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(data, count * size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return Fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (Fails()) return ENOMEM;
    void* data = __libc_memalign(alignment, size);
    if (!data) return ENOMEM;
    *out = data;
    return 0;
}

void* valloc(std::size_t size) {
    return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

} // extern "C"
