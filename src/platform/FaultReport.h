// A fault that nothing handles ends the program with a message and a status of its own, on every system.
#pragma once

namespace veldra {

// The status a program ends with on Windows after a fault that nothing handled (an access violation, a
// stack overflow, ...): as abort() does there, and never the 0, 1 or 2 of a finished run.
constexpr int kFaultStatus = 3;

// Makes such a fault, on any thread, write "<program>: stopped by an unhandled fault ..." with the
// fault's code and address to standard error and end the process at once with kFaultStatus, instead
// of leaving it to the system's debugger or error report (under which the status may even be 0). On
// other systems a fault already ends the program by its signal, which is left as it is.
void ReportUnhandledFaults(const char* program);

} // namespace veldra
