# bmp565_add_pack() in a project of its own, built against the installed
# package, through a picture folder's life:
#   cmake -DBUILD_DIR= -DWORK= -DGENERATOR= -DMODE=EMBED|C_ARRAYS -DPICTURES_SOURCE= -DNOT_OPAQUE=<a .bmp>
#         -DPROJECT_DIR= -P ...
# Built twice (nothing converted the second time); then a picture added,
# changed, two swapped by renaming, one deleted: each converts again and the
# program built shows the new pair; a broken picture and a gap in the
# numbers fail the build, and the next build fails again until mended.
# Every process has a time limit of its own: a hang fails here, in seconds.
set(limit 60)
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(pictures "${WORK}/pictures")
set(build "${WORK}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE status
                OUTPUT_QUIET TIMEOUT ${limit})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()
file(MAKE_DIRECTORY "${pictures}")
foreach(k 000 001 002)
  file(COPY "${PICTURES_SOURCE}/${k}.bmp" DESTINATION "${pictures}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${build}" -G "${GENERATOR}"
                        "-Dbmp565_DIR=${prefix}/share/bmp565/cmake" "-DPICTURES=${pictures}" "-DMODE=${MODE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT ${limit})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring failed:\n${out}")
endif()
file(STRINGS "${build}/CMakeCache.txt" found REGEX "^BMP565_(INSPECT_)?PROGRAM:")
foreach(line IN LISTS found)
  if(NOT line MATCHES "=${prefix}/bin/bmp565(-inspect)?$")
    message(FATAL_ERROR "the program beside the package was not the one found: ${line}")
  endif()
endforeach()

# A program that is not there stops configuring, with a message naming it.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${WORK}/build-missing" -G "${GENERATOR}"
                        "-Dbmp565_DIR=${prefix}/share/bmp565/cmake" "-DPICTURES=${pictures}" "-DMODE=${MODE}"
                        "-DBMP565_PROGRAM=${WORK}/no-bmp565"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT ${limit})
string(REGEX REPLACE "[ \n]+" " " flat "${out}")  # as CMake wraps it
if(status EQUAL 0 OR NOT flat MATCHES "BMP565_PROGRAM is [^ ]*/no-bmp565, which is not a program")
  message(FATAL_ERROR "configuring with a missing program did not stop with a message naming it:\n${out}")
endif()

# build(<what> <expect>): <expect> is "converts", "nothing" or "fails".
function(build what expect)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out TIMEOUT ${limit})
  string(FIND "${out}" "converting the pictures of pack images" converted)
  if(expect STREQUAL "fails")
    if(status EQUAL 0)
      message(FATAL_ERROR "${what}: the build did not fail:\n${out}")
    endif()
    foreach(file TABLE.BIN BMPDATA.BIN images.h images_embed.c images_arrays.c)
      if(EXISTS "${build}/images/${file}")
        message(FATAL_ERROR "${what}: the failed build left ${file}")
      endif()
    endforeach()
    message(STATUS "${what}: the build failed, as it must")
    return()
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: the build failed:\n${out}")
  endif()
  if(expect STREQUAL "nothing" AND NOT converted EQUAL -1)
    message(FATAL_ERROR "${what}: the pictures were converted again:\n${out}")
  endif()
  if(expect STREQUAL "converts" AND converted EQUAL -1)
    message(FATAL_ERROR "${what}: the pictures were not converted again:\n${out}")
  endif()
  # The program holds the pair the installed inspector reads in the build.
  execute_process(COMMAND "${build}/show_pack" RESULT_VARIABLE status OUTPUT_VARIABLE shown TIMEOUT ${limit})
  execute_process(COMMAND "${prefix}/bin/bmp565-inspect" "${build}/images" OUTPUT_VARIABLE report TIMEOUT ${limit})
  string(REGEX MATCH "CRC-32: [^\n]*" crcs "${report}")
  string(REGEX MATCH "^[0-9]+" count "${shown}")
  if(NOT status EQUAL 0 OR NOT shown MATCHES "${crcs}" OR NOT count EQUAL ${ARGV2})
    message(FATAL_ERROR "${what}: the program shows\n${shown}\nfor the pair\n${report}\n(${ARGV2} pictures expected)")
  endif()
  message(STATUS "${what}: ${count} pictures, ${crcs}")
  set(last_crcs "${crcs}" PARENT_SCOPE)
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

function(differs what)
  if(last_crcs STREQUAL "${previous}")
    message(FATAL_ERROR "${what}: the pair did not change")
  endif()
endfunction()

# A picture as an editor saves it: new bytes, a new time of change.
function(put from to)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy "${from}" "${to}")
  file(TOUCH "${to}")
endfunction()

build("first build" converts 3)
build("second build" nothing 3)
set(previous "${last_crcs}")
# A picture whose pixels are not opaque: bmp565's note passed on.
put("${NOT_OPAQUE}" "${pictures}/003.bmp")
build("003.bmp added" converts 4)
if(NOT last_out MATCHES "not opaque")
  message(FATAL_ERROR "003.bmp added: bmp565's note on pixels that are not opaque was not passed on")
endif()
put("${pictures}/000.bmp" "${pictures}/001.bmp")
build("001.bmp changed" converts 4)
differs("001.bmp changed")
set(previous "${last_crcs}")
build("nothing changed" nothing 4)
file(RENAME "${pictures}/000.bmp" "${pictures}/swap")
file(RENAME "${pictures}/002.bmp" "${pictures}/000.bmp")
file(RENAME "${pictures}/swap" "${pictures}/002.bmp")
build("000.bmp and 002.bmp swapped by renaming" converts 4)
differs("000.bmp and 002.bmp swapped by renaming")
file(REMOVE "${pictures}/003.bmp")
build("003.bmp deleted" converts 3)

file(WRITE "${pictures}/001.bmp" "not a picture")
build("001.bmp broken" fails)
build("001.bmp still broken" fails)
put("${pictures}/002.bmp" "${pictures}/001.bmp")
build("001.bmp mended" converts 3)
file(RENAME "${pictures}/002.bmp" "${pictures}/004.bmp")
build("002.bmp renamed 004.bmp, a gap" fails)
build("the gap still there" fails)
file(RENAME "${pictures}/004.bmp" "${pictures}/002.bmp")
build("the gap closed" converts 3)
build("nothing changed" nothing 3)
file(REMOVE_RECURSE "${WORK}")
