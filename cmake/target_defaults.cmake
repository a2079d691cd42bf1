# Settings for every target of the project: warnings, sanitizers, and on
# MinGW static runtimes, so that a Windows program needs no DLLs beside it.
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
  if(BMP565_FUZZ)
    # Coverage feedback for libFuzzer from every unit it reaches.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
