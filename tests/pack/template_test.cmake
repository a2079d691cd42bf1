# The firmware template as a user takes it from the package: installed from
# this build into a scratch root, copied out, built against the installed
# package for QEMU's mps2-an385 and for the build machine; both must print
# the same lines, and the CRC-32s bmp565-inspect gives the pack.
#   cmake -DBUILD_DIR= -DWORK= -DQEMU= -P template_test.cmake
# Every process has a time limit of its own.
set(limit 60)
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE status
                OUTPUT_QUIET TIMEOUT ${limit})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()
file(COPY "${prefix}/share/bmp565/device/example/" DESTINATION "${WORK}/firmware")

foreach(kind target host)
  set(options)
  if(kind STREQUAL "host")
    set(options -DFIRMWARE_ON_HOST=ON)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/firmware" -B "${WORK}/build-${kind}" ${options}
                          "-Dbmp565_DIR=${prefix}/share/bmp565/cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT ${limit})
  if(status EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build-${kind}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT ${limit})
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the template did not build (${kind}):\n${out}")
  endif()
  if(out MATCHES "warning")
    message(FATAL_ERROR "the template built with warnings (${kind}):\n${out}")
  endif()
endforeach()

execute_process(COMMAND "${QEMU}" -M mps2-an385 -kernel "${WORK}/build-target/firmware.elf" -nographic -monitor none
                        -serial null -semihosting-config enable=on,target=native
                TIMEOUT 45 RESULT_VARIABLE target_status OUTPUT_VARIABLE target_out ERROR_VARIABLE target_err)
execute_process(COMMAND "${WORK}/build-host/firmware" TIMEOUT ${limit} RESULT_VARIABLE host_status
                OUTPUT_VARIABLE host_out)
execute_process(COMMAND "${prefix}/bin/bmp565-inspect" "${WORK}/build-target/pictures" TIMEOUT ${limit}
                OUTPUT_VARIABLE report)
message("${target_out}")
if(NOT target_status EQUAL 0)
  message(FATAL_ERROR "the firmware under QEMU ended with ${target_status}: ${target_err}")
endif()
if(NOT host_status EQUAL 0 OR NOT target_out STREQUAL host_out)
  message(FATAL_ERROR "the host build printed (status ${host_status}):\n${host_out}")
endif()
string(REGEX MATCH "CRC-32: [^\n]*" crcs "${report}")
if(NOT target_out MATCHES "\n${crcs}\n" OR NOT target_out MATCHES "framebuffer 176 x 132: CRC-32 [0-9a-f]+\n$")
  message(FATAL_ERROR "the firmware's CRC-32s are not the pack's: ${crcs}")
endif()
message("the firmware under QEMU printed what the host build printed, and the pack's ${crcs}")
file(REMOVE_RECURSE "${WORK}")
