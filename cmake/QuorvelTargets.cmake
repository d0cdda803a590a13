# quorvel_library(NAME SOURCES ... DEPS ...): the static library of one src/ folder.
# Its tests are the folder's *_test.cc files, built into NAME_test and registered with CTest.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quorvel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(quorvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPS})
  add_library(quorvel::${name} ALIAS quorvel_${name})
  if(QUORVEL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
    if(tests)
      quorvel_test(${name}_test SOURCES ${tests} DEPS quorvel_${name})
    endif()
  endif()
endfunction()

# quorvel_test(NAME SOURCES ... DEPS ... [LABELS ...]): a GoogleTest program registered with CTest.
# Tests that need a live service carry the label "integration".
function(quorvel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
