# The build step of bmp565_add_pack(), run by cmake -P:
#   -DBMP565= -DINSPECT= -DPICTURES= -DWORK= -DOUTPUT= -DHEADER= -DSOURCE=
#   -DMODE=none|arrays|embed -DNAME= -DNAMES=a,b,c
# Every output is removed first: whatever stops the step (a refused picture,
# a run that left pictures out, Ctrl-C) leaves none of them, so the next
# build runs it again instead of taking a short or stale pair.
set(outputs "${OUTPUT}/TABLE.BIN" "${OUTPUT}/BMPDATA.BIN")
foreach(file HEADER SOURCE)
  if(${file})
    list(APPEND outputs "${${file}}")
  endif()
endforeach()
file(REMOVE ${outputs})

# bmp565 works in a folder of its own: BMP_FILE the pictures (a link, or a
# copy where links cannot be made), BMP_DATA empty.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/BMP_DATA" "${OUTPUT}")
file(CREATE_LINK "${PICTURES}" "${WORK}/BMP_FILE" RESULT linked SYMBOLIC)
if(NOT linked EQUAL 0)
  file(COPY "${PICTURES}/" DESTINATION "${WORK}/BMP_FILE")
endif()
execute_process(COMMAND "${BMP565}" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(STRIP "${err}" err)
# A completed run exits with 1. Its lines on standard error then say that
# pictures of the folder were "not converted" (a gap in the numbers, names
# without their leading zeros, past 999), which a pack must not be short of,
# or they are notes (pixels that are not opaque), passed on.
if(NOT status EQUAL 1)
  message(FATAL_ERROR "bmp565 failed on ${PICTURES} (exit status ${status}):\n${err}")
endif()
if(err MATCHES "not converted")
  message(FATAL_ERROR "bmp565 left pictures of ${PICTURES} out:\n${err}")
endif()
if(NOT err STREQUAL "")
  message(NOTICE "bmp565: ${err}")
endif()
file(SIZE "${WORK}/BMP_DATA/TABLE.BIN" table_size)
if(table_size EQUAL 0)
  message(FATAL_ERROR "${PICTURES} holds no 000.bmp: the pack ${NAME} would be empty")
endif()
file(SIZE "${WORK}/BMP_DATA/BMPDATA.BIN" pixels_size)

set(inspect_args)
if(HEADER)
  list(APPEND inspect_args --header "${HEADER}")
endif()
if(MODE STREQUAL "arrays")
  list(APPEND inspect_args --c-array "${SOURCE}")
endif()
if(inspect_args)
  if(NAMES)
    list(APPEND inspect_args --names "${NAMES}")
  endif()
  execute_process(COMMAND "${INSPECT}" ${inspect_args} --prefix "${NAME}" "${WORK}/BMP_DATA"
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    file(REMOVE ${outputs})
    message(FATAL_ERROR "bmp565-inspect refused the pack ${NAME} (exit status ${status}):\n${report}${err}")
  endif()
endif()

if(MODE STREQUAL "embed")
  string(TOUPPER "${NAME}" upper)
  file(WRITE "${SOURCE}.part" "/* The pack ${NAME} linked in by the assembler's .incbin: made by bmp565_add_pack();
 * do not edit. ${upper}_EMBED_SECTION names the section (with its flags) the
 * two arrays go into; define it to place them elsewhere. */
#include <stdint.h>

#ifndef ${upper}_EMBED_SECTION
#if defined(__APPLE__)
#define ${upper}_EMBED_SECTION \"__TEXT,__const\"
#elif defined(_WIN32)
#define ${upper}_EMBED_SECTION \".rdata,\\\"dr\\\"\"
#else
#define ${upper}_EMBED_SECTION \".rodata.${NAME},\\\"a\\\"\"
#endif
#endif
#define ${upper}_TEXT2(x) #x
#define ${upper}_TEXT(x) ${upper}_TEXT2(x)
#define ${upper}_SYMBOL(name) ${upper}_TEXT(__USER_LABEL_PREFIX__) name

__asm__(\".pushsection \" ${upper}_EMBED_SECTION \"\\n\"
        \".balign 4\\n\"
        \".global \" ${upper}_SYMBOL(\"${NAME}_table\") \"\\n\"
        ${upper}_SYMBOL(\"${NAME}_table\") \":\\n\"
        \".incbin \\\"${OUTPUT}/TABLE.BIN\\\"\\n\"
        \".balign 4\\n\"
        \".global \" ${upper}_SYMBOL(\"${NAME}_pixels\") \"\\n\"
        ${upper}_SYMBOL(\"${NAME}_pixels\") \":\\n\"
        \".incbin \\\"${OUTPUT}/BMPDATA.BIN\\\"\\n\"
        \".popsection\\n\");

extern const uint32_t ${NAME}_table_size;
extern const uint32_t ${NAME}_pixels_size;
const uint32_t ${NAME}_table_size = ${table_size}u;
const uint32_t ${NAME}_pixels_size = ${pixels_size}u;
")
  file(RENAME "${SOURCE}.part" "${SOURCE}")
endif()

# The pair last: its files are what a build checks first.
file(RENAME "${WORK}/BMP_DATA/TABLE.BIN" "${OUTPUT}/TABLE.BIN")
file(RENAME "${WORK}/BMP_DATA/BMPDATA.BIN" "${OUTPUT}/BMPDATA.BIN")
