# The Debian package's own parts: its control fields, and the files Debian's conventions ask of
# a package (the copyright file, the changelog, the manual page), which only the .deb installs:
# the program folder of `cmake --install` and of the update archive stays as it is.
set(deb_src ${TL_PACKAGING_DIR}/debian)
set(deb_out ${CMAKE_BINARY_DIR}/debian)
set(ui_licenses ${PROJECT_SOURCE_DIR}/packages/ui-frontend/public/licenses.txt)
find_program(TL_GZIP gzip REQUIRED)

add_custom_command(
  OUTPUT ${deb_out}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSES=${ui_licenses} -DTEMPLATE=${deb_src}/copyright.in
          -DOUTPUT=${deb_out}/copyright -DTL_PRODUCT_NAME=${TL_PRODUCT_NAME}
          -P ${deb_src}/copyright.cmake
  DEPENDS ${ui_licenses} ${deb_src}/copyright.in ${deb_src}/copyright.cmake
  COMMENT "Writing the Debian copyright file"
  VERBATIM)

# Compressed as Debian's own tools do: best compression, and no name or time in the gzip header,
# so the same sources give the same bytes.
configure_file(${TL_PACKAGING_DIR}/doc/tessaloume.1.in ${deb_out}/tessaloume.1 @ONLY)
add_custom_command(
  OUTPUT ${deb_out}/gz/changelog.gz ${deb_out}/gz/tessaloume.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_out}/gz
  COMMAND ${CMAKE_COMMAND} -E copy ${deb_src}/changelog ${deb_out}/tessaloume.1 ${deb_out}/gz
  COMMAND ${TL_GZIP} -9nf ${deb_out}/gz/changelog ${deb_out}/gz/tessaloume.1
  DEPENDS ${deb_src}/changelog ${deb_out}/tessaloume.1
  COMMENT "Compressing the Debian changelog and the manual page"
  VERBATIM)
add_custom_target(tl_debian_files ALL
                  DEPENDS ${deb_out}/copyright ${deb_out}/gz/changelog.gz ${deb_out}/gz/tessaloume.1.gz)

# A component of its own that nothing installs unless asked: the DEB generator asks for it
# (cpack_project_config.cmake).
install(FILES ${deb_out}/copyright ${deb_out}/gz/changelog.gz DESTINATION share/doc/tessaloume
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${deb_out}/gz/tessaloume.1.gz DESTINATION share/man/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_TL_DEBIAN_INSTALL_PROJECT "${CMAKE_BINARY_DIR};${CMAKE_PROJECT_NAME};debian;/")
set(CPACK_PROJECT_CONFIG_FILE ${TL_PACKAGING_DIR}/cpack_project_config.cmake)

# The synopsis must not repeat the package's name; the extended description follows it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop application for designing machine embroidery")
file(READ ${deb_src}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deb_src}/description.txt)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaloume <dev@tessaloume.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(TL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Opened on demand rather than linked (libs/plugins/http/src/curl_on_demand.cpp), so the library
# scan above cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
