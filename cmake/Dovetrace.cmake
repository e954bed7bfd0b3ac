# dovetrace_library(NAME SOURCES ... DEPS ...): one static library per subsystem folder,
# with the repository root as its include root so headers read as "platform/xml/xml.h".
function(dovetrace_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# dovetrace_test(NAME SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
# Tests run with a private settings folder so they never touch the user's own settings.
function(dovetrace_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "DOVETRACE_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry;QT_QPA_PLATFORM=offscreen;DOVETRACE_BUILD_DIR=${CMAKE_BINARY_DIR}" ${ARG_PROPERTIES})
endfunction()
