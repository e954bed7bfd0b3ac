# The default build makes the programs and the Writer extension, and of the libraries only what they
# link: a first run builds what it runs. The tests are the target dovetrace_tests (scripts/test.sh
# builds it before it runs them), the benchmarks their own targets (bench/ scripts build them).
add_custom_target(dovetrace_tests)

# dovetrace_library(NAME SOURCES ... DEPS ...): one static library per subsystem folder,
# with the repository root as its include root so headers read as "platform/xml/xml.h".
function(dovetrace_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# dovetrace_test(NAME SOURCES ... DEPS ...): a GoogleTest program registered with CTest, built with
# dovetrace_tests.
# Tests run with a private settings folder so they never touch the user's own settings.
# ENV adds environment variables (NAME=value ...) to the ones every test gets; set environment
# variables there, not through PROPERTIES. ONE_PROCESS runs the whole program as one test, for tests
# that share something costly to start (a private office) that one process per case would start again.
function(dovetrace_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "" "SOURCES;DEPS;PROPERTIES;ENV" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(dovetrace_tests ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Run (and listed) through a wrapper that ends what the program left running in its process group.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/own-process-group.sh)
  if(ARG_PROPERTIES AND NOT ARG_ONE_PROCESS)
    set(ARG_PROPERTIES PROPERTIES ${ARG_PROPERTIES})
  endif()
  # XDG_CACHE_HOME: compiled company dictionaries go to the build folder, never the user's own cache.
  set(env "DOVETRACE_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry" "QT_QPA_PLATFORM=offscreen"
          "DOVETRACE_BUILD_DIR=${CMAKE_BINARY_DIR}" "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache" ${ARG_ENV})
  if(DOVETRACE_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/sanitizer-leaks.supp:print_suppressions=0")
  endif()
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" ${ARG_PROPERTIES})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    ${ARG_PROPERTIES})
  # A list-valued ENVIRONMENT loses all but its first entry on its way through PRE_TEST discovery,
  # so it is set by a script that CTest runs after the discovered tests are defined.
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake")
  file(WRITE "${env_script}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# The environment of tests whose programs load Qt WebEngine. The engine starts processes of its own,
# whose sandbox cannot run as root. In the sanitizer build, the engine's own code deletes objects
# through a type other than the one it made them with, which the address sanitizer reports; that one
# check is off for these tests, everything else is still checked.
set(DOVETRACE_WEB_TEST_ENV QTWEBENGINE_DISABLE_SANDBOX=1)
if(DOVETRACE_SANITIZE)
  list(APPEND DOVETRACE_WEB_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0")
endif()
