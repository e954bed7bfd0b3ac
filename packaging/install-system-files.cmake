# Run by `cmake --install` (and so by CPack): the files that go to /etc and the service unit. With the
# system's prefix, /usr (the package's), the configuration goes to /etc; with any other prefix it stays
# below that prefix (P/etc), so an install into a folder of one's own needs no root. The unit names
# the program where this very install puts it.
#   Set before: DOVETRACE_PACKAGING_SOURCE_DIR, DOVETRACE_PACKAGING_BINARY_DIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(DOVETRACE_SYSCONFDIR /etc)
else()
  set(DOVETRACE_SYSCONFDIR "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(DOVETRACE_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")

set(dovetrace_files
  "${DOVETRACE_SYSCONFDIR}/quorvel|${DOVETRACE_PACKAGING_BINARY_DIR}/HKEY_LOCAL_MACHINE.reg|HKEY_LOCAL_MACHINE.reg"
  "${DOVETRACE_SYSCONFDIR}/quorvel|${DOVETRACE_PACKAGING_SOURCE_DIR}/directory.conf|directory.conf"
  "${DOVETRACE_SYSCONFDIR}/default|${DOVETRACE_PACKAGING_SOURCE_DIR}/kestrune.default|kestrune")
foreach(entry IN LISTS dovetrace_files)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 destination)
  list(GET entry 1 source)
  list(GET entry 2 name)
  file(INSTALL DESTINATION "${destination}" TYPE FILE RENAME "${name}" FILES "${source}")
endforeach()

# The unit is filled in straight into its place (DESTDIR included, as file(INSTALL) does).
set(unit "${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kestrune.service")
message(STATUS "Installing: $ENV{DESTDIR}${unit}")
configure_file("${DOVETRACE_PACKAGING_SOURCE_DIR}/kestrune.service.in" "$ENV{DESTDIR}${unit}" @ONLY)
file(CHMOD "$ENV{DESTDIR}${unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
