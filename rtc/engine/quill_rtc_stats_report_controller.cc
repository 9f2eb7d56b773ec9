#include "rtc/engine/quill_rtc_stats_report_controller.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_message.h"

namespace vedodado {
namespace {

// Keys of the engine part of the scene configuration.
constexpr int32_t kConfigStatsFreq = 0;
constexpr int32_t kConfigDeadlockAssert = 13;
constexpr int32_t kConfigDeadlockTimes = 14;

constexpr char kStatsTag[] = "Stats";

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string AppIdOf(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) return config->GetAppId();
  return context->GetAppId();
}

}  // namespace

uint32_t ClampStatsReportPeriodMs(int64_t period_ms) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(period_ms, kMinStatsReportPeriodMs, kMaxStatsReportPeriodMs));
}

uint32_t StatsReportPeriodFromText(const std::string& text) {
  if (text.empty()) return kDefaultStatsReportPeriodMs;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return kDefaultStatsReportPeriodMs;
  if (errno == ERANGE) return value < 0 ? kMinStatsReportPeriodMs : kMaxStatsReportPeriodMs;
  // The text is an unsigned 32-bit number: a negative one wraps.
  const int64_t as_unsigned =
      value < 0 ? static_cast<int64_t>(static_cast<uint32_t>(value)) : static_cast<int64_t>(value);
  return ClampStatsReportPeriodMs(as_unsigned);
}

StreamStatsReportController::StreamStatsReportController(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), listener_name_(ListenerNameOf(this)) {
  stream_info_source_ = context_->GetComponentAs<StreamInfoSource>(kComponentManager20);
  pc_session_mux_ = context_->GetComponentAs<StatsReportSource>(kComponentSessionMux);
  stats_cache_ = MakeStatsCache(context_);
  stats_data_channel_ = std::make_shared<StatsDataChannel>();
  if (stats_cache_) stats_cache_->SetStatsDataChannel(stats_data_channel_);
  const WeakSelfHandle self = GetHandle();
  SubscribeEvent(
      kBusEventConnectionState,
      [self](const BusEvent& event) {
        LockedSelf locked = self.Lock();
        if (locked) locked.As<StreamStatsReportController>()->OnSignalingEvent(event);
      },
      listener_name_, context_);
}

StreamStatsReportController::~StreamStatsReportController() {
  UnsubscribeEvent(kBusEventConnectionState, listener_name_, context_);
  Invalidate();
  gather_timer_.Stop();
}

void StreamStatsReportController::PostToWorker(std::function<void()> task) {
  if (std::shared_ptr<TaskQueue> worker = context_->GetWorkerQueue().lock()) {
    worker->PostTask(VD_FROM_HERE, MakeGuardedTask(this, std::move(task)));
  }
}

void StreamStatsReportController::Start() {
  if (auto dispatcher =
          context_->GetComponentAs<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2)) {
    dispatcher->AddObserver(this);
  }
  gather_timer_.SetTaskQueue(context_->GetWorkerQueue());
  DoStatsReportWork();
}

void StreamStatsReportController::Stop() {
  if (auto dispatcher =
          context_->GetComponentAs<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2)) {
    dispatcher->RemoveObserver(this);
  }
  gather_timer_.Stop();
}

void StreamStatsReportController::DoStatsReportWork() {
  const std::string key = AppIdOf(context_) + "StatsFreq";
  const uint32_t period = StatsReportPeriodFromText(basic::PersistentCache::GetValue(key));
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::StreamStatsReportController::DoStatsReportWork",
             kStatsTag)
      << "stats gather timer: " << period << "ms";
  gather_period_ms_ = period;
  gather_timer_.Start(MakeGuardedTask(this, [this, period] { OnGatherTick(period); }),
                      static_cast<int32_t>(period), /*immediate=*/false);
}

void StreamStatsReportController::AddRoom(RTCRoom* room) {
  if (stats_cache_) stats_cache_->AddRoom(room);
}

void StreamStatsReportController::AddStatsListener(StatsListener* listener) {
  if (stats_cache_ && listener) stats_cache_->AddStatsListener(listener);
}

void StreamStatsReportController::RemoveStatsListener(StatsListener* listener) {
  if (stats_cache_ && listener) stats_cache_->RemoveStatsListener(listener);
}

void StreamStatsReportController::OnIceConnectionChange(int32_t state, int32_t value) {
  if (stats_cache_) stats_cache_->OnIceConnectionChange(state, value);
}

void StreamStatsReportController::RemoveRoom(RTCRoom* room) {
  if (stats_cache_) stats_cache_->RemoveRoom(room);
}

void StreamStatsReportController::SetRoomSetting(uint32_t first, uint32_t second) {
  if (stats_cache_) stats_cache_->SetRoomSetting(first, second);
}

void StreamStatsReportController::OnGatherTick(uint32_t period_ms) {
  PostToWorker([this, period_ms] { RequestStats(period_ms); });
}

void StreamStatsReportController::RequestStats(uint32_t period_ms) {
  std::shared_ptr<StatsReportSource> mux = pc_session_mux_.lock();
  if (!mux || !stats_cache_) return;
  const WeakSelfHandle self = GetHandle();
  mux->GetStats([self, period_ms](const StatsReportRef& report, const std::string&) {
    LockedSelf locked = self.Lock();
    if (locked) locked.As<StreamStatsReportController>()->OnStatsReport(report, period_ms);
  });
}

void StreamStatsReportController::OnStatsReport(const StatsReportRef& report, uint32_t period_ms) {
  PostToWorker([this, report, period_ms] { ProcessStatsReport(report, period_ms); });
}

void StreamStatsReportController::ProcessStatsReport(const StatsReportRef& report,
                                                     uint32_t period_ms) {
  std::shared_ptr<StreamInfoSource> source = stream_info_source_.lock();
  if (!source) return;
  StreamInfoMap infos;
  source->CollectStreamInfos(infos);
  const int64_t now = SteadyNowNs();
  interval_ms_ = last_gather_ns_ / 1000000 == 0
                     ? period_ms
                     : static_cast<uint32_t>((now - last_gather_ns_) / 1000000);
  last_gather_ns_ = now;
  if (!stats_cache_) return;
  stats_cache_->UpdateStreamInfos(infos, interval_ms_, signaling_state_ == 3, network_type_ != 0);
  stats_cache_->OnStatsReport(report);
  stats_cache_->ReportSysStats();
}

void StreamStatsReportController::OnSignalingEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> signal = GetArg<int32_t>(event, "sig_name");
  if (!signal) return;
  static constexpr uint32_t kStateOfSignal[] = {1, 2, 3, 4, 0, 5};
  if (*signal >= 0 && *signal <= 5) {
    const uint32_t state = kStateOfSignal[*signal];
    PostToWorker([this, state] { signaling_state_ = state; });
  } else if (*signal == 8) {
    auto copy = std::make_shared<const BusEvent>(event);
    PostToWorker([this, copy] {
      if (std::shared_ptr<int32_t> network = GetArg<int32_t>(*copy, "network")) {
        network_type_ = *network;
      }
    });
  }
}

void StreamStatsReportController::OnEngineConfig(const VXMessage& config) {
  const VXMessage::FieldMap& fields = config.fields();
  deadlock_assert_enabled_ = VXMessage::get_bool(fields, kConfigDeadlockAssert).value_or(false);
  deadlock_times_ =
      static_cast<uint32_t>(VXMessage::get_int(fields, kConfigDeadlockTimes).value_or(10));
  if (deadlock_assert_enabled_ && stats_cache_) {
    stats_cache_->SetDeadlockAssert(true, deadlock_times_);
  }
  const uint32_t period = ClampStatsReportPeriodMs(
      VXMessage::get_u32(fields, kConfigStatsFreq).value_or(kDefaultStatsReportPeriodMs));
  if (period != interval_ms_) {
    interval_ms_ = period;
    gather_timer_.SetInterval(static_cast<int32_t>(period));
  }
}

// The statistics cache maker --------------------------------------------------

namespace {
std::mutex g_maker_mutex;
StatsCacheMaker& Maker() {
  static StatsCacheMaker* maker = new StatsCacheMaker();
  return *maker;
}
}  // namespace

void SetStatsCacheMaker(StatsCacheMaker maker) {
  std::lock_guard<std::mutex> lock(g_maker_mutex);
  Maker() = std::move(maker);
}

std::shared_ptr<RTCStatsCache> MakeStatsCache(const std::shared_ptr<EngineContext>& context) {
  StatsCacheMaker maker;
  {
    std::lock_guard<std::mutex> lock(g_maker_mutex);
    maker = Maker();
  }
  return maker ? maker(context) : MakeEngineStatsCache(context);
}

// Component functions ---------------------------------------------------------

void CreateStatsReportController(const std::shared_ptr<EngineContext>& context) {
  if (context->HasComponent(kComponentStreamStatsReportController)) return;
  context->SetComponent(kComponentStreamStatsReportController,
                        std::make_shared<StreamStatsReportController>(context));
}

void StartStatsReportController(const std::shared_ptr<EngineContext>& context) {
  if (auto controller = GetStreamStatsReportController(context)) controller->Start();
}

void StopStatsReportController(const std::shared_ptr<EngineContext>& context) {
  if (auto controller = GetStreamStatsReportController(context)) controller->Stop();
}

void RemoveStatsReportController(const std::shared_ptr<EngineContext>& context) {
  if (context->HasComponent(kComponentStreamStatsReportController)) {
    context->RemoveComponent(kComponentStreamStatsReportController);
  }
}

std::shared_ptr<StreamStatsReportController> GetStreamStatsReportController(
    const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<StreamStatsReportController>(
                       kComponentStreamStatsReportController)
                 : nullptr;
}

}  // namespace vedodado
