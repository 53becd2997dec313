# libmp3lame ships no pkg-config file; find its header and library directly.
find_path(Mp3lame_INCLUDE_DIR NAMES lame/lame.h)
find_library(Mp3lame_LIBRARY NAMES mp3lame)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mp3lame REQUIRED_VARS Mp3lame_LIBRARY Mp3lame_INCLUDE_DIR)

if(Mp3lame_FOUND AND NOT TARGET Mp3lame::Mp3lame)
  add_library(Mp3lame::Mp3lame UNKNOWN IMPORTED)
  set_target_properties(Mp3lame::Mp3lame PROPERTIES
    IMPORTED_LOCATION "${Mp3lame_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Mp3lame_INCLUDE_DIR}")
endif()
mark_as_advanced(Mp3lame_INCLUDE_DIR Mp3lame_LIBRARY)
