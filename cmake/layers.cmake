# Each folder of src/ is a static library of its own, which names the
# folders it builds on; a folder's sources can include only the headers of
# their own folder and of the folders it names, so that an include against
# the layering fails to build.
#
# How: no library compiles against src/ itself.  Each folder FOLDER has an
# include directory of its own in the build tree, TALMAIL_LAYER_DIR/FOLDER,
# which holds one entry, FOLDER, a symbolic link to src/FOLDER (a copy where
# the file system has no links).  A library puts its own directory on its
# PUBLIC include path, and gets those of the folders it links; a folder
# named PUBLIC (its own headers include it) reaches its dependents too, one
# named PRIVATE only its own sources.  An #include "run/run.h" in src/spool
# then finds no file: neither src/spool/run/ nor any directory on spool's
# include path holds it.

set(TALMAIL_LAYER_DIR ${PROJECT_BINARY_DIR}/layers)

# The include directory of `folder`, made once per configuration.
function(talmail_layer_directory folder out)
  set(dir ${TALMAIL_LAYER_DIR}/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${dir}/${folder} SYMBOLIC COPY_ON_ERROR)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# talmail_layer(PREFIX FOLDER [PUBLIC folder...] [PRIVATE folder...]
#               [PUBLIC_LIBRARIES target...] [PRIVATE_LIBRARIES target...]
#               [OPTIONS compile-option...])
# The library PREFIX<FOLDER> of src/FOLDER/*.cc but its main.cc, linked to
# the libraries PREFIX<folder> of the folders named.
function(talmail_layer prefix folder)
  cmake_parse_arguments(PARSE_ARGV 2 LAYER "" ""
                        "PUBLIC;PRIVATE;PUBLIC_LIBRARIES;PRIVATE_LIBRARIES;OPTIONS")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cc)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${folder}/main.cc)
  set(target ${prefix}${folder})
  add_library(${target} STATIC ${sources})
  talmail_layer_directory(${folder} include_dir)
  target_include_directories(${target} PUBLIC ${include_dir})
  list(TRANSFORM LAYER_PUBLIC PREPEND ${prefix})
  list(TRANSFORM LAYER_PRIVATE PREPEND ${prefix})
  target_link_libraries(${target} PUBLIC ${LAYER_PUBLIC} ${LAYER_PUBLIC_LIBRARIES}
                        PRIVATE ${LAYER_PRIVATE} ${LAYER_PRIVATE_LIBRARIES})
  target_compile_options(${target} PRIVATE ${LAYER_OPTIONS})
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
  # a period, read by the report's reader and tally.
  talmail_layer(${prefix} billing PUBLIC report platform PRIVATE board common maillog
                PRIVATE_LIBRARIES tomlplusplus::tomlplusplus nlohmann_json::nlohmann_json
                OPTIONS ${options})
  talmail_layer(${prefix} run PUBLIC board counted diag maillog platform spool PRIVATE common
                OPTIONS ${options})
  talmail_layer(${prefix} ctl PUBLIC billing board counted platform report spool
                PRIVATE common maillog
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
