# What `cmake --install` puts in place, and the Debian package made of the same
# (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

install(TARGETS mekzo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mekzo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mekzo.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME mekzo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mekzo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mekzo.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/mekzo)

set(CPACK_PACKAGE_NAME mekzo)
set(CPACK_PACKAGE_VENDOR "Mekzo Software")
set(MEKZO_MAINTAINER "Mekzo developer <mekzo@localhost>" CACHE STRING
    "The Maintainer field of the Debian package: the packager's name and address")
set(CPACK_PACKAGE_CONTACT "${MEKZO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era file archiver with self-extracting DOS archives")
# Debian shows the description as it is written: lines of at most 72 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Mekzo keeps files and directory trees in one .MKZ archive, packs each\n"
  "file with a two-stage compressor (LZ matches in the last 8191 bytes,\n"
  "then an order-1 context Huffman coder) or stores it, and lists, adds,\n"
  "updates, freshens, moves, extracts, tests and deletes. It writes\n"
  "self-extracting archives that unpack themselves under DOS. Names, texts\n"
  "and dates are those of DOS: 8.3 names, code page 866, DOS dates.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
