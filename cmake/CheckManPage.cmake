# cmake -DMAN=man -DLEXGROG=lexgrog -DPAGES=hanhex.1,hanhex.1.gz -DNAME=hanhex
#       -DVERSION=1.0.0 -P CheckManPage.cmake
#
# Formats each manual page the way man shows it in an 80-column terminal,
# with every warning of man and groff turned on, and fails on any message:
# a bad macro, a line groff cannot break, a character it cannot draw. Also
# checks that man's index (lexgrog) finds the page's NAME line for NAME, and
# that the page's .TH names this version.
foreach(var MAN LEXGROG PAGES NAME VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckManPage: ${var} is not set")
  endif()
endforeach()

string(REPLACE "," ";" PAGES "${PAGES}")
set(failures "")
foreach(page IN LISTS PAGES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
      ${MAN} --warnings -E UTF-8 -l ${page}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE messages)
  if(NOT rc EQUAL 0 OR messages)
    string(APPEND failures "  man -l ${page} (exit ${rc}):\n${messages}\n")
  elseif(NOT text MATCHES "\nNAME\n +${NAME} - ")
    string(APPEND failures "  man -l ${page} shows no NAME section for ${NAME}\n")
  endif()

  execute_process(COMMAND ${LEXGROG} ${page}
    RESULT_VARIABLE rc OUTPUT_VARIABLE whatis ERROR_VARIABLE whatis)
  if(NOT rc EQUAL 0 OR NOT whatis MATCHES ": \"${NAME} - [^\"]+\"")
    string(APPEND failures "  lexgrog finds no whatis line for ${NAME} in ${page}: ${whatis}\n")
  endif()

  # The .gz is the same page; its heading is read from the plain one.
  if(NOT page MATCHES "\\.gz$")
    file(STRINGS ${page} heading REGEX "^\\.TH ")
    if(NOT heading MATCHES "\"${NAME} ${VERSION}\"")
      string(APPEND failures "  ${page}: '${heading}' does not name ${NAME} ${VERSION}\n")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "manual page problems:\n${failures}")
endif()
