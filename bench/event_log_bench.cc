// Cost of one event-log record from the raise at an engine-side report entry
// (through the installed sink, the engine's log report and its event
// reporter) to the serialized bytes handed to the log SDK; and of the record
// path alone, called on the reporter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/engine/log_report.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/log_transfer.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace {

using namespace vedodado;

// Keeps the byte count of every record so that nothing is optimised away.
class CountingLogTransfer : public LogTransferBackend {
 public:
  bool IsEventDisabled(const std::string&, int32_t) override { return false; }
  bool IsFieldDisabled(const std::string&, int32_t, int32_t) override { return false; }
  uint64_t ServerTimeMs() override { return 1700000000000u; }
  void RecordEvent(int32_t, const std::string&, int32_t, const std::string& bytes) override {
    bytes_ += bytes.size();
  }
  void SendCommon(int32_t, const std::string&, const std::string&) override {}
  void SendEngineCreate(int32_t, const std::string&) override {}
  void SendEngineDestroy(int32_t, const std::string&) override {}
  void SetUploadSession(const std::string&, bool) override {}
  uint64_t bytes_ = 0;
};

SignalingReport JoinAckReport() {
  SignalingReport report;
  report.key = "bench-room_0123456789abcdef0123456789abcdef";
  report.code = 200;
  report.message = R"({"code":200,"roomId":"bench-room","token":"secret-token","users":[]})";
  report.signaling_type = 1;
  report.texts[0] = "pc-session";
  report.numbers[1] = 42;
  return report;
}

void BM_SignalingRecordFromRaise(benchmark::State& state) {
  auto log = std::make_shared<CountingLogTransfer>();
  SetLogTransferBackend(log);
  auto context = std::make_shared<EngineContext>();
  CreateLogReport(context);
  std::shared_ptr<EventReporter> reporter = GetEventReporter(context);
  reporter->AddSession("bench-room_0123456789abcdef0123456789abcdef");
  reporter->SetRoomInfoRoomId("bench-room_0123456789abcdef0123456789abcdef", "bench-room");
  const SignalingReport report = JoinAckReport();
  for (auto _ : state) ReportRtcSignaling(context, report);
  state.counters["bytes_per_record"] =
      benchmark::Counter(static_cast<double>(log->bytes_), benchmark::Counter::kAvgIterations);
  ReleaseLogReport(context);
  SetLogTransferBackend(nullptr);
}
BENCHMARK(BM_SignalingRecordFromRaise);

void BM_ApiCallRecordOnTheReporter(benchmark::State& state) {
  auto log = std::make_shared<CountingLogTransfer>();
  SetLogTransferBackend(log);
  EventReporter reporter(1);
  reporter.SetCommonEngineSessionId("0123456789abcdef0123456789abcdef");
  reporter.SetCommonRtcAppId("bench-app");
  reporter.SetCommonOsVersion("Linux 6.1");
  for (auto _ : state) reporter.ReportRtcSdkApiCall("room_s", "JoinRoom", 0, "{room_id: room}");
  SetLogTransferBackend(nullptr);
}
BENCHMARK(BM_ApiCallRecordOnTheReporter);

}  // namespace

BENCHMARK_MAIN();
