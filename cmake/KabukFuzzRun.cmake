# Script mode of kabuk_add_fuzzer's test: one fuzz run of SECONDS from the
# seed corpus SEEDS. The corpus it grows and any crashing input stay in WORK
# (made afresh, so every run starts from the seeds alone).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=${TIMEOUT} -rss_limit_mb=${RSS_MB}
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/timeout-* ${WORK}/oom-* ${WORK}/leak-* ${WORK}/slow-unit-*)
  message(FATAL_ERROR "${FUZZER} ended with ${rc}; the input that did it: ${found}")
endif()
