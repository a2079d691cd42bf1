# The target test: runs the firmware under QEMU and the same exercise on the
# host, and requires both to print the same lines, every operation succeeding.
#   cmake -DQEMU=... -DFIRMWARE=... -DHOST=... -DTABLE=... -DPIXELS=... -P run_on_qemu.cmake
# Without the ARM tool chain or QEMU (MISSING names them), the test is
# skipped, or fails when CI is set.
if(MISSING)
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0")
    message(FATAL_ERROR "CI is set and ${MISSING} is missing: install gcc-arm-none-eabi, libnewlib-arm-none-eabi "
                        "and qemu-system-arm")
  endif()
  message("SKIPPED: ${MISSING} not found")
  return()
endif()

execute_process(COMMAND ${QEMU} -M mps2-an385 -kernel ${FIRMWARE} -nographic -monitor none -serial null
                        -semihosting-config enable=on,target=native
                TIMEOUT 45 RESULT_VARIABLE target_status OUTPUT_VARIABLE target_out ERROR_VARIABLE target_err)
execute_process(COMMAND ${HOST} ${TABLE} ${PIXELS} RESULT_VARIABLE host_status OUTPUT_VARIABLE host_out
                ERROR_VARIABLE host_err)
message("${target_out}")
if(NOT target_status EQUAL 0)
  message(FATAL_ERROR "the firmware under QEMU ended with ${target_status}: ${target_err}")
endif()
if(NOT host_status EQUAL 0)
  message(FATAL_ERROR "the host exercise ended with ${host_status}: ${host_out}${host_err}")
endif()
if(NOT target_out MATCHES "failures: 0\n$")
  message(FATAL_ERROR "the firmware did not finish")
endif()
if(NOT target_out STREQUAL host_out)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/target.txt "${target_out}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/host.txt "${host_out}")
  message(FATAL_ERROR "the target and the host differ: compare ${CMAKE_CURRENT_BINARY_DIR}/target.txt and host.txt")
endif()
string(REGEX MATCHALL "crc [0-9a-f]+" crcs "${target_out}")
list(LENGTH crcs count)
message("the target's ${count} CRC-32 values equal the host's")
