# The manual pages, the changelog and the copyright file as an installation holds them: the
# version put in, the pages and the changelog compressed with `gzip -9n` as Debian wants.

# Who answers for the package (its Maintainer field, the changelog's sign-off, the copyright
# file's contact). A packager of another distribution puts their own.
set(KESTA_MAINTAINER "the kesta developers <kesta-devel@example.org>"
    CACHE STRING "The package's maintainer: a name and an address in <>")

# The date the pages and the changelog carry is the source's: SOURCE_DATE_EPOCH where the
# builder sets it, else the last commit's, else today's. The same source makes the same files.
set(kesta_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(kesta_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE kesta_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE kesta_git_failed ERROR_QUIET)
    if(kesta_git_failed)
      set(kesta_epoch "")
    endif()
  endif()
endif()
set(kesta_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT kesta_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${kesta_epoch}")
endif()
string(TIMESTAMP KESTA_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KESTA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(kesta_saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${kesta_saved_epoch}")
endif()

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kesta_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" kesta_holder "${kesta_license}")
set(kesta_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n+" "" kesta_license "${kesta_license}")
string(STRIP "${kesta_license}" kesta_license)
# Continuation lines start with a space; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" kesta_license "${kesta_license}")
string(REPLACE "\n" "\n " kesta_license "${kesta_license}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kesta
Upstream-Contact: @KESTA_MAINTAINER@

Files: *
Copyright: @kesta_holder@
License: Expat
 @kesta_license@
")

find_program(KESTA_GZIP gzip REQUIRED)
set(kesta_gzipped)
# `file.gz` beside `file`, without the name and time that would make each build's differ.
function(kesta_gzip file)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${KESTA_GZIP} -9nkf ${file}
                     DEPENDS ${file} VERBATIM)
  set(kesta_gzipped ${kesta_gzipped} ${file}.gz PARENT_SCOPE)
endfunction()

set(KESTA_MAN_PAGES kesta.1 pl790-sim.1 kesta-pxl.1)
foreach(page IN LISTS KESTA_MAN_PAGES)
  configure_file(man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  kesta_gzip(${PROJECT_BINARY_DIR}/man/${page})
endforeach()
configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
kesta_gzip(${PROJECT_BINARY_DIR}/doc/changelog)
add_custom_target(kesta_documents ALL DEPENDS ${kesta_gzipped})
