# What an installation holds (cmake --install BUILD [--prefix DIR]), the uninstall target that
# takes it away, and the Debian package made of it (cpack -G DEB in BUILD).

install(TARGETS kesta pl790-sim kesta-pxl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where kesta looks for its own pictures: the prefix's datadir, found from the executable.
install(FILES data/FARM1.PXL data/FARM2.PXL data/FARM3.PXL data/FARM4.PXL
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kesta)
# The labgrid driver that the example environment in docs/labgrid imports from here.
install(FILES labgrid/kestadriver.py DESTINATION ${CMAKE_INSTALL_DATADIR}/kesta/labgrid)
include(cmake/documents.cmake)
foreach(page IN LISTS KESTA_MAN_PAGES)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# bash-completion loads a command's completion from the file of its name.
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kesta)
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pl790-sim)
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kesta-pxl)
# The README links its pictures and the model's notes below docs/.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's names: the licence in the copyright file, the changelog compressed.
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# And away again: `cmake --build BUILD --target uninstall`.
configure_file(cmake/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/uninstall.cmake
                  COMMENT "Removing what the last install put in place")

set(CPACK_PACKAGE_NAME kesta)
set(CPACK_PACKAGE_VENDOR "the kesta developers")
set(CPACK_PACKAGE_CONTACT "${KESTA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PL790 graphic-LCD controller demonstration over a serial line")
# Lines of at most 80 columns, as the description is shown.
set(CPACK_PACKAGE_DESCRIPTION "kesta runs the PL790 demonstration on a controller at a serial port
(or across the network, through ser2net), or against the software PL790 it
carries; pl790-sim puts that software PL790 on a pseudo-terminal or a TCP port,
and replays and decodes kesta's traces; kesta-pxl makes the pictures of LCD4.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The run-time libraries as dpkg-shlibdeps finds them in the programs (needs dpkg-dev, file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The labgrid driver runs under Debian's labgrid; ser2net serves a lab's ports.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-labgrid, ser2net")
set(CPACK_GENERATOR DEB)
include(CPack)
