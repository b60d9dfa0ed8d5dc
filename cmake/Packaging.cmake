# A Debian package of the program, made by `cpack` in a build tree:
# scripts/package builds one. Its Depends come from the shared libraries the
# executable links (dpkg-shlibdeps), so they track the Qt the build used.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hanhex)
set(CPACK_PACKAGE_VENDOR "Hanhex developers")
set(CPACK_PACKAGE_CONTACT "${HANHEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Chinese text to Unicode notation and back")
set(CPACK_PACKAGE_DESCRIPTION
  "Hanhex is a small desktop utility that writes text as Unicode notation,\n"
  "four upper-case hexadecimal digits for each UTF-16 code unit with no\n"
  "separators (中文 is 4E2D6587), and turns such digits back into text.\n"
  "Its one window, titled 中文和Unicode转换, has an input box, a result box\n"
  "and a button for each direction.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# No Homepage field: the project has no address that anyone could visit.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are Chinese: without a CJK font they are boxes.
# Wayland sessions run it natively with Qt's Wayland plugin, else through
# XWayland; an input method's Qt 6 front end is needed to type Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-frontend-qt6 | ibus")

include(CPack)
