# A target test: runs the exercise on an emulated core (TARGET, a command
# whose words are separated by "|") and the same exercise on the host (HOST,
# built with the same framebuffer), and requires both to print the same
# lines, every operation as expected.
#   cmake -DNAME=... -DTARGET=... -DHOST=... -DTABLE=... -DPIXELS=... [-DSIMAVR=1] [-DLAST=...]
#         [-DFAILED=...] -P run_on_target.cmake
# LAST: the line the target ends with when it finished, "failures: 0" (every
# status as expected) by default.
# FAILED: for a program that prints its statuses instead of counting what
# failed (the Arduino sketch), a regular expression that its output matches
# where something failed: the host fails the same way, so comparing the two
# does not show it.
# SIMAVR: the target is simavr, which prints the program's serial output on
# standard error, a line at a time in colour, its \r and \n as '.'.
# Without a tool (MISSING names them, INSTALL the Debian packages) the test is
# skipped, or fails when CI is set.
if(MISSING)
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0")
    message(FATAL_ERROR "CI is set and ${MISSING} is missing: install ${INSTALL}")
  endif()
  message("SKIPPED: ${MISSING} not found (Debian: ${INSTALL})")
  return()
endif()

string(REPLACE "|" ";" target_command "${TARGET}")
execute_process(COMMAND ${target_command} TIMEOUT 45 RESULT_VARIABLE target_status OUTPUT_VARIABLE target_out
                ERROR_VARIABLE target_err)
if(SIMAVR)
  # Its own lines ("Loaded ...", "... quitting gracefully") are plain; the
  # program's are coloured. The escapes go first: a "[" in a list element
  # would keep CMake from splitting the list.
  string(ASCII 27 escape)
  string(REPLACE "${escape}[32m" "program: " lines "${target_err}")
  string(REPLACE "${escape}[0m" "" lines "${lines}")
  string(REGEX MATCHALL "program: [^\n]*" lines "${lines}")
  set(target_out)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^program: (.*[^.])\\.+$" "\\1" line "${line}")
    string(APPEND target_out "${line}\n")
  endforeach()
endif()
string(REPLACE "\r\n" "\n" target_out "${target_out}")
execute_process(COMMAND ${HOST} ${TABLE} ${PIXELS} RESULT_VARIABLE host_status OUTPUT_VARIABLE host_out
                ERROR_VARIABLE host_err)
message("${target_out}")
if(NOT target_status EQUAL 0)
  message(FATAL_ERROR "the target ended with ${target_status}: ${target_err}")
endif()
if(NOT host_status EQUAL 0)
  message(FATAL_ERROR "the host exercise ended with ${host_status}: ${host_out}${host_err}")
endif()
if(NOT LAST)
  set(LAST "failures: 0")
endif()
if(NOT target_out MATCHES "${LAST}\n$")
  message(FATAL_ERROR "the target did not finish: ${target_err}")
endif()
if(FAILED AND target_out MATCHES "${FAILED}")
  message(FATAL_ERROR "the target reported a failure (${CMAKE_MATCH_0})")
endif()
if(NOT target_out STREQUAL host_out)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME})
  file(WRITE ${dir}/target.txt "${target_out}")
  file(WRITE ${dir}/host.txt "${host_out}")
  message(FATAL_ERROR "the target and the host differ: compare ${dir}/target.txt and host.txt")
endif()
string(REGEX MATCHALL "crc [0-9a-f]+" crcs "${target_out}")
list(LENGTH crcs count)
message("the target's ${count} CRC-32 values equal the host's")
