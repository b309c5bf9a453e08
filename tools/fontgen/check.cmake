# Regenerates the compiled-in fonts into the build tree and compares them with
# the committed source.
execute_process(COMMAND ${TOOL} builtin ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tvx_fontgen failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is out of date: build the target tvx_fontgen_update")
endif()
