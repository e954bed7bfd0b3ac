# Writes OUTPUT, a C++ source that holds the given-name lists as string constants, so the library
# carries its data and reads no file at run time. Run by the build: cmake -DEN=... -DEXTRA=... -DOUTPUT=... -P
file(READ "${EN}" en)
file(READ "${EXTRA}" extra)
foreach(list en extra)
  if("${${list}}" MATCHES "\\)names\"")
    message(FATAL_ERROR "${list}: a name list may not contain the text )names\"")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from smarttag/people_and_places/data/ by embed_names.cmake; do not edit.
#include \"smarttag/people_and_places/given_names_p.h\"

namespace dovetrace::smarttag {
const std::string_view kGivenNamesData = R\"names(${en})names\";
const std::string_view kExtraGivenNamesData = R\"names(${extra})names\";
}  // namespace dovetrace::smarttag
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
