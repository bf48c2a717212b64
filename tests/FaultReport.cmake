# Runs the fault probe (tests/support/FaultProbe.cpp), which faults on purpose: it must not end as a run
# that finished (0, 1 or 2), and on Windows it must end with kFaultStatus (3) and say so on standard error.
# cmake -DPROBE=<program> [-DEMULATOR=<wine>] -DWINDOWS=<ON|OFF> -P this.
execute_process(COMMAND ${EMULATOR} ${PROBE} RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
message(STATUS "the probe ended with ${status}: ${errors}")
if(status MATCHES "^[012]$")
  message(FATAL_ERROR "a fault ended as a finished run, status ${status}")
endif()
if(WINDOWS)
  if(NOT status STREQUAL "3")
    message(FATAL_ERROR "a fault ended with status ${status}, not 3")
  endif()
  if(NOT errors MATCHES "veldra-fault-probe: stopped by an unhandled fault \\(exception 0xC0000005 at 0x[0-9A-F]+\\)")
    message(FATAL_ERROR "no message of the fault on standard error")
  endif()
endif()
