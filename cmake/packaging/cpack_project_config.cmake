# Read by CPack once per generator. The Debian package also installs its own documentation
# (debian.cmake); the archive holds only the program folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_TL_DEBIAN_INSTALL_PROJECT})
endif()
