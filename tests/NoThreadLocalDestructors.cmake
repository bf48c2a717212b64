# Fails when an object file of ours registers a destructor for a thread_local object (a call to
# __cxa_thread_atexit): the C++ runtime of the Windows cross build runs those after the thread's
# thread_local storage is freed. Objects with destructors are kept per thread through ThreadCache<>
# (src/platform/ThreadCache.h) instead. cmake -DNM=<nm> -DFILES=<objects and archives, |-separated> -P this.
string(REPLACE "|" ";" FILES "${FILES}")
set(failed_files 0)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -A -u ${file} OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not list ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]*__cxa_thread_atexit[^\n]*" found "${listed}")
  foreach(line IN LISTS found)
    string(REGEX REPLACE ":[^:]*__cxa_thread_atexit.*" "" where "${line}")
    message(SEND_ERROR "a thread_local object with a destructor in ${where}: keep it in a ThreadCache<> instead")
    math(EXPR failed_files "${failed_files} + 1")
  endforeach()
endforeach()
if(failed_files EQUAL 0)
  list(LENGTH FILES count)
  message(STATUS "no thread_local destructors in ${count} files")
endif()
