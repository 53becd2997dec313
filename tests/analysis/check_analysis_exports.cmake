# The dynamic symbols the analysis library defines: every one must be one of
# the interface's tlx_ functions, and all of them must be there.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
defined_symbols("${LIBRARY}" names)
# The functions the header declares.
file(READ "${HEADER}" header)
string(REGEX MATCHALL "TLX_API [^(]*[ *](tlx_[a-z0-9_]+)\\(" declarations "${header}")
set(expected "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](tlx_[a-z0-9_]+)\\($" "\\1" name "${declaration}")
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\ndeclared: ${expected}")
endif()
list(LENGTH names count)
message(STATUS "${count} exports, all declared: ${names}")
