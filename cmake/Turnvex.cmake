# Build helpers shared by every folder.

# tvx_library(<name> [DEPS ...]): a static library from the folder's *.cpp files
# (tests/, bench/ and fuzz/ are not part of it). Sources are globbed so that a
# new file needs no edit here.
function(tvx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE Threads::Threads ${ARG_DEPS})
  endif()
endfunction()

# tvx_tests(<name> LIBS ... [LABELS ...]): one GoogleTest executable from the
# folder's tests/*.cpp; every test runs in a process of its own, because the
# firmware's state is static and lives for the process.
# SOURCES replaces the glob; SERIAL keeps the tests from running beside others
# (for the few that measure real time).
function(tvx_tests name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tvx_testsupport GTest::gtest GTest::gtest_main)
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# tvx_benchmarks(<name> LIBS ...): one Google Benchmark executable from the
# folder's bench/*.cpp, run once by CTest as a smoke step (never gated on time).
function(tvx_benchmarks name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tvx_testsupport benchmark::benchmark benchmark::benchmark_main)
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.01)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300 RUN_SERIAL TRUE)
endfunction()

# The folders beside the executable, as the controller and the shell expect
# them. Generators and staging steps write here and add themselves to
# tvx_data, which everything that runs (tests, the runner, the simulator)
# depends on.
set(TVX_FLASH_DIR ${TVX_BIN_DIR}/nflash/rl270e)
set(TVX_SYS_DIR ${TVX_FLASH_DIR}/sys)
set(TVX_USER_DIR ${TVX_FLASH_DIR}/user)
set(TVX_NVRAM_DIR ${TVX_BIN_DIR}/nvram/rl270e)
set(TVX_PIC_DIR ${TVX_BIN_DIR}/pic)
set(TVX_MODEL_DIR ${TVX_BIN_DIR}/model)
# The NVRAM folder is made by the first-start image's generator, readable by
# the owner only.
file(MAKE_DIRECTORY ${TVX_SYS_DIR} ${TVX_USER_DIR} ${TVX_FLASH_DIR}/user1 ${TVX_FLASH_DIR}/user2
  ${TVX_PIC_DIR}/rl270e ${TVX_PIC_DIR}/cuttool ${TVX_MODEL_DIR})
add_custom_target(tvx_data ALL)

# tvx_fuzz(<name> SOURCES ... LIBS ... [CORPUS <dir>...] [SEEDS <file>...]
#          [DICT <file>] [ARGS <libFuzzer flag>...]): a libFuzzer target
# (TVX_FUZZ builds only), with a short CTest smoke run over the seed corpus.
# SEEDS are files the build generates (fonts, pictures, parameter sets): they
# are copied into a seed folder of the build tree once the data is staged.
# New inputs go to a folder in the build tree, never into the seeds. Longer
# runs are made by hand (docs/testing.md).
function(tvx_fuzz name)
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS;CORPUS;SEEDS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  set(corpus ${ARG_CORPUS})
  if(ARG_SEEDS)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz/${name}-seeds)
    add_custom_target(${name}_seeds
      COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds}
      COMMAND ${CMAKE_COMMAND} -E copy ${ARG_SEEDS} ${seeds}
      COMMENT "Seeds of ${name}")
    add_dependencies(${name}_seeds tvx_data)
    add_dependencies(${name} ${name}_seeds)
    list(APPEND corpus ${seeds})
  endif()
  set(args -max_total_time=10 -timeout=10 ${ARG_ARGS})
  if(ARG_DICT)
    list(APPEND args -dict=${ARG_DICT})
  endif()
  add_test(NAME fuzz.${name} COMMAND ${name} ${args} ${work} ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
