# Unit suites and end-to-end suites.
#
# The test command runs every suite in the normal build, and the unit suites
# once more under AddressSanitizer and UndefinedBehaviorSanitizer. Which is
# which follows from where a suite is defined, so that a new suite joins the
# sanitizer run without a list to edit:
# - Every executable target defined in a test folder (tests/,
#   launcher/tests/, below) is part of the `unit_suites` target, which the
#   sanitizer build builds. A program that only end-to-end tests use (a C
#   host, a probe the App tests start) says so with
#     set_property(TARGET name PROPERTY TONALYX_END_TO_END ON)
# - Every test is a unit test unless it carries the label "end_to_end":
#   tests that start the App process, Python suites, checks of the installed
#   or shared library. The sanitizer run leaves those out with
#   `ctest -LE end_to_end`; gtest suites of an executable that was not built
#   show up as NAME_NOT_BUILT and are left out as well.

# Defines `unit_suites`: every executable target defined in one of the given
# folders or below them, unless marked TONALYX_END_TO_END.
function(tonalyx_add_unit_suites)
  set(executables)
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending folder)
    set(in_test_folder FALSE)
    foreach(test_folder IN LISTS ARGN)
      cmake_path(IS_PREFIX test_folder "${folder}" NORMALIZE in_this_folder)
      if(in_this_folder)
        set(in_test_folder TRUE)
      endif()
    endforeach()
    if(in_test_folder)
      get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(end_to_end ${target} TONALYX_END_TO_END)
        if(type STREQUAL "EXECUTABLE" AND NOT end_to_end)
          list(APPEND executables ${target})
        endif()
      endforeach()
    endif()
    get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
  endwhile()
  add_custom_target(unit_suites)
  if(executables)
    add_dependencies(unit_suites ${executables})
  endif()
endfunction()
