# Installation and packages:
#   cmake --build build --target package
# makes bmp565-<version>-Linux-x86_64.tar.gz and bmp565_<version>_amd64.deb on
# Linux, and bmp565-<version>-win64.zip in the mingw-w64 (or MSVC) build.
include(GNUInstallDirs)

if(WIN32)
  # A folder to unzip and run from: the programs and the documents side by side.
  install(TARGETS bmp565 bmp565-inspect RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
else()
  install(TARGETS bmp565 bmp565-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Man pages and the changelog compressed, as Debian has them.
  find_program(BMP565_GZIP gzip)
  set(man_pages man/bmp565.1 man/bmp565-inspect.1)
  if(BMP565_GZIP)
    set(compressed)
    foreach(page IN LISTS man_pages)
      get_filename_component(name ${page} NAME)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.gz
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                         COMMAND ${BMP565_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${page} > ${CMAKE_BINARY_DIR}/man/${name}.gz
                         DEPENDS ${page})
      list(APPEND compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
    endforeach()
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                       COMMAND ${BMP565_GZIP} -9nc ${CMAKE_SOURCE_DIR}/CHANGELOG.md > ${CMAKE_BINARY_DIR}/changelog.gz
                       DEPENDS CHANGELOG.md)
    add_custom_target(bmp565_compressed_docs ALL DEPENDS ${compressed} ${CMAKE_BINARY_DIR}/changelog.gz)
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME bmp565)
set(CPACK_PACKAGE_VENDOR "The bmp565 authors")
set(CPACK_PACKAGE_CONTACT "The bmp565 authors <bmp565@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert BMP pictures into RGB565 files for 16-bit displays")
set(CPACK_PACKAGE_DESCRIPTION
    "bmp565 turns a numbered series of BMP pictures (every kind picture tools
write: palettes, RLE, 16, 24 and 32 bits) into the two files a device with a
16-bit colour display draws from: an image table and RGB565 pixel data.
It is exact to the byte, reads pictures of any size in constant memory,
refuses damaged pictures with a message, and leaves a consistent pair of
files however a run ends. bmp565-inspect checks and previews such a pair.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "bmp565-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME "bmp565-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # bmp565_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/bmp565/bmp565")
# The runtime dependencies are the shared libraries the programs link,
# found by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE)

include(CPack)
