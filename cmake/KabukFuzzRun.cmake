# Script mode of kabuk_add_fuzzer's test: one fuzz run of SECONDS from the
# seed corpus SEEDS. The corpus it grows, its output (fuzz.log) and any
# input that failed stay in WORK, made afresh so that every run starts from
# the seeds alone. A failure shows the end of the output, where the report
# of the finding stands: the code under test may write a line per input.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
set(log ${WORK}/fuzz.log)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=${TIMEOUT} -rss_limit_mb=${RSS_MB}
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  OUTPUT_FILE ${log} ERROR_FILE ${log}
  RESULT_VARIABLE rc)
file(SIZE ${log} size)
# Under CTest's cut of a failed test's output (300 KB); a report with a deep
# stack trace takes well over 64 KB.
set(tail_bytes 196608)
set(offset 0)
if(size GREATER tail_bytes)
  math(EXPR offset "${size} - ${tail_bytes}")
endif()
file(READ ${log} tail OFFSET ${offset})
if(NOT rc EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/timeout-* ${WORK}/oom-* ${WORK}/leak-*)
  message("${tail}")
  message(FATAL_ERROR "${FUZZER} ended with ${rc}; the input that did it: ${found}; "
                      "the whole output: ${log}")
endif()
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${tail}")
message("${runs} in ${SECONDS} s")
