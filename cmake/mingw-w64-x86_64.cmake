# Cross-builds for 64-bit Windows with mingw-w64 (Debian g++-mingw-w64-x86-64-posix: its threads are
# the C++ library's own), linked statically so the programs need no DLLs beside them, and run under
# Wine wherever the build runs one of its programs (the tests, the test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY) # header-only ones (CLI11) are named by <Package>_DIR

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64, through the script that starts it the same way every time.
if(EXISTS /usr/lib/wine/wine64)
  set(VELDRA_WINE "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine")
endif()
if(VELDRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRA_WINE})
endif()
