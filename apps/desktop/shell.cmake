# The executable: the Qt host, the start-up sequence and the embedded UI.
set(UI_DIR ${PROJECT_SOURCE_DIR}/packages/ui-frontend)
set(UI_DIST ${UI_DIR}/dist)
set(ASSET_OUT ${CMAKE_CURRENT_BINARY_DIR}/assets)

set(ui_stamp)
if(TL_BUILD_UI AND EXISTS ${UI_DIR}/package.json)
  find_program(NPM npm REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ui-deps.stamp
    COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/ui-deps.stamp
    DEPENDS ${UI_DIR}/package.json ${UI_DIR}/package-lock.json
    WORKING_DIRECTORY ${UI_DIR}
    COMMENT "Installing the UI's npm packages"
    VERBATIM)
  # The build itself lists what it read (scripts/buildDepfile.ts), so it runs again exactly when
  # one of those files changes or a file is added to a folder it reads.
  set(ui_dist_stamp ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${ui_dist_stamp}
    # The UI shows the project version; package.json carries the same (a UI test checks it).
    COMMAND ${CMAKE_COMMAND} -E env VITE_TL_VERSION=${PROJECT_VERSION}
            TL_UI_DEPFILE=${CMAKE_CURRENT_BINARY_DIR}/ui-dist.d TL_UI_DEPFILE_TARGET=${ui_dist_stamp}
            ${NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_dist_stamp}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ui-deps.stamp
    DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.d
    WORKING_DIRECTORY ${UI_DIR}
    COMMENT "Building the UI"
    VERBATIM)
  set(ui_stamp ${ui_dist_stamp})
else()
  # A UI built elsewhere: every build of it writes index.html anew (it empties dist/ first). Without
  # one yet, only targets that need no UI can be built.
  if(EXISTS ${UI_DIST}/index.html)
    set(ui_stamp ${UI_DIST}/index.html)
  endif()
endif()

add_custom_command(
  OUTPUT ${ASSET_OUT}/assets_blob.S ${ASSET_OUT}/assets_index.cpp ${ASSET_OUT}/assets.bin
  COMMAND tl_pack_assets ${UI_DIST} ${ASSET_OUT}
  DEPENDS tl_pack_assets ${ui_stamp}
  COMMENT "Packing the UI into the executable"
  VERBATIM)
set_source_files_properties(${ASSET_OUT}/assets_blob.S PROPERTIES OBJECT_DEPENDS ${ASSET_OUT}/assets.bin)

add_executable(tessaloume
  src/main.cpp
  src/startup/run.cpp
  ${ASSET_OUT}/assets_blob.S
  ${ASSET_OUT}/assets_index.cpp
)
target_link_libraries(tessaloume PRIVATE tl_desktop_startup tl_framework_qt tl_plugins tl_plugin_deep_link)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)  # run.cpp ends the event loop for a restart
target_link_libraries(tessaloume PRIVATE tl_plugin_http tl_plugin_updater tl_plugin_process Qt6::Core)

include(packaging)

# On Windows: no console window, and the program's icon and version information.
if(WIN32)
  include(WindowsProgram)
  tl_windows_program(tessaloume ICON ${CMAKE_BINARY_DIR}/icons/icon.ico)
  add_dependencies(tessaloume tl_icons)
endif()
