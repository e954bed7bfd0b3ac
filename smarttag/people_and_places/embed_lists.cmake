# Writes OUTPUT, a C++ source that holds the word lists of data/ as string constants, so the library
# carries its data and reads no file at run time. Run by the build:
#   cmake -DLISTS="kName=path,kOther=path" -DOUTPUT=... -P embed_lists.cmake
set(body "")
string(REPLACE "," ";" pairs "${LISTS}")
foreach(pair IN LISTS pairs)
  string(FIND "${pair}" "=" equals)
  string(SUBSTRING "${pair}" 0 ${equals} name)
  math(EXPR from "${equals} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(READ "${path}" content)
  if("${content}" MATCHES "\\)list\"")
    message(FATAL_ERROR "${path}: a list may not contain the text )list\"")
  endif()
  # A string literal has a length limit in some compilers: the list goes in as pieces joined at
  # compile time by the adjacent-literal rule.
  string(LENGTH "${content}" length)
  set(pieces "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${content}" ${at} 60000 piece)
    string(APPEND pieces "\n    R\"list(${piece})list\"")
    math(EXPR at "${at} + 60000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  string(APPEND body "const std::string_view ${name} = ${pieces};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from smarttag/people_and_places/data/ by embed_lists.cmake; do not edit.
#include \"smarttag/people_and_places/word_lists_p.h\"

namespace dovetrace::smarttag {
${body}}  // namespace dovetrace::smarttag
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
