// Unhandled faults on Windows: a message on standard error and kFaultStatus.
#include "platform/FaultReport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace veldra {

#ifdef _WIN32

namespace {

const char* programName = "veldra";

// The filter runs on the faulting thread, whose heap or C runtime may be the damaged part: it formats
// into its own buffer and writes with the system's call alone.
void Append(char*& at, const char* end, const char* text) {
    while (*text && at < end) *at++ = *text++;
}

void AppendHex(char*& at, const char* end, unsigned long long value, int digits) {
    Append(at, end, "0x");
    for (int shift = 4 * (digits - 1); shift >= 0 && at < end; shift -= 4)
        *at++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
}

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* fault) {
    char message[256];
    char* at = message;
    const char* end = message + sizeof message;
    Append(at, end, programName);
    Append(at, end, ": stopped by an unhandled fault (exception ");
    AppendHex(at, end, fault->ExceptionRecord->ExceptionCode, 8);
    Append(at, end, " at ");
    AppendHex(at, end, reinterpret_cast<unsigned long long>(fault->ExceptionRecord->ExceptionAddress), 16);
    Append(at, end, ")\r\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(at - message), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kFaultStatus); // nothing more of the process runs
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void ReportUnhandledFaults(const char* program) {
    programName = program;
    // No dialog of the system's error report either, where one would wait for a click.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&EndOnFault);
}

#else

void ReportUnhandledFaults(const char*) {}

#endif

} // namespace veldra
