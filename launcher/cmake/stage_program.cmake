# Stages a program folder for packing with the tonalyx libraries and the
# tonalyx command-line tool, so that the unpacked program holds everything
# its Python package and the tool load, once each:
#
#   STAGE/main.py ...            the program folder, copied
#   STAGE/<EXPORTS_SONAME>       the library of the exports, under the name
#                                the dynamic loader asks for
#   STAGE/<EXPORTS_LINK_NAME>    a link to it, the name the Python package
#                                looks for first
#   STAGE/<ANALYSIS_SONAME>      the analysis library
#   STAGE/bin/tonalyx            the tool, finding both libraries in the
#                                folder above its own, wherever it is unpacked
#
# The tool goes to bin/ because the program folder's "tonalyx" is the Python
# package's folder.
#
# cmake -DPROGRAM=... -DSTAGE=... -DEXPORTS_LIBRARY=... -DEXPORTS_SONAME=...
#       -DEXPORTS_LINK_NAME=... -DANALYSIS_LIBRARY=... -DANALYSIS_SONAME=...
#       -DTOOL=... -P stage_program.cmake
foreach(variable PROGRAM STAGE EXPORTS_LIBRARY EXPORTS_SONAME EXPORTS_LINK_NAME
                 ANALYSIS_LIBRARY ANALYSIS_SONAME TOOL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "stage_program.cmake: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(COPY "${PROGRAM}/" DESTINATION "${STAGE}" PATTERN "__pycache__" EXCLUDE)

file(COPY_FILE "${EXPORTS_LIBRARY}" "${STAGE}/${EXPORTS_SONAME}")
file(CREATE_LINK "${EXPORTS_SONAME}" "${STAGE}/${EXPORTS_LINK_NAME}" SYMBOLIC)
file(COPY_FILE "${ANALYSIS_LIBRARY}" "${STAGE}/${ANALYSIS_SONAME}")

# The built tool's run path names the build's library folder; the staged
# copy's names only the folder above the tool's own, so the tool runs from
# wherever the program is unpacked and never loads another build's libraries.
file(MAKE_DIRECTORY "${STAGE}/bin")
file(COPY_FILE "${TOOL}" "${STAGE}/bin/tonalyx")
file(RPATH_SET FILE "${STAGE}/bin/tonalyx" NEW_RPATH "$ORIGIN/..")
