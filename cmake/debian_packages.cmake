# find_package for what the build needs from the system: when a package is
# not found, configuring stops and names the Debian package that provides it,
# so that a fresh machine's first build says what to install.  The same
# packages are listed in tools/install-deps.
macro(talmail_find_package name debian_package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} was not found: install the Debian package ${debian_package} "
                        "(tools/install-deps does)")
  endif()
endmacro()
