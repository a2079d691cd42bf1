# Lays out the device library as an Arduino library and zips it, for the
# IDE's "Add .ZIP Library": library.properties, src/ with the library's two
# files copied from device/ (their one source), and the example sketch with
# pictures.h, the example pair made at build time.
#   cmake -DSOURCE_DIR=<repository> -DPAIR=<dir with TABLE.BIN, BMPDATA.BIN> -DSTAGE=<dir>/bmp565
#         -DZIP=<file> -DVERSION=... -P package.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/src ${STAGE}/examples/DrawFromFlash)
set(PROJECT_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/arduino/library.properties.in ${STAGE}/library.properties @ONLY)
file(COPY ${SOURCE_DIR}/device/bmp565_device.h ${SOURCE_DIR}/device/bmp565_device.c ${SOURCE_DIR}/device/README.md
     DESTINATION ${STAGE}/src)
file(RENAME ${STAGE}/src/README.md ${STAGE}/README.md)
file(COPY ${SOURCE_DIR}/arduino/examples/DrawFromFlash/DrawFromFlash.ino DESTINATION ${STAGE}/examples/DrawFromFlash)

# pictures.h: both files in one PROGMEM array, the table first.
file(SIZE ${PAIR}/TABLE.BIN table_size)
file(SIZE ${PAIR}/BMPDATA.BIN pixels_size)
file(READ ${PAIR}/TABLE.BIN table HEX)
file(READ ${PAIR}/BMPDATA.BIN pixels HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${table}${pixels}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f], ){12})" "\\1\n   " bytes "${bytes}")
string(REGEX REPLACE " +\n" "\n" bytes "    ${bytes}")
string(REGEX REPLACE ", *$" "" bytes "${bytes}")
file(WRITE ${STAGE}/examples/DrawFromFlash/pictures.h
     "/* The example's pair, made by bmp565 ${VERSION} from three small BMP pictures:
 * TABLE.BIN (${table_size} bytes) then BMPDATA.BIN (${pixels_size} bytes). */
#ifndef PICTURES_H
#define PICTURES_H

#include <Arduino.h>

#define PICTURES_TABLE_SIZE ${table_size}u
#define PICTURES_PIXELS_SIZE ${pixels_size}u

static const uint8_t pictures[] PROGMEM = {
${bytes}};

#endif
")

get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(name ${STAGE} NAME)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${name} WORKING_DIRECTORY ${parent}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
