# Runs check_docs.cmake on a fixture tree whose documents name a path that
# went, a file that never was, an old place of a file and a filter that
# matches nothing, and checks that it fails naming each of them.
#   cmake -DCHECK=<check_docs.cmake> -DTREE=<fixture> -DBENCH_DIR=<dir> -P check_fixture.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DBENCH_DIR=${BENCH_DIR} -DALL_BENCHES=ON -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " all "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed the fixture ${TREE}:\n${out}${err}")
endif()
foreach(expect
        "README.md: `src/tables.h` names nothing in the repository"
        "README.md: `parser.cpp` is no file of the repository"
        "README.md: `lib/decoder.h` ends no path of the repository"
        "docs/speed.md: --benchmark_filter=BM_Graph matches no benchmark of runtime_bench"
        "4 fault\\(s\\)")
  if(NOT all MATCHES "${expect}")
    message(FATAL_ERROR "the check did not report \"${expect}\":\n${out}${err}")
  endif()
endforeach()
