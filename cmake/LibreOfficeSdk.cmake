# Finds the office's SDK (Debian: libreoffice-dev) and makes the target dovetrace_uno: the C++ headers of the
# office's API, generated from its type libraries at build time, and the UNO runtime libraries. Sets
# DOVETRACE_WRITER when everything is there; without it the Writer extension is not built.
set(DOVETRACE_WRITER OFF)

find_program(LIBREOFFICE_CPPUMAKER cppumaker HINTS /usr/lib/libreoffice/sdk/bin)
find_path(LIBREOFFICE_SDK_INCLUDE_DIR cppuhelper/implbase1.hxx HINTS /usr/lib/libreoffice/sdk/include)
find_file(LIBREOFFICE_TYPES_RDB types.rdb HINTS /usr/lib/libreoffice/program NO_DEFAULT_PATH)
find_file(LIBREOFFICE_OFFAPI_RDB offapi.rdb HINTS /usr/lib/libreoffice/program/types NO_DEFAULT_PATH)
find_library(LIBREOFFICE_CPPUHELPER uno_cppuhelpergcc3 HINTS /usr/lib/libreoffice/sdk/lib)
find_library(LIBREOFFICE_CPPU uno_cppu HINTS /usr/lib/libreoffice/sdk/lib)
find_library(LIBREOFFICE_SAL uno_sal HINTS /usr/lib/libreoffice/sdk/lib)
find_program(LIBREOFFICE_SOFFICE soffice HINTS /usr/lib/libreoffice/program)
find_program(DOVETRACE_ZIP zip)

set(missing)
foreach(part LIBREOFFICE_CPPUMAKER LIBREOFFICE_SDK_INCLUDE_DIR LIBREOFFICE_TYPES_RDB LIBREOFFICE_OFFAPI_RDB
        LIBREOFFICE_CPPUHELPER LIBREOFFICE_CPPU LIBREOFFICE_SAL DOVETRACE_ZIP)
  if(NOT ${part})
    list(APPEND missing ${part})
  endif()
endforeach()
if(missing)
  message(STATUS "Writer extension: not built, the office SDK or zip was not found (${missing}); "
                 "install libreoffice-dev, libreoffice-writer-nogui and zip (./setup.sh does)")
  return()
endif()

set(DOVETRACE_WRITER ON)
message(STATUS "Writer extension: built against the SDK in ${LIBREOFFICE_SDK_INCLUDE_DIR}")

# All of the API's types at once: about a second, and a component never misses a header it needs.
set(uno_headers ${CMAKE_BINARY_DIR}/uno-headers)
add_custom_command(OUTPUT ${uno_headers}/generated.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${uno_headers}/com
  COMMAND ${LIBREOFFICE_CPPUMAKER} -Gc -O${uno_headers} ${LIBREOFFICE_TYPES_RDB} ${LIBREOFFICE_OFFAPI_RDB}
  COMMAND ${CMAKE_COMMAND} -E touch ${uno_headers}/generated.stamp
  DEPENDS ${LIBREOFFICE_TYPES_RDB} ${LIBREOFFICE_OFFAPI_RDB}
  COMMENT "Generating the office API's C++ headers")
add_custom_target(dovetrace_uno_headers DEPENDS ${uno_headers}/generated.stamp)

add_library(dovetrace_uno INTERFACE)
add_dependencies(dovetrace_uno dovetrace_uno_headers)
# The SDK's headers are not warning-clean under our flags: they are system headers to us.
target_include_directories(dovetrace_uno SYSTEM INTERFACE ${uno_headers} ${LIBREOFFICE_SDK_INCLUDE_DIR})
target_compile_definitions(dovetrace_uno INTERFACE UNX GCC LINUX CPPU_ENV=gcc3)
target_link_libraries(dovetrace_uno INTERFACE ${LIBREOFFICE_CPPUHELPER} ${LIBREOFFICE_CPPU} ${LIBREOFFICE_SAL})
# The runtime libraries need the office's private ones beside them, at link time and (for programs
# that talk to an office from outside, as the tests do) at run time.
get_filename_component(LIBREOFFICE_PROGRAM_DIR ${LIBREOFFICE_TYPES_RDB} DIRECTORY)
target_link_options(dovetrace_uno INTERFACE -Wl,-rpath-link,${LIBREOFFICE_PROGRAM_DIR} -Wl,-rpath,${LIBREOFFICE_PROGRAM_DIR})
