# tl_add_gtest(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(tl_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The tests' own code (GoogleMock's templates, mostly) at -O1 with line tables only: it builds in
  # about 60% of the time of -O2 with full debug information; the code under test keeps its flags.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>
                                         $<$<CONFIG:RelWithDebInfo>:-g1>)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One test per executable: listing the cases would start the emulator once per case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
  endif()
endfunction()
