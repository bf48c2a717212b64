// Standard library parts that not every C++ library has yet, in forms that build with all of them
// (GNU libstdc++, LLVM libc++, the Windows cross compiler's).
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <version>

#if !defined(__cpp_lib_to_chars)
#include <fast_float/fast_float.h>
#endif

namespace veldra {

// std::from_chars for a double: the library's own where it has one, else fast_float, with the
// library's answer for a number out of range (result_out_of_range, value untouched).
inline std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value, format);
#else
    double parsed = 0;
    fast_float::chars_format fastFormat = fast_float::chars_format::general;
    if (format == std::chars_format::fixed) fastFormat = fast_float::chars_format::fixed;
    if (format == std::chars_format::scientific) fastFormat = fast_float::chars_format::scientific;
    const auto answer = fast_float::from_chars(first, last, parsed, fastFormat);
    if (answer.ec != std::errc()) return {answer.ptr, answer.ec};
    // fast_float gives infinity for a number too large and zero for one too small to hold.
    bool tooSmall = false;
    if (parsed == 0) {
        for (const char* c = first; c != answer.ptr && *c != 'e' && *c != 'E'; ++c)
            if (*c >= '1' && *c <= '9') tooSmall = true;
    }
    if (std::isinf(parsed) || tooSmall) return {answer.ptr, std::errc::result_out_of_range};
    value = parsed;
    return {answer.ptr, std::errc()};
#endif
}

// A thread that is joined when it goes, as std::jthread is (without its stop token, which we do not use).
class JoiningThread {
public:
    template <typename Function, typename... Arguments>
    explicit JoiningThread(Function&& function, Arguments&&... arguments)
        : thread_(std::forward<Function>(function), std::forward<Arguments>(arguments)...) {}
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~JoiningThread() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Bytes left uninitialised, to be overwritten at once (std::make_unique_for_overwrite<char[]>).
inline std::unique_ptr<char[]> NewBytes(std::size_t count) {
    return std::unique_ptr<char[]>(new char[count]);
}

} // namespace veldra
