# Run as a script: installs the library's component from BUILD_DIR into a
# scratch prefix, then configures, builds and runs CONSUMER_DIR against it,
# once per way of finding the library.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component tonalyx)

foreach(way IN ITEMS find_package pkg_config)
  set(build ${WORK_DIR}/${way})
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -DCMAKE_PREFIX_PATH=${prefix}
      -DFIND_WITH=${way})
  run(${CMAKE_COMMAND} --build ${build})
  # pkg-config links by -L only, so the loader is told where the library is.
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib:${prefix}/lib64
      ${build}/tonalyx_consumer)
  message(STATUS "${way}: built and ran against the installed library")
endforeach()
