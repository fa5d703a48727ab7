# What `cmake --install` puts in place beside the programs, and the Debian
# package made of it: `cpack -G DEB` in the build directory.  The package
# holds whatever the install rules of the project put in place, so a file
# that gets an install rule is packaged without a change here.

# Debian wants manual pages and a native package's changelog compressed so,
# and the same bytes from every build (no name, no time stamp).
function(talmail_gzip source compressed)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND gzip -9n -c ${source} > ${compressed}
                     DEPENDS ${source} VERBATIM)
endfunction()

set(TALMAIL_DOC_OUT ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${TALMAIL_DOC_OUT})
set(TALMAIL_COMPRESSED_MAN_PAGES)
foreach(page talmail.1 talmailctl.1)
  talmail_gzip(${PROJECT_SOURCE_DIR}/doc/${page} ${TALMAIL_DOC_OUT}/${page}.gz)
  list(APPEND TALMAIL_COMPRESSED_MAN_PAGES ${TALMAIL_DOC_OUT}/${page}.gz)
endforeach()
talmail_gzip(${PROJECT_SOURCE_DIR}/doc/changelog ${TALMAIL_DOC_OUT}/changelog.gz)

# talmailctl's bash completion, made from its own help.
set(TALMAIL_COMPLETION ${TALMAIL_DOC_OUT}/talmailctl)
add_custom_command(OUTPUT ${TALMAIL_COMPLETION}
                   COMMAND bash ${PROJECT_SOURCE_DIR}/tools/bash-completion $<TARGET_FILE:talmailctl>
                           > ${TALMAIL_COMPLETION}
                   DEPENDS talmailctl ${PROJECT_SOURCE_DIR}/tools/bash-completion VERBATIM)

add_custom_target(talmail_installed_docs ALL
                  DEPENDS ${TALMAIL_COMPRESSED_MAN_PAGES} ${TALMAIL_DOC_OUT}/changelog.gz
                          ${TALMAIL_COMPLETION})

install(FILES ${TALMAIL_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md doc/copyright ${TALMAIL_DOC_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links lead into doc/, kept beside it as in the source tree.
install(FILES doc/manual.md doc/operations.md doc/troubleshooting.md doc/testing.md
              doc/ARCHITECTURE.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(DIRECTORY examples/bbs examples/cron examples/systemd examples/linux-uucp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES examples/run-example.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where systemd looks for the units of packages; installed, not enabled: the
# sysop adapts the board's paths first (systemctl enable --now talmail.timer).
install(FILES examples/systemd/talmail.service examples/systemd/talmail.timer
        DESTINATION lib/systemd/system)
install(FILES ${TALMAIL_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME talmail)
set(CPACK_PACKAGE_VENDOR "TALMAIL")
set(CPACK_PACKAGE_CONTACT "TALMAIL developers <talmail@example.org>" CACHE STRING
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
