# bmp565_add_pack(): a folder of pictures turned into the device pair at
# build time, for a firmware project (from find_package(bmp565), or from a
# host project that added the bmp565 sources).
#
#   bmp565_add_pack(<name> PICTURES <folder> [NAMES <name>...]
#                   [OUTPUT_DIRECTORY <dir>] [HEADER <file>] [C_ARRAYS] [EMBED])
#
# <folder> holds 000.bmp, 001.bmp, ... The pair goes into OUTPUT_DIRECTORY
# (default: <name> in the current build folder), never into the source tree.
# <name> is also the prefix of the header's macros (upper-cased) and of the
# arrays. A target <name> is made: with C_ARRAYS or EMBED a static library
# holding the pair, otherwise an interface library; either carries the
# header's folder as an include folder. Variables <name>_TABLE, <name>_PIXELS
# and <name>_HEADER name the files made.
#
# The command depends on every file of <folder> and on a stamp of the
# folder's listing taken at each build, so adding, deleting, renaming or
# changing a picture converts again; it removes every output before it
# converts, so a failed run leaves nothing a later build takes as up to date.
include_guard(GLOBAL)

# Its build steps lie beside it; a property, not a variable, since the
# function is called from other folders' scopes than this file's.
set_property(GLOBAL PROPERTY BMP565_PACK_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}")

# The host's programs: a cache variable each, found on the PATH or beside the
# package (the global property BMP565_PROGRAM_HINT), or the targets of a build that has them.
function(_bmp565_find_program variable program target)
  if(TARGET ${target} AND NOT ${variable})
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  get_property(hint GLOBAL PROPERTY BMP565_PROGRAM_HINT)
  find_program(${variable} NAMES ${program} HINTS ${hint} NO_CMAKE_FIND_ROOT_PATH
               DOC "The host's ${program}, which bmp565_add_pack() runs")
  if(NOT ${variable})
    message(FATAL_ERROR "bmp565_add_pack: ${program} not found, neither on the PATH nor in "
                        "'${hint}'. Install bmp565 for the build machine, or set ${variable} "
                        "to the program (cmake -D${variable}=/path/to/${program}).")
  endif()
  if(NOT EXISTS "${${variable}}" OR IS_DIRECTORY "${${variable}}")
    message(FATAL_ERROR "bmp565_add_pack: ${variable} is ${${variable}}, which is not a program: "
                        "set it to the build machine's ${program}.")
  endif()
endfunction()

function(bmp565_add_pack name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "C_ARRAYS;EMBED" "PICTURES;OUTPUT_DIRECTORY;HEADER" "NAMES")
  get_property(scripts GLOBAL PROPERTY BMP565_PACK_SCRIPTS)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bmp565_add_pack(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "bmp565_add_pack(${name}): the name begins C names too, so it must be a C identifier")
  endif()
  if(NOT arg_PICTURES)
    message(FATAL_ERROR "bmp565_add_pack(${name}): PICTURES <folder> is missing (the folder of 000.bmp, ...)")
  endif()
  get_filename_component(pictures "${arg_PICTURES}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${pictures}")
    message(FATAL_ERROR "bmp565_add_pack(${name}): PICTURES ${pictures} is not a folder")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  if(arg_OUTPUT_DIRECTORY)
    get_filename_component(out "${arg_OUTPUT_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(RELATIVE_PATH inside "${pictures}" "${out}")
  if(NOT inside MATCHES "^\\.\\.(/|$)" AND NOT IS_ABSOLUTE "${inside}")
    message(FATAL_ERROR "bmp565_add_pack(${name}): OUTPUT_DIRECTORY ${out} is inside PICTURES ${pictures}")
  endif()
  set(header "")
  if(arg_HEADER)
    get_filename_component(header "${arg_HEADER}" ABSOLUTE BASE_DIR "${out}")
  endif()
  set(mode none)
  if(arg_EMBED)
    if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_C_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
      set(mode embed)
    else()
      # .incbin is the GNU assembler's: other compilers take the C arrays.
      set(mode arrays)
    endif()
  elseif(arg_C_ARRAYS)
    set(mode arrays)
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT mode STREQUAL "none" AND NOT "C" IN_LIST languages)
    message(FATAL_ERROR "bmp565_add_pack(${name}): C_ARRAYS and EMBED make a C source: enable C in project()")
  endif()
  if(mode MATCHES "embed" AND "${out}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "bmp565_add_pack(${name}): EMBED cannot name ${out} to the assembler: use C_ARRAYS")
  endif()

  _bmp565_find_program(BMP565_PROGRAM bmp565 bmp565)
  set(inspect "")
  if(header OR mode STREQUAL "arrays")
    _bmp565_find_program(BMP565_INSPECT_PROGRAM bmp565-inspect bmp565-inspect)
    set(inspect "${BMP565_INSPECT_PROGRAM}")
  endif()

  # Every picture a dependency (the glob is taken again at each build), and
  # the folder's listing a stamp rewritten only when it changes.
  file(GLOB files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${pictures}/*")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}.bmp565")
  set(listing "${work}.listing")
  add_custom_target(${name}_listing
                    COMMAND "${CMAKE_COMMAND}" "-DPICTURES=${pictures}" "-DSTAMP=${listing}" -P "${scripts}/bmp565_pack_listing.cmake"
                    BYPRODUCTS "${listing}"
                    VERBATIM)

  set(outputs "${out}/TABLE.BIN" "${out}/BMPDATA.BIN")
  if(header)
    list(APPEND outputs "${header}")
  endif()
  set(source "")
  if(mode STREQUAL "embed")
    set(source "${out}/${name}_embed.c")
  elseif(mode STREQUAL "arrays")
    set(source "${out}/${name}_arrays.c")
  endif()
  if(source)
    list(APPEND outputs "${source}")
  endif()
  string(REPLACE ";" "," names "${arg_NAMES}")
  # A new version of a program converts again.
  set(program_depends)
  foreach(program bmp565 bmp565-inspect)
    if(TARGET ${program})
      list(APPEND program_depends ${program})
    endif()
  endforeach()
  foreach(program "${BMP565_PROGRAM}" "${inspect}")
    if(program AND NOT program MATCHES "^\\$<")
      list(APPEND program_depends "${program}")
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DBMP565=${BMP565_PROGRAM}" "-DINSPECT=${inspect}" "-DPICTURES=${pictures}"
            "-DWORK=${work}" "-DOUTPUT=${out}" "-DHEADER=${header}" "-DSOURCE=${source}" "-DMODE=${mode}"
            "-DNAME=${name}" "-DNAMES=${names}" -P "${scripts}/bmp565_pack_step.cmake"
    DEPENDS ${files} "${listing}" "${scripts}/bmp565_pack_step.cmake" ${program_depends}
    COMMENT "bmp565: converting the pictures of pack ${name}"
    VERBATIM)
  add_custom_target(${name}_pack ALL DEPENDS ${outputs})
  add_dependencies(${name}_pack ${name}_listing)

  if(source)
    add_library(${name} STATIC "${source}")
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${out}/TABLE.BIN;${out}/BMPDATA.BIN")
  else()
    add_library(${name} INTERFACE)
  endif()
  add_dependencies(${name} ${name}_pack)
  if(header)
    get_filename_component(header_dir "${header}" DIRECTORY)
    target_include_directories(${name} INTERFACE "${header_dir}")
  endif()
  set(${name}_TABLE "${out}/TABLE.BIN" PARENT_SCOPE)
  set(${name}_PIXELS "${out}/BMPDATA.BIN" PARENT_SCOPE)
  set(${name}_HEADER "${header}" PARENT_SCOPE)
endfunction()
