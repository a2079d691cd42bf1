# Cross-compiling for 64-bit Windows with Debian's g++-mingw-w64-x86-64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Tests then run under Wine (wine64 on the PATH, or set CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BMP565_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model is the one GoogleTest builds with.
find_program(CMAKE_CXX_COMPILER NAMES ${BMP565_MINGW_PREFIX}-g++-posix ${BMP565_MINGW_PREFIX}-g++ REQUIRED)
# GoogleTest's project also enables C.
find_program(CMAKE_C_COMPILER NAMES ${BMP565_MINGW_PREFIX}-gcc-posix ${BMP565_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${BMP565_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BMP565_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(BMP565_WINE NAMES wine wine64 PATHS /usr/lib/wine)
  if(BMP565_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BMP565_WINE})
  endif()
endif()
