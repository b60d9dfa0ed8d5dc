# cmake -DCOMMAND=tool -DFILE=file -P CheckCleanOutput.cmake
# Runs a validator that reports warnings yet exits 0 (desktop-file-validate
# does), and fails when it exits non-zero or prints an error or a warning.
foreach(var COMMAND FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckCleanOutput: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${COMMAND} ${FILE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(out)
  message("${out}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${rc}")
endif()
if(out MATCHES "(error|warning):")
  message(FATAL_ERROR "${COMMAND} reported problems in ${FILE}")
endif()
