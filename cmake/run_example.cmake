# Copies the example pictures to WORK_DIR, runs the converter there, and
# then, when INSPECT is given, the inspector on the pair it wrote.
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/BMP_FILE DESTINATION ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/BMP_DATA)
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status)
# A completed run exits with 1.
if(NOT status EQUAL 1)
  message(FATAL_ERROR "bmp565 exited with ${status}")
endif()
message(STATUS "Device files: ${WORK_DIR}/BMP_DATA/TABLE.BIN and BMPDATA.BIN")
# The quick start lists them too; the tests' own copy of the pair does not.
if(INSPECT)
  execute_process(COMMAND ${INSPECT} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bmp565-inspect exited with ${status}")
  endif()
endif()
