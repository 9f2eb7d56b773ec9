#pragma once

// Helpers of benchmark programs that print a summary through their own
// reporter.

#include <benchmark/benchmark.h>

#include <vector>

namespace corvane_bench {

// Whether a reported run counts for a summary: the median of repetitions,
// or the run itself when there are none; `median` tells which.
inline bool SummaryRun(const benchmark::BenchmarkReporter::Run& run, bool* median) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred) return false;
  *median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
  return run.run_type != Run::RT_Aggregate || *median;
}

// Console output; every summary run is handed to OnSummaryRun.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = false;
      if (SummaryRun(run, &median)) OnSummaryRun(run, median);
    }
  }

 protected:
  virtual void OnSummaryRun(const Run& run, bool median) = 0;
};

inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace corvane_bench
