# Records appended per second to the shared record store by one and by four
# processes.
corvane_benchmark(bench_record_append
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_append_bench.cc
  DEPS rtc_logsdk)
