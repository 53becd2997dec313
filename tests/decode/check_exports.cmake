# Compares the dynamic symbols the shared library defines with the six exports.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
defined_symbols("${LIBRARY}" names)
set(expected decodeAudio detectKey encodeAudio freeAudio intgLoudness setLogCallback)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${names}")
