# Packaging: the program folder that `cmake --install` makes (program, icons, desktop entry), and
# CPack's Linux archive (the update artefact: the program folder as .tar.gz) and Debian package
# (its own settings and files in packaging/debian.cmake).
set(TL_PRODUCT_NAME "Tessaloume")
set(TL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/packaging)

# The icons, made from the one source drawing with ImageMagick and icnsutils.
find_program(TL_CONVERT NAMES convert REQUIRED)
find_program(TL_PNG2ICNS NAMES png2icns REQUIRED)
set(icon_src ${TL_PACKAGING_DIR}/icon.mvg)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_files ${icon_dir}/32x32.png ${icon_dir}/128x128.png ${icon_dir}/128x128@2x.png
               ${icon_dir}/icon.icns ${icon_dir}/icon.ico)
set(icon_sizes 16 32 48 128 256 512)
set(icon_cmds)
foreach(size ${icon_sizes})
  list(APPEND icon_cmds COMMAND ${TL_CONVERT} -background none mvg:${icon_src} -resize ${size}x${size}
       png32:${icon_dir}/work/${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}/work
  ${icon_cmds}
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_dir}/work/32.png ${icon_dir}/32x32.png
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_dir}/work/128.png ${icon_dir}/128x128.png
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_dir}/work/256.png ${icon_dir}/128x128@2x.png
  COMMAND ${TL_PNG2ICNS} ${icon_dir}/icon.icns ${icon_dir}/work/512.png ${icon_dir}/work/256.png
          ${icon_dir}/work/128.png ${icon_dir}/work/32.png ${icon_dir}/work/16.png > /dev/null
  COMMAND ${TL_CONVERT} ${icon_dir}/work/16.png ${icon_dir}/work/32.png ${icon_dir}/work/48.png
          ${icon_dir}/work/256.png ${icon_dir}/icon.ico
  DEPENDS ${icon_src}
  COMMENT "Making the program icons"
  VERBATIM)
add_custom_target(tl_icons ALL DEPENDS ${icon_files})

configure_file(${TL_PACKAGING_DIR}/tessaloume.desktop.in
               ${CMAKE_BINARY_DIR}/com.tessaloume.app.desktop @ONLY)

install(TARGETS tessaloume RUNTIME DESTINATION bin)
install(FILES ${icon_files} DESTINATION share/tessaloume/icons)
install(FILES ${CMAKE_BINARY_DIR}/com.tessaloume.app.desktop DESTINATION share/applications)
install(FILES ${icon_dir}/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME tessaloume.png)
install(FILES ${icon_dir}/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME tessaloume.png)
install(FILES ${icon_dir}/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps RENAME tessaloume.png)

set(CPACK_PACKAGE_NAME "tessaloume")
set(CPACK_PACKAGE_VENDOR "Tessaloume")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The archive is the update artefact: its one top folder is the program folder.
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_FILE_NAME "tessaloume-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(${TL_PACKAGING_DIR}/debian.cmake)
include(CPack)

# The list of the program folder's files: after every other install rule (keep it last).
install(SCRIPT ${TL_PACKAGING_DIR}/write_file_list.cmake)

if(BUILD_TESTING)
  add_test(NAME packaging
           COMMAND bash ${TL_PACKAGING_DIR}/tests/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(packaging PROPERTIES LABELS unit COST 20)
  # lintian and desktop-file-validate on the Debian package; skipped without them.
  add_test(NAME packaging_lint
           COMMAND bash ${TL_PACKAGING_DIR}/tests/lint_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(packaging_lint PROPERTIES LABELS unit SKIP_RETURN_CODE 77 COST 20)
endif()
