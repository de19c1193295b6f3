# Dependencies of the Windows cross build. The header-only libraries are Debian's own, seen through
# a folder that holds only them (the rest of /usr/include would shadow mingw's headers);
# GoogleTest is built from Debian's source package.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir boost nlohmann)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(tl_host_boost INTERFACE)
target_include_directories(tl_host_boost SYSTEM INTERFACE ${host_headers})
target_link_libraries(tl_host_boost INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS tl_host_boost)
add_library(tl_host_nlohmann INTERFACE)
target_include_directories(tl_host_nlohmann SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS tl_host_nlohmann)

if(BUILD_TESTING)
  set(gtest_source /usr/src/googletest)
  if(NOT EXISTS ${gtest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source is missing: install Debian's googletest package")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build names its targets GTest::gtest and so on already.
  foreach(t gtest gtest_main gmock)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()
