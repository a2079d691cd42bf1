# Settings for every target of the project: warnings, sanitizers, the
# distribution's hardening on Linux, and on MinGW static runtimes, so that a
# Windows program needs no DLLs beside it.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# The hardening Debian builds its packages with: checked buffer functions,
# stack protection, a read-only relocation table bound at start-up, and
# position-independent executables. Left out of the sanitizer and fuzz
# builds (their run-time replaces these checks) and of Windows builds.
option(BMP565_HARDENING "Build with the distribution's hardening flags (Linux, GCC or Clang)" ON)
set(bmp565_hardening OFF)
if(BMP565_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT BMP565_SANITIZE)
  check_cxx_compiler_flag(-fstack-protector-strong BMP565_HAVE_STACK_PROTECTOR_STRONG)
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:-z,relro" "LINKER:-z,now")
  check_cxx_source_compiles("int main() { return 0; }" BMP565_HAVE_Z_NOW)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(bmp565_hardening ON)
endif()

function(bmp565_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    # fopen, strerror and getenv are used as the C standard defines them.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    if(BMP565_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(BMP565_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  if(BMP565_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(MINGW)
    target_link_options(${target} PRIVATE -static)
  endif()
  if(bmp565_hardening)
    # _FORTIFY_SOURCE needs optimisation; glibc warns without it.
    target_compile_options(
      ${target} PRIVATE
      "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    if(BMP565_HAVE_STACK_PROTECTOR_STRONG)
      target_compile_options(${target} PRIVATE -fstack-protector-strong)
    endif()
    if(BMP565_HAVE_Z_NOW)
      target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
    endif()
  endif()
  if(BMP565_FUZZ)
    # Coverage feedback for libFuzzer from every unit it reaches.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
