# Gives a launcher library an include root of its own that holds only its
# source folder, under the same relative path as in src/ ("core",
# "ui/client", ...). Code that links the library sees that folder and the
# folders of the libraries it links, and nothing else: an include of a folder
# further up fails to compile instead of building by accident.
set(LAUNCHER_SOURCE_ROOT "${CMAKE_CURRENT_SOURCE_DIR}/src")

function(launcher_folder_includes target folder)
  set(root "${CMAKE_BINARY_DIR}/launcher_includes/${target}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${LAUNCHER_SOURCE_ROOT}/${folder}" "${root}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
