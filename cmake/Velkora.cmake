# The headers most sources include, standard library first, precompiled once per build folder when
# VELKORA_PCH is on. Qt stays out: its keyword macros ("signals", "slots", "emit") would reach sources that
# use those words as names.
set(VELKORA_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <future> <limits> <map> <memory> <mutex> <optional> <set> <span>
  <sstream> <string> <string_view> <thread> <utility> <variant> <vector> <asio.hpp> <nlohmann/json.hpp>)
set(VELKORA_TEST_PCH_HEADERS ${VELKORA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# velkora_pch(NAME <target> HEADERS <headers...> [LIBS <libs...>])
# A target that only precompiles HEADERS, for other targets to reuse (REUSE_FROM). It must be made in
# a folder whose compile options are those of its users: a precompiled header is refused by a compile
# whose sanitizers or position-independence differ from its own.
function(velkora_pch)
  cmake_parse_arguments(VP "" "NAME" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${VP_NAME}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Only the precompiled headers.\n")
  add_library(${VP_NAME} OBJECT ${source})
  target_compile_definitions(${VP_NAME} PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(${VP_NAME} PRIVATE ${VP_LIBS})
  target_precompile_headers(${VP_NAME} PRIVATE ${VP_HEADERS})
endfunction()

if(VELKORA_SHARED_LIBS)
  set(VELKORA_LIBRARY_TYPE SHARED)
else()
  set(VELKORA_LIBRARY_TYPE STATIC)
endif()
# velkora_register_library(<target>)
# Each of the project's shared libraries is known at the top, where the program is linked from their
# objects. No <target>_EXPORTS macro: no source asks, and the compiles stay those of a static build.
function(velkora_register_library target)
  if(VELKORA_SHARED_LIBS)
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    set_property(GLOBAL APPEND PROPERTY VELKORA_SHARED_LIBRARIES ${target})
  endif()
endfunction()

# velkora_library(NAME <name> DEPS <libs...>)
# Builds every .cpp in the calling folder and in its sub-folders into one library velkora_<name> (shared
# with VELKORA_SHARED_LIBS, static otherwise);
# a sub-folder with a CMakeLists.txt of its own is a library of its own and is left to it. Headers are
# included by their path from src/ ("<area>/<sub-folder>/Header.h").
function(velkora_library)
  cmake_parse_arguments(VL "" "NAME" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources "")
  foreach(file ${found})
    get_filename_component(dir ${file} DIRECTORY)
    set(own TRUE)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(own FALSE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(own)
      list(APPEND sources ${file})
    endif()
  endforeach()
  if(NOT sources)
    # A folder whose code is all in headers so far.
    add_library(velkora_${VL_NAME} INTERFACE)
    target_include_directories(velkora_${VL_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(velkora_${VL_NAME} INTERFACE ${VL_PUBLIC_DEPS} ${VL_DEPS})
    return()
  endif()
  add_library(velkora_${VL_NAME} ${VELKORA_LIBRARY_TYPE} ${sources})
  velkora_register_library(velkora_${VL_NAME})
  if(VELKORA_PCH)
    target_precompile_headers(velkora_${VL_NAME} REUSE_FROM velkora_pch)
  endif()
  target_include_directories(velkora_${VL_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velkora_${VL_NAME} PUBLIC ${VL_PUBLIC_DEPS} PRIVATE ${VL_DEPS})
endfunction()

# velkora_test(NAME <name> LIBS <libs...> [LABELS <labels...>] [SERIAL] [EACH_TEST] [TIMEOUT <seconds>])
# One GoogleTest binary from every .cpp in the calling folder.
# The binary is one ctest entry, test_<name>, that runs all its tests in one process: a sanitizer build's
# test process takes up to half a second to start (relocations and symbol look-ups in the shared
# libraries), which short tests would otherwise pay once each. GoogleTest's summary at the end of the
# output names the tests that failed; one test alone runs as `build/test/bin/test_<name>
# --gtest_filter=<Suite>.<Test>`. TIMEOUT is for the whole run, 600 s unless given.
# EACH_TEST makes every test its own ctest entry (TIMEOUT per test, 300 s unless given), for the binaries
# that start the program itself or whose whole run is long: their tests then spread over the cores, the
# longest start first, and none of them runs on alone at the end of a two-core run.
function(velkora_test)
  cmake_parse_arguments(VT "SERIAL;EACH_TEST" "NAME;TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  if(VT_SOURCES)
    set(sources ${VT_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${VT_NAME} ${sources})
  if(VELKORA_PCH)
    # Position-independent as a library is, like the tests that link Qt (Qt asks for it): one
    # precompiled header serves them all.
    target_compile_options(test_${VT_NAME} PRIVATE -fPIC)
    target_precompile_headers(test_${VT_NAME} REUSE_FROM velkora_test_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELKORA_TEST_TARGETS test_${VT_NAME})
  target_link_libraries(test_${VT_NAME} PRIVATE ${VT_LIBS} velkora_testsupport velkora_testmain GTest::gtest GTest::gmock)
  if(NOT VT_LABELS)
    set(VT_LABELS unit)
  endif()
  set(serial FALSE)
  if(VT_SERIAL)
    set(serial TRUE)
  endif()
  if(VT_EACH_TEST)
    if(NOT VT_TIMEOUT)
      set(VT_TIMEOUT 300)
    endif()
    gtest_discover_tests(test_${VT_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${VT_LABELS}" TIMEOUT ${VT_TIMEOUT} RUN_SERIAL ${serial})
  else()
    if(NOT VT_TIMEOUT)
      set(VT_TIMEOUT 600)
    endif()
    add_test(NAME test_${VT_NAME} COMMAND test_${VT_NAME})
    set_tests_properties(test_${VT_NAME} PROPERTIES LABELS "${VT_LABELS}" TIMEOUT ${VT_TIMEOUT} RUN_SERIAL ${serial})
  endif()
endfunction()

# The largest control message a peer can send in one frame (kSenderControlFrameBound): the MAX_LEN of the
# targets that read control messages, so that they reach what only a large message reaches (deep nesting).
set(VELKORA_CONTROL_FRAME_BYTES 1048575)

# velkora_fuzzer(NAME <name> SOURCES <file> LIBS <libs...> [SECONDS <n>] [MAX_LEN <bytes>])
# A libFuzzer target; the test run fuzzes it briefly (label "fuzz") from its seed folder fuzz/corpus/<name>.
# MAX_LEN: inputs up to this size from the first run on, for parsers that only reach their depth with
# large inputs (libFuzzer otherwise grows inputs slowly from a few bytes).
function(velkora_fuzzer)
  cmake_parse_arguments(VF "" "NAME;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT VF_SECONDS)
    set(VF_SECONDS 10)
  endif()
  set(length_options "")
  if(VF_MAX_LEN)
    set(length_options "-max_len=${VF_MAX_LEN} -len_control=0")
  endif()
  add_executable(fuzz_${VF_NAME} ${VF_SOURCES})
  if(VELKORA_PCH)
    # The fuzzers' compile options are the libraries' (coverage hooks included), so they take the
    # libraries' precompiled header, position-independent as it is.
    target_compile_options(fuzz_${VF_NAME} PRIVATE -fPIC)
    target_precompile_headers(fuzz_${VF_NAME} REUSE_FROM velkora_pch)
  endif()
  target_link_libraries(fuzz_${VF_NAME} PRIVATE ${VF_LIBS})
  target_link_options(fuzz_${VF_NAME} PRIVATE -fsanitize=fuzzer)
  set(seeds ${CMAKE_SOURCE_DIR}/fuzz/corpus/${VF_NAME})
  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${VF_NAME})
  if(VELKORA_TESTS)
    add_test(NAME fuzz.${VF_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${VF_SECONDS} ${length_options} -rss_limit_mb=2048 -print_final_stats=0 '${work}' $(test -d '${seeds}' && echo '${seeds}')"
              $<TARGET_FILE:fuzz_${VF_NAME}>)
    set_tests_properties(fuzz.${VF_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
