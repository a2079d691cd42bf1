# Installation and packages:
#   cmake --build build --target package
# makes bmp565-<version>-Linux-x86_64.tar.gz and bmp565_<version>_amd64.deb on
# Linux, and bmp565-<version>-win64.zip in the mingw-w64 (or MSVC) build.
include(GNUInstallDirs)

# Who made the package. The project has no mail address or web site of its
# own, and Debian's format requires an address in the Maintainer field and in
# every changelog entry: the address is on the reserved top-level domain
# .invalid (RFC 2606), which can never be delivered to and says so.
set(BMP565_MAINTAINER "bmp565 maintainers <maintainers@bmp565.invalid>")

# The device library's two files, to copy into a firmware project or to use
# from its CMakeLists.txt with add_subdirectory, and its guide.
set(bmp565_device_files device/bmp565_device.h device/bmp565_device.c device/CMakeLists.txt device/README.md)

if(WIN32)
  # A folder to unzip and run from: the programs and the documents side by side.
  install(TARGETS bmp565 bmp565-inspect RUNTIME DESTINATION .)
  # The documents as text files with CR LF line ends, which Windows opens
  # (Notepad, a double click) where a .md file has no program; written again
  # whenever configuring runs after one of them changed.
  foreach(document README.md LICENSE CHANGELOG.md)
    string(REGEX REPLACE "\\.md$" "" stem ${document})
    file(READ ${CMAKE_SOURCE_DIR}/${document} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/windows-docs/${stem}.txt "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${document})
    install(FILES ${CMAKE_BINARY_DIR}/windows-docs/${stem}.txt DESTINATION .)
  endforeach()
  # The example working folder, to try the program at once: its pictures and
  # an empty BMP_DATA (the converter never creates that folder).
  install(DIRECTORY examples/BMP_FILE DESTINATION example)
  install(DIRECTORY DESTINATION example/BMP_DATA)
  # The device library's source, beside the programs like the rest.
  install(FILES ${bmp565_device_files} DESTINATION device)
  install(DIRECTORY examples/device/ DESTINATION device/example)
else()
  install(TARGETS bmp565 bmp565-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's identification strings are of no use in an installed
  # program (Debian's packages drop them too).
  if(CMAKE_OBJCOPY)
    install(CODE "foreach(program $<TARGET_FILE_NAME:bmp565> $<TARGET_FILE_NAME:bmp565-inspect>)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"objcopy failed on \${program}\")
  endif()
endforeach()")
  endif()
  # Man pages and the changelogs compressed, as Debian has them. The .deb is
  # a native package (no Debian revision in its version), so changelog.gz is
  # a Debian changelog, made from CHANGELOG.md's release headings; the
  # Markdown changelog goes beside it as CHANGELOG.md.gz.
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
    set(docs ${CMAKE_BINARY_DIR}/doc)
    add_custom_command(OUTPUT ${docs}/changelog.gz ${docs}/CHANGELOG.md.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
                       COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${docs}/changelog
                               -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${BMP565_MAINTAINER}
                               -P ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
                       COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${docs}/CHANGELOG.md
                       COMMAND ${BMP565_GZIP} -9nf ${docs}/changelog ${docs}/CHANGELOG.md
                       DEPENDS CHANGELOG.md cmake/debian_changelog.cmake
                       VERBATIM)
    add_custom_target(bmp565_compressed_docs ALL DEPENDS ${compressed} ${docs}/changelog.gz ${docs}/CHANGELOG.md.gz)
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${docs}/changelog.gz ${docs}/CHANGELOG.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${bmp565_device_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/bmp565/device)
  # and the same library for the Arduino IDE (arduino/), made in this build.
  if(BMP565_ARDUINO_ZIP)
    install(FILES ${BMP565_ARDUINO_ZIP} DESTINATION ${CMAKE_INSTALL_DATADIR}/bmp565/device)
  endif()
  # The firmware template: a CMake project for QEMU's mps2-an385 that uses
  # the package, to copy.
  install(DIRECTORY examples/device/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bmp565/device/example)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

# The CMake package, find_package(bmp565): bmp565::device from the installed
# sources and bmp565_add_pack(), which runs the installed programs. It lies
# where find_package looks under the installation's root, at the same place
# relative to the device folder and the programs in every package: cmake/
# beside device/ and the programs in the zip, share/bmp565/cmake beside
# share/bmp565/device elsewhere.
include(CMakePackageConfigHelpers)
if(WIN32)
  set(bmp565_config_dir cmake)
  set(BMP565_CONFIG_DEVICE_DIR device)
  set(BMP565_CONFIG_BIN_DIR .)
else()
  set(bmp565_config_dir ${CMAKE_INSTALL_DATADIR}/bmp565/cmake)
  set(BMP565_CONFIG_DEVICE_DIR ${CMAKE_INSTALL_DATADIR}/bmp565/device)
  set(BMP565_CONFIG_BIN_DIR ${CMAKE_INSTALL_BINDIR})
endif()
configure_package_config_file(cmake/bmp565Config.cmake.in ${PROJECT_BINARY_DIR}/package/bmp565Config.cmake
                              INSTALL_DESTINATION ${bmp565_config_dir}
                              PATH_VARS BMP565_CONFIG_DEVICE_DIR BMP565_CONFIG_BIN_DIR)
# The device library is built from source by the firmware's tool chain: any
# architecture takes the package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/bmp565ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/package/bmp565Config.cmake ${PROJECT_BINARY_DIR}/package/bmp565ConfigVersion.cmake
              cmake/bmp565_add_pack.cmake cmake/bmp565_pack_step.cmake cmake/bmp565_pack_listing.cmake
        DESTINATION ${bmp565_config_dir})

set(CPACK_PACKAGE_NAME bmp565)
set(CPACK_PACKAGE_VENDOR "bmp565 maintainers")
set(CPACK_PACKAGE_CONTACT "${BMP565_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert BMP pictures into RGB565 files for 16-bit displays")
set(CPACK_PACKAGE_DESCRIPTION
    "bmp565 turns a numbered series of BMP pictures (every kind picture tools
write: palettes, RLE, 16, 24 and 32 bits) into the two files a device with a
16-bit colour display draws from: an image table and RGB565 pixel data.
It is exact to the byte, reads pictures of any size in constant memory,
refuses damaged pictures with a message, and leaves a consistent pair of
files however a run ends. bmp565-inspect checks and previews such a pair.
The C99 source of a small library that checks, draws and streams the
pictures of a pair on a microcontroller is in /usr/share/bmp565/device,
with a firmware template for QEMU; find_package(bmp565) gives a CMake build
that library and a build step that converts a folder of pictures.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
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
# The runtime dependencies are the shared libraries the programs link,
# found by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE)

include(CPack)
