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
install(FILES examples/run-example.sh examples/rates.toml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where systemd looks for the units of packages; installed, not enabled: the
# sysop adapts the board's paths first (systemctl enable --now talmail.timer),
# or the node's settings in /etc/talmail (systemctl enable --now
# talmail-uuxqt.timer).
install(FILES examples/systemd/talmail.service examples/systemd/talmail.timer
              examples/systemd/talmail-archive.service examples/systemd/talmail-archive.timer
              examples/linux-uucp/talmail-node.service examples/linux-uucp/talmail-uuxqt.service
              examples/linux-uucp/talmail-uuxqt.timer examples/linux-uucp/talmail-failure@.service
              examples/linux-uucp/talmail-node-archive.service
              examples/linux-uucp/talmail-node-archive.timer
        DESTINATION lib/systemd/system)
# A node's settings, example values, in /etc/talmail: beside /usr, as
# Debian and the package have it, or in etc/ of any other prefix, so that an
# install below a scratch or a home directory writes nothing into /etc.  The
# prefix is the one of the install, which --prefix may change.
set(TALMAIL_NODE_SETTINGS
    ${PROJECT_SOURCE_DIR}/examples/linux-uucp/talmail.cfg
    ${PROJECT_SOURCE_DIR}/examples/linux-uucp/static
    ${PROJECT_SOURCE_DIR}/examples/linux-uucp/sites
    ${PROJECT_SOURCE_DIR}/examples/linux-uucp/talmail.conf)
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^(.*)/usr/?$\")
    set(talmail_settings_dir \"\${CMAKE_MATCH_1}/etc/talmail\")
  else()
    set(talmail_settings_dir \"\${CMAKE_INSTALL_PREFIX}/etc/talmail\")
  endif()
  file(INSTALL ${TALMAIL_NODE_SETTINGS} DESTINATION \"\${talmail_settings_dir}\")
")
install(FILES ${TALMAIL_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME talmail)
set(CPACK_PACKAGE_VENDOR "TALMAIL")
set(CPACK_PACKAGE_CONTACT "TALMAIL developers <talmail@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mail accounting of a Waffle board or a Linux UUCP node")
set(CPACK_PACKAGE_DESCRIPTION
    "TALMAIL makes one pass over a UUCP spool, writes one record line per waiting\n\
mail into a mail log and keeps each local user's running total of bytes\n\
received; talmailctl reports who received how much, checks a setup and lists\n\
what the next run will count.\n\
.\n\
On a Waffle bulletin-board system the DOS paths of the board's configuration\n\
are mapped to host directories, so the board's files are used unchanged\n\
(talmail.service and talmail.timer).\n\
.\n\
On a Linux node with Taylor UUCP it counts the jobs that wait in the spool\n\
before uuxqt delivers them: talmail-uuxqt.timer runs uuxqt only after a count\n\
that went well, and /etc/talmail holds the node's settings.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS uucp)
# The node's settings are the sysop's (conffiles); the maintainer scripts
# make the node's state directory and keep its accounts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/conffiles ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/prerm ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
include(CPack)
