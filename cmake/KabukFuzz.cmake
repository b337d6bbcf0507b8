# libFuzzer targets, built by the fuzz preset only (KABUK_FUZZ=ON; clang
# with -fsanitize=fuzzer-no-link,address,undefined for every library).
#
# kabuk_add_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...>)
# Builds the fuzz target <name> from the folder's fuzz/ sources and adds
# the CTest test fuzz.<name> (label "fuzz"): a run of KABUK_FUZZ_SECONDS
# that starts from the seed corpus beside it (fuzz/corpus/<name>/) and fails
# on any finding. New inputs go to the build folder, never into the tree.
#
# A longer run by hand, from the build folder (a crash stops it; the input
# is written as crash-<hash>, and a rerun with that file alone replays it):
#   mkdir -p grown && kabuk/url/fuzz/url_fuzzer -max_total_time=3600 \
#     -timeout=25 -rss_limit_mb=2048 grown ../../kabuk/url/fuzz/corpus/url_fuzzer
include_guard(GLOBAL)

option(KABUK_FUZZ "Build the libFuzzer targets (the fuzz preset)" OFF)
set(KABUK_FUZZ_SECONDS 20 CACHE STRING "How long CI runs each fuzz target, in seconds")
# One input may take this long, and a run may hold this much memory, before
# libFuzzer counts it as a finding.
set(KABUK_FUZZ_TIMEOUT_SECONDS 25 CACHE STRING "Time limit of one fuzz input, in seconds")
set(KABUK_FUZZ_RSS_LIMIT_MB 2048 CACHE STRING "Memory limit of a fuzz run, in MiB")

set(_KABUK_FUZZ_RUN ${CMAKE_CURRENT_LIST_DIR}/KabukFuzzRun.cmake)

if(KABUK_FUZZ)
  add_custom_target(kabuk_fuzzers)
endif()

function(kabuk_add_fuzzer)
  if(NOT KABUK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kabuk_fuzzers ${F_NAME})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${F_NAME} has no seed corpus at ${corpus}")
  endif()
  add_test(NAME fuzz.${F_NAME}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DSEEDS=${corpus}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.run -DSECONDS=${KABUK_FUZZ_SECONDS}
                   -DTIMEOUT=${KABUK_FUZZ_TIMEOUT_SECONDS} -DRSS_MB=${KABUK_FUZZ_RSS_LIMIT_MB}
                   -P ${_KABUK_FUZZ_RUN})
  math(EXPR deadline "${KABUK_FUZZ_SECONDS} * 3 + 120")
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${deadline})
endfunction()
