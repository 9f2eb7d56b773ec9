// Records appended per second to the shared record store: each of N forked
// processes writes its records through the writer registry (mapped record
// files, rotation every 1 MiB) into one log root.
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"

namespace {

constexpr int kRecordsPerProcess = 20000;

void BM_RecordAppend(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  const std::string record(100, 'r');
  for (auto _ : state) {
    std::string root = (std::filesystem::temp_directory_path() / "bench_record_append_XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    for (int p = 0; p < processes; ++p) {
      if (::fork() == 0) {
        vedodado::GetLogSdkConfig().SetLogRootDir(root + "/");
        vedodado::RecordWriterRegistry writers;
        int failed = 0;
        for (int i = 0; i < kRecordsPerProcess; ++i) failed += writers.Write(1, record) != 0;
        ::_exit(failed == 0 ? 0 : 1);
      }
    }
    bool ok = true;
    for (int p = 0; p < processes; ++p) {
      int status = 0;
      ::wait(&status);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::error_code ec;
    state.PauseTiming();
    std::filesystem::remove_all(root, ec);
    state.ResumeTiming();
    if (!ok) state.SkipWithError("a writer failed");
  }
  state.SetItemsProcessed(state.iterations() * processes * kRecordsPerProcess);
}
BENCHMARK(BM_RecordAppend)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
