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

# quorvel_test(NAME SOURCES ... DEPS ... [LABELS ...] [SERIAL]): a GoogleTest program registered
# with CTest and linked with quorvel_testing (src/testing). Tests that need a live service carry
# the label "integration"; SERIAL tests never run beside another test (they share a display or
# restart a server).
function(quorvel_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(properties "")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvel_testing GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
  endif()
endfunction()
