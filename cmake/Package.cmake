# The Debian package: `cpack -G DEB` in a release build directory makes
# kestrel_<version>_<arch>.deb of what `cmake --install` installs. The
# release and package presets install below /usr, as the package does: the
# library directory is then the multiarch one (below /usr/lib itself the
# print module would make CPack add ldconfig calls lintian warns about).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrel developers")
set(CPACK_PACKAGE_CONTACT "${KESTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail between the users of one file server")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel is a desktop mail client that needs no mail server. The users of\n"
    "one file server mail each other by copying message files into each\n"
    "other's mail directories on the server, are told of new mail by a\n"
    "broadcast, and keep what they want in an archive mailbox that can be\n"
    "protected by a password.\n"
    "\n"
    "The package holds the window (kestrel), the emulated file server that\n"
    "creates servers and logs workstations in (nwemu), and the mail commands\n"
    "for the terminal (kestrel-cli).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# What the programs and the print module link, from their ELF files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time for the new-mail sound; a beep without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcanberra0)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
