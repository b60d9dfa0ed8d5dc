# cmake -DBUILD_DIR=... -DSTAGE=... -DBINDIR=bin -DDATADIR=share -DDOCDIR=share/doc/hanhex
#       -DMANDIR=share/man -DAPP_ID=org.hanhex.Hanhex -DICON_SIZES=16,32,... -DAPPSTREAMCLI=appstreamcli
#       -P CheckInstallTree.cmake
#
# Installs the build tree into a scratch DESTDIR with prefix /usr, the way
# the Debian package is staged, and checks that exactly the program's files
# land there and that they fit together: the desktop entry's Exec names the
# installed executable and its Icon names the installed icons, the metainfo
# launches that desktop entry, and each PNG has the size its folder says.
foreach(var BUILD_DIR STAGE BINDIR DATADIR DOCDIR MANDIR APP_ID ICON_SIZES APPSTREAMCLI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckInstallTree: ${var} is not set")
  endif()
endforeach()

string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
set(prefix /usr)
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}"
    ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# GNUInstallDirs may hold absolute paths; relative ones sit under the prefix.
cmake_path(ABSOLUTE_PATH BINDIR BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH DATADIR BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE datadir)
cmake_path(ABSOLUTE_PATH DOCDIR BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE docdir)
cmake_path(ABSOLUTE_PATH MANDIR BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE mandir)

set(exe ${bindir}/hanhex)
set(desktop ${datadir}/applications/${APP_ID}.desktop)
set(metainfo ${datadir}/metainfo/${APP_ID}.metainfo.xml)
set(svg ${datadir}/icons/hicolor/scalable/apps/${APP_ID}.svg)
set(man_page ${mandir}/man1/hanhex.1.gz)
set(changelog ${docdir}/changelog.gz)
set(expected ${exe} ${desktop} ${metainfo} ${svg} ${man_page} ${docdir}/copyright ${changelog})
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected ${datadir}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()

# The package ships whatever is installed, so nothing else may be.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(TRANSFORM found PREPEND /)
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
set(extra ${found})
list(REMOVE_ITEM extra ${expected})
foreach(f IN LISTS missing)
  fail("not installed: ${f}")
endforeach()
foreach(f IN LISTS extra)
  fail("installed but not expected: ${f}")
endforeach()

if(EXISTS "${STAGE}${exe}")
  file(READ "${STAGE}${exe}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    fail("${exe} is not an ELF executable")
  endif()
endif()

if(EXISTS "${STAGE}${desktop}")
  file(STRINGS "${STAGE}${desktop}" exec_line REGEX "^Exec=")
  file(STRINGS "${STAGE}${desktop}" icon_line REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec_program "${exec_line}")
  # Exec is looked up in PATH; the executable must be that name in bindir.
  if(NOT "${bindir}/${exec_program}" STREQUAL exe)
    fail("desktop entry runs '${exec_program}', not the installed ${exe}")
  endif()
  if(NOT icon_line STREQUAL "Icon=${APP_ID}")
    fail("desktop entry's '${icon_line}' does not name the installed icon ${APP_ID}")
  endif()
endif()

if(EXISTS "${STAGE}${metainfo}")
  file(READ "${STAGE}${metainfo}" xml)
  if(NOT xml MATCHES "<id>${APP_ID}</id>")
    fail("metainfo id is not ${APP_ID}")
  endif()
  if(NOT xml MATCHES "<launchable type=\"desktop-id\">${APP_ID}\\.desktop</launchable>")
    fail("metainfo does not launch ${APP_ID}.desktop")
  endif()
endif()

foreach(size IN LISTS ICON_SIZES)
  set(png "${STAGE}${datadir}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
  if(NOT EXISTS "${png}")
    continue()
  endif()
  # Signature, then the IHDR chunk: width and height as 32-bit big-endian.
  file(READ "${png}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    fail("${size}x${size} icon is not a PNG")
  elseif(NOT width EQUAL size OR NOT height EQUAL size)
    fail("${size}x${size} icon is ${width}x${height}")
  endif()
endforeach()

if(EXISTS "${STAGE}${svg}")
  file(READ "${STAGE}${svg}" svg_text LIMIT 4096)
  if(NOT svg_text MATCHES "<svg[ \t\r\n]")
    fail("scalable icon is not an SVG")
  endif()
endif()

# AppStream's own view of the tree: the metainfo where it is looked for,
# and the desktop entry it launches beside it.
execute_process(
  COMMAND ${APPSTREAMCLI} validate-tree --no-net --strict --no-color "${STAGE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  fail("appstreamcli validate-tree failed (${rc}):\n${out}")
endif()

if(failures)
  message(FATAL_ERROR "install tree under ${STAGE} is wrong:\n${failures}")
endif()
list(LENGTH found count)
message(STATUS "install tree: ${count} files, as expected")
