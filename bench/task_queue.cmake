# Task queue against boost::asio::io_context (header-only asio, one worker).
corvane_benchmark(bench_task_queue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/task_queue_bench.cc
  DEPS vexa_base)
