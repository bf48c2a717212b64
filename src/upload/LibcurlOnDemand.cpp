// libcurl's functions that the host session calls, loading the library on the first call: a run that
// sends nothing does not pay for mapping libcurl and its thirty libraries of TLS, SSH and Kerberos.
#ifndef _WIN32

#define CURL_DISABLE_TYPECHECK // these are the functions themselves, not the checked calls
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Libcurl {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    void (*easyReset)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

template <typename Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library once per process; null when it cannot be loaded, so a session cannot start.
const Libcurl* Loaded() {
    static Libcurl functions;
    static const Libcurl* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        Libcurl& f = functions;
        if (Resolve(library, "curl_global_init", f.globalInit) &&
            Resolve(library, "curl_easy_init", f.easyInit) &&
            Resolve(library, "curl_easy_cleanup", f.easyCleanup) &&
            Resolve(library, "curl_easy_reset", f.easyReset) &&
            Resolve(library, "curl_easy_setopt", f.easySetopt) &&
            Resolve(library, "curl_easy_perform", f.easyPerform) &&
            Resolve(library, "curl_easy_getinfo", f.easyGetinfo) &&
            Resolve(library, "curl_easy_strerror", f.easyStrerror) &&
            Resolve(library, "curl_slist_append", f.slistAppend) &&
            Resolve(library, "curl_slist_free_all", f.slistFreeAll))
            loaded = &functions;
    });
    return loaded;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Libcurl* curl = Loaded();
    return curl ? curl->globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const Libcurl* curl = Loaded();
    return curl ? curl->easyInit() : nullptr;
}

// The calls below come only with a handle or a list, which exist only once the library is loaded.
void curl_easy_cleanup(CURL* handle) {
    if (handle) Loaded()->easyCleanup(handle);
}

void curl_easy_reset(CURL* handle) {
    Loaded()->easyReset(handle);
}

// An option's number tells the type of its value, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list values;
    va_start(values, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = Loaded()->easySetopt(handle, option, va_arg(values, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = Loaded()->easySetopt(handle, option, va_arg(values, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = Loaded()->easySetopt(handle, option, va_arg(values, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        code = Loaded()->easySetopt(handle, option, va_arg(values, curl_off_t));
    else
        code = Loaded()->easySetopt(handle, option, va_arg(values, void*));
    va_end(values);
    return code;
}

CURLcode curl_easy_perform(CURL* handle) {
    return Loaded()->easyPerform(handle);
}

// Every kind of information is given back through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list values;
    va_start(values, info);
    const CURLcode code = Loaded()->easyGetinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return code;
}

const char* curl_easy_strerror(CURLcode code) {
    const Libcurl* curl = Loaded();
    return curl ? curl->easyStrerror(code) : "libcurl is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Libcurl* curl = Loaded();
    return curl ? curl->slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list) Loaded()->slistFreeAll(list);
}

} // extern "C"

#endif
