# Each folder of src/ is a static library of its own, which names the
# folders it builds on; a folder's sources can include only the headers of
# their own folder and of the folders it names, so that an include against
# the layering fails to build.
#
# How: no library compiles against src/ itself.  Each folder FOLDER has an
# include directory of its own in the build tree, TALMAIL_LAYER_DIR/FOLDER,
# which holds one entry, FOLDER, a symbolic link to src/FOLDER (a copy where
# the file system has no links).  A library's sources compile against its
# own directory and those of the folders it names, and no others: the
# directories are the library's alone, not passed on to what links it, so
# a folder that names report, which builds on maillog, cannot include
# maillog's headers unless it names maillog too.  An #include "run/run.h"
# in src/spool then finds no file: neither src/spool/run/ nor any directory
# on spool's include path holds it.  PUBLIC and PRIVATE say how a folder's
# library is linked, as CMake has it: PUBLIC where the folder's own headers
# include the folder named, so that what links it gets the usage
# requirements of the packages behind it (SQLite's, CLI11's) too; a
# folder's headers a library gets only by naming the folder.  The programs'
# main.cc see what their folder's library sees; the tests and the fuzz
# targets, above every folder, see them all.

set(TALMAIL_LAYER_DIR ${PROJECT_BINARY_DIR}/layers)

# The include directory of `folder`, made once per configuration.
function(talmail_layer_directory folder out)
  set(dir ${TALMAIL_LAYER_DIR}/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${dir}/${folder} SYMBOLIC COPY_ON_ERROR)
  endif()
  set_property(GLOBAL APPEND PROPERTY TALMAIL_LAYER_DIRECTORIES ${dir})
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# talmail_layer(PREFIX FOLDER [PUBLIC folder...] [PRIVATE folder...]
#               [PUBLIC_LIBRARIES target...] [PRIVATE_LIBRARIES target...]
#               [OPTIONS compile-option...])
# The library PREFIX<FOLDER> of src/FOLDER/*.cc but its main.cc, compiled
# against the headers of FOLDER and the folders named, linked to their
# libraries PREFIX<folder>.
function(talmail_layer prefix folder)
  cmake_parse_arguments(PARSE_ARGV 2 LAYER "" ""
                        "PUBLIC;PRIVATE;PUBLIC_LIBRARIES;PRIVATE_LIBRARIES;OPTIONS")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cc)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${folder}/main.cc)
  set(target ${prefix}${folder})
  add_library(${target} STATIC ${sources})
  foreach(seen ${folder} ${LAYER_PUBLIC} ${LAYER_PRIVATE})
    talmail_layer_directory(${seen} include_dir)
    target_include_directories(${target} PRIVATE ${include_dir})
  endforeach()
  list(TRANSFORM LAYER_PUBLIC PREPEND ${prefix})
  list(TRANSFORM LAYER_PRIVATE PREPEND ${prefix})
  target_link_libraries(${target} PUBLIC ${LAYER_PUBLIC} ${LAYER_PUBLIC_LIBRARIES}
                        PRIVATE ${LAYER_PRIVATE} ${LAYER_PRIVATE_LIBRARIES})
  target_compile_options(${target} PRIVATE ${LAYER_OPTIONS})
endfunction()

# talmail_layer_program(NAME LIBRARY FOLDER): the program NAME of
# src/FOLDER/main.cc, a source of FOLDER like the others, linked to FOLDER's
# library LIBRARY.
function(talmail_layer_program name library folder)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/${folder}/main.cc)
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_link_libraries(${name} PRIVATE ${library})
endfunction()

# For a target above every folder (the tests, the fuzz targets): it sees
# the headers of them all, and with SCOPE PUBLIC so does what links it.
function(talmail_sees_every_layer target scope)
  get_property(directories GLOBAL PROPERTY TALMAIL_LAYER_DIRECTORIES)
  list(REMOVE_DUPLICATES directories)
  target_include_directories(${target} ${scope} ${directories})
endfunction()

# All the folders, from the bottom up, as libraries PREFIX<folder>; their
# names go to the variable PREFIXlayers.  OPTIONS go to every compile.
function(talmail_layers prefix)
  set(options ${ARGN})
  talmail_layer(${prefix} platform PRIVATE_LIBRARIES Threads::Threads OPTIONS ${options})
  talmail_layer(${prefix} common PUBLIC platform OPTIONS ${options})
  talmail_layer(${prefix} diag PUBLIC platform OPTIONS ${options})
  talmail_layer(${prefix} spool PUBLIC platform PRIVATE common OPTIONS ${options})
  # A node's configuration file names its spool layout.
  talmail_layer(${prefix} board PUBLIC platform spool PRIVATE common
                PRIVATE_LIBRARIES tomlplusplus::tomlplusplus OPTIONS ${options})
  talmail_layer(${prefix} counted PUBLIC platform spool PUBLIC_LIBRARIES SQLite::SQLite3
                OPTIONS ${options})
  talmail_layer(${prefix} maillog PUBLIC board diag platform PRIVATE common
                PRIVATE_LIBRARIES ZLIB::ZLIB OPTIONS ${options})
  talmail_layer(${prefix} report PUBLIC maillog platform PRIVATE board common
                PRIVATE_LIBRARIES nlohmann_json::nlohmann_json Threads::Threads ZLIB::ZLIB
                OPTIONS ${options})
  # Statements and quotas: the rates file (TOML), charges and the mails of
  # a period, read by the report's reader and tally.  spool: the node's
  # configuration header that billing includes names the layout.
  talmail_layer(${prefix} billing PUBLIC report platform PRIVATE board common maillog spool
                PRIVATE_LIBRARIES tomlplusplus::tomlplusplus nlohmann_json::nlohmann_json
                OPTIONS ${options})
  talmail_layer(${prefix} run PUBLIC board counted diag maillog platform spool PRIVATE common
                OPTIONS ${options})
  # diag: the headers of maillog that ctl includes name the Reporter.
  talmail_layer(${prefix} ctl PUBLIC billing board counted platform report spool
                PRIVATE common diag maillog
                PUBLIC_LIBRARIES CLI11::CLI11 PRIVATE_LIBRARIES nlohmann_json::nlohmann_json
                OPTIONS ${options})
  # The version is project()'s alone: the run's banner and talmailctl
  # --version are made from it.
  foreach(folder run ctl)
    target_compile_definitions(${prefix}${folder} PRIVATE TALMAIL_VERSION="${PROJECT_VERSION}")
  endforeach()
  set(${prefix}layers ${prefix}platform ${prefix}common ${prefix}diag
      ${prefix}board ${prefix}spool ${prefix}counted ${prefix}maillog ${prefix}report ${prefix}billing ${prefix}run ${prefix}ctl
      PARENT_SCOPE)
endfunction()
