# What an installation holds (cmake --install BUILD [--prefix DIR]) and the Debian package
# made of it (cpack -G DEB in BUILD).

install(TARGETS kesta pl790-sim kesta-pxl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where kesta looks for its own pictures: the prefix's datadir, found from the executable.
install(FILES data/FARM1.PXL data/FARM2.PXL data/FARM3.PXL data/FARM4.PXL
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kesta)
install(FILES ${PROJECT_BINARY_DIR}/man/kesta.1 ${PROJECT_BINARY_DIR}/man/pl790-sim.1
              ${PROJECT_BINARY_DIR}/man/kesta-pxl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from the file of its name.
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kesta)
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pl790-sim)
install(FILES completion/kesta.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kesta-pxl)
# The README links its pictures and the model's notes below docs/.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME kesta)
set(CPACK_PACKAGE_VENDOR "the kesta developers")
set(CPACK_PACKAGE_CONTACT "the kesta developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PL790 graphic-LCD controller demonstration over a serial line")
set(CPACK_PACKAGE_DESCRIPTION "kesta runs the PL790 demonstration on a controller at a serial \
port, or against the software PL790 it carries; pl790-sim puts that software PL790 on a \
pseudo-terminal.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The run-time libraries as dpkg-shlibdeps finds them in the programs (needs dpkg-dev, file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
