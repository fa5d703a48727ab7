# The Debian package: `cpack -G DEB` in the build directory.  It holds
# whatever the install rules of the project put in place, so a program or
# manual page that gets an install rule is packaged without a change here.

install(FILES README.md doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME talmail)
set(CPACK_PACKAGE_VENDOR "TALMAIL")
set(CPACK_PACKAGE_CONTACT "TALMAIL maintainers" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mail accounting for a Waffle bulletin-board system's UUCP spool")
set(CPACK_PACKAGE_DESCRIPTION
    "TALMAIL makes one pass over the UUCP spool of a Waffle board, writes one record\n\
line per waiting mail into a mail log and keeps each local user's running total\n\
of bytes received.  DOS paths of the board's configuration are mapped to host\n\
directories, so the board's files are used unchanged.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
