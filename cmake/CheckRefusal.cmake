# cmake -DPROGRAM=exe -DSETTING=value -DEXPECT=regex -P CheckRefusal.cmake
# Runs the program with HANHEX_KERNELS=SETTING on Qt's offscreen platform and
# passes only when it stops with status 2 and a message on stderr matching
# EXPECT, within 20 seconds: a program that opened its window instead would
# still be running then.
foreach(var PROGRAM SETTING EXPECT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckRefusal: ${var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HANHEX_KERNELS=${SETTING} QT_QPA_PLATFORM=offscreen ${PROGRAM}
  TIMEOUT 20
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "2")
  message(FATAL_ERROR "HANHEX_KERNELS=${SETTING}: ${PROGRAM} gave '${rc}', not exit status 2; stderr: ${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "HANHEX_KERNELS=${SETTING}: stderr '${err}' does not match '${EXPECT}'")
endif()
