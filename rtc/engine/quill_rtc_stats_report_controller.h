// StreamStatsReportController (engine component 22): drives the periodic
// statistics of one engine. Every period it asks the session multiplexer
// for a statistics report and hands the report, the stream table, the
// measured interval, the signaling state and the network presence to the
// statistics cache, which then reports the system statistics. It follows
// the signaling connection events and the engine scene configuration.
// Everything but the bus listener and the report callback runs on
// "rtc_worker_queue".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/quill_basic_timer.h"

namespace vedodado {

class BusEvent;

// Report periods outside these bounds are brought to the nearest bound
// before they are used (and should be before they are persisted).
inline constexpr uint32_t kMinStatsReportPeriodMs = 100;
inline constexpr uint32_t kMaxStatsReportPeriodMs = 60000;
inline constexpr uint32_t kDefaultStatsReportPeriodMs = 2000;
uint32_t ClampStatsReportPeriodMs(int64_t period_ms);
// The period of a persisted text: decimal (leading blanks and a sign
// allowed, digits up to the first other character), read as an unsigned
// 32-bit number, then clamped; an empty or unreadable text gives 2000.
uint32_t StatsReportPeriodFromText(const std::string& text);

class StreamStatsReportController : public WeakSelfHolder, public EngineConfigObserver {
 public:
  explicit StreamStatsReportController(std::shared_ptr<EngineContext> context);
  ~StreamStatsReportController() override;

  // Observes the scene configuration, binds the gather timer to the worker
  // queue and starts gathering with the persisted period.
  void Start();
  // Stops observing and gathering; the signaling listener stays.
  void Stop();
  void DoStatsReportWork();

  void AddRoom(RTCRoom* room);
  void RemoveRoom(RTCRoom* room);
  // Forwarded to the statistics cache while the controller holds one.
  void AddStatsListener(StatsListener* listener);
  void RemoveStatsListener(StatsListener* listener);
  void SetRoomSetting(uint32_t first, uint32_t second);
  // An ICE change of the session multiplexer, for the statistics cache; on
  // the multiplexer's thread.
  void OnIceConnectionChange(int32_t state, int32_t value);
  std::weak_ptr<RTCStatsCache> GetStatsCache() const { return stats_cache_; }
  std::weak_ptr<StatsDataChannel> GetStatsDataChannel() const { return stats_data_channel_; }

  // The scene configuration's engine part (worker queue).
  void OnEngineConfig(const VXMessage& config) override;

  // Worker-queue state, for inspection.
  uint32_t interval_ms() const { return interval_ms_; }
  uint32_t signaling_state() const { return signaling_state_; }
  int32_t network_type() const { return network_type_; }
  bool deadlock_assert_enabled() const { return deadlock_assert_enabled_; }
  uint32_t deadlock_times() const { return deadlock_times_; }
  uint32_t gather_period_ms() const { return gather_period_ms_; }

 private:
  void OnSignalingEvent(const BusEvent& event);
  void OnGatherTick(uint32_t period_ms);
  void RequestStats(uint32_t period_ms);
  void OnStatsReport(const StatsReportRef& report, uint32_t period_ms);
  void ProcessStatsReport(const StatsReportRef& report, uint32_t period_ms);
  // Posts a task that runs only while this controller lives.
  void PostToWorker(std::function<void()> task);

  std::shared_ptr<RTCStatsCache> stats_cache_;
  std::shared_ptr<StatsDataChannel> stats_data_channel_;
  Timer gather_timer_;
  uint32_t interval_ms_ = kDefaultStatsReportPeriodMs;
  int64_t last_gather_ns_ = 0;
  std::weak_ptr<StatsReportSource> pc_session_mux_;
  std::weak_ptr<StreamInfoSource> stream_info_source_;
  uint32_t signaling_state_ = 0;
  int32_t network_type_ = 0;
  bool deadlock_assert_enabled_ = false;
  uint32_t deadlock_times_ = 10;
  uint32_t gather_period_ms_ = 0;  // the period the timer runs with (0 before Start)
  std::shared_ptr<EngineContext> context_;
  const std::string listener_name_;
};

// Component functions of the component manager's phases.
void CreateStatsReportController(const std::shared_ptr<EngineContext>& context);
void StartStatsReportController(const std::shared_ptr<EngineContext>& context);
void StopStatsReportController(const std::shared_ptr<EngineContext>& context);
void RemoveStatsReportController(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<StreamStatsReportController> GetStreamStatsReportController(
    const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
