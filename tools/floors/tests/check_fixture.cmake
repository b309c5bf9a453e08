# Runs tvx_floors on a fixture tree that breaks the floors once and checks
# that it fails and names the include.
#   cmake -DFLOORS=<tvx_floors> -DTREE=<fixture> -DEXPECT=<regex> -P check_fixture.cmake
execute_process(COMMAND ${FLOORS} ${TREE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "tvx_floors ${TREE} exited with ${rc}, expected 1:\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "tvx_floors ${TREE} did not report \"${EXPECT}\":\n${out}")
endif()
