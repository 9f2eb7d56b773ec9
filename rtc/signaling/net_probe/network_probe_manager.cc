#include "rtc/signaling/net_probe/network_probe_manager.h"

#include <json/json.h>

#include <utility>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/access_info.h"
#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/connection_manager_interface.h"
#include "rtc/signaling/net_probe/network_probe_connection_manager.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_client_config.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"

namespace vedodado {
namespace {

namespace sig = signaling;

constexpr char kProbeTag[] = "Signaling";
constexpr int32_t kCbProbeResult = 96;
constexpr int32_t kCbProbeStopped = 97;
constexpr int32_t kProbeCloseDelayMs = 3000;

// Holds the signaling manager weakly: the probe never keeps it past its
// component's teardown.
class SignalingManagerProbeSource : public ProbeSignaling {
 public:
  explicit SignalingManagerProbeSource(const std::shared_ptr<SignalingManager>& manager)
      : manager_(manager), queue_(manager->GetSignalingQueue()) {}
  std::unique_ptr<ICEChannelInterface> CreateProbeChannel() override {
    std::shared_ptr<SignalingManager> manager = manager_.lock();
    return manager ? manager->CreateProbeChannel() : nullptr;
  }
  std::shared_ptr<TaskQueue> GetSignalingQueue() override { return queue_; }
  int32_t GetConnectionState() override {
    std::shared_ptr<SignalingManager> manager = manager_.lock();
    return manager ? manager->GetConnectionState() : 0;
  }
  bool NetworkDetectEnabled() override {
    std::shared_ptr<SignalingManager> manager = manager_.lock();
    const SignalingClientConfig* config = manager ? manager->GetSignalingClientConfig() : nullptr;
    return config == nullptr || config->enable_network_detect;
  }
  int32_t GetRttEstimate() override {
    std::shared_ptr<SignalingManager> manager = manager_.lock();
    return manager ? manager->GetRttEstimate() : 0;
  }

 private:
  std::weak_ptr<SignalingManager> manager_;
  std::shared_ptr<TaskQueue> queue_;
};

bool IsMediaStartCallback(int32_t id) {
  switch (id) {
    case 21:  // OnFirstLocalAudioFrame
    case 22:  // OnFirstRemoteAudioFrame
    case 50:  // OnFirstLocalVideoFrameCaptured
    case 53:  // OnFirstRemoteVideoFrameDecoded
    case 54:  // OnFirstRemoteVideoFrameRendered
    case 55:  // OnFirstRemoteScreenFrame
      return true;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<ProbeSignaling> MakeProbeSignaling(std::shared_ptr<SignalingManager> manager) {
  if (!manager) return nullptr;
  return std::make_shared<SignalingManagerProbeSource>(manager);
}

NetworkProbeManager::NetworkProbeManager(std::string app_id,
                                         std::shared_ptr<EngineContext> context)
    : app_id_(std::move(app_id)),
      context_(std::move(context)),
      disabled_report_task_(TaskQueue::NewTaskId()),
      time_limit_task_(TaskQueue::NewTaskId()),
      report_tick_task_(TaskQueue::NewTaskId()),
      close_task_(TaskQueue::NewTaskId()) {
  const AliveGuard::Handle handle = GetHandle();
  auto guarded = [handle](void (NetworkProbeManager::*method)(const BusEvent&)) {
    return [handle, method](const BusEvent& event) {
      AliveGuard::Ref ref = handle.Lock();
      if (ref) (ref.As<NetworkProbeManager>()->*method)(event);
    };
  };
  const std::string name = ListenerNameOf(this);
  SubscribeEvent(kBusEventConnectionState,
                 guarded(&NetworkProbeManager::OnSignalingConnectionEvent), name, context_);
  SubscribeEvent(kBusEventAppCallback, guarded(&NetworkProbeManager::OnCallbackEvent), name,
                 context_);
  connection_ = std::make_unique<NetworkProbeConnectionManager>(context_);
  connection_->SetObserver(this);
  push_handlers_["onNetworkProbeResult"] = &NetworkProbeManager::OnSignalingProbeResultEvent;
}

NetworkProbeManager::~NetworkProbeManager() {
  Invalidate();
  const std::string name = ListenerNameOf(this);
  UnsubscribeEvent(kBusEventConnectionState, name, context_);
  UnsubscribeEvent(kBusEventAppCallback, name, context_);
  probe_pipeline_.reset();
  connection_.reset();
  push_handlers_.clear();
  context_.reset();
}

void NetworkProbeManager::SetSignaling(std::shared_ptr<ProbeSignaling> signaling) {
  std::shared_ptr<TaskQueue> queue = signaling ? signaling->GetSignalingQueue() : nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signaling_ = std::move(signaling);
    queue_ = queue;
  }
  if (connection_) connection_->SetTaskQueue(queue);
}

void NetworkProbeManager::SetProbePipelineSource(std::shared_ptr<ProbePipelineSource> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  pipeline_source_ = std::move(source);
}

bool NetworkProbeManager::HasSignaling() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signaling_ != nullptr;
}

int32_t NetworkProbeManager::probe_state() {
  std::lock_guard<std::mutex> lock(mutex_);
  return probe_state_;
}

void NetworkProbeManager::PostWork(std::function<void()> task, int64_t delay_ms,
                                   int64_t task_id) {
  std::shared_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_;
  }
  if (!queue) return;
  std::function<void()> guarded = MakeGuardedTask(this, std::move(task));
  if (delay_ms > 0 || task_id != -1) {
    queue->PostDelayedTask(VD_FROM_HERE, delay_ms * 1000000, std::move(guarded), task_id);
  } else {
    queue->PostTask(VD_FROM_HERE, std::move(guarded));
  }
}

void NetworkProbeManager::CancelWork(int64_t task_id) {
  std::shared_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_;
  }
  if (queue) queue->CancelTask(task_id);
}

// ----- start ---------------------------------------------------------------------

int32_t NetworkProbeManager::StartNetworkProbe(bool probe_uplink, int32_t uplink_kbps,
                                               bool probe_downlink, int32_t downlink_kbps) {
  std::shared_ptr<ProbeSignaling> signaling;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probing_) return kStartRunning;
    if (!probe_uplink && !probe_downlink) return kStartInvalid;
    if (uplink_kbps == 0) uplink_kbps = default_kbps_;
    if (downlink_kbps == 0) downlink_kbps = default_kbps_;
    if (uplink_kbps < min_kbps_ || uplink_kbps > max_kbps_ || downlink_kbps < min_kbps_ ||
        downlink_kbps > max_kbps_) {
      return kStartInvalid;
    }
    if (media_started_) return kStartMediaStarted;
    signaling = signaling_;
  }
  if (signaling && !signaling->NetworkDetectEnabled()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      probing_ = true;
      probe_state_ = 3;
    }
    ScheduleTimeLimit();
    ScheduleDisabledReport(0, 0, 0);
    return kStartAccepted;
  }
  int32_t state = signaling ? signaling->GetConnectionState() : 0;
  if (state == 4) state = 3;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    probing_ = true;
    probe_uplink_ = probe_uplink;
    probe_downlink_ = probe_downlink;
    uplink_kbps_ = uplink_kbps;
    downlink_kbps_ = downlink_kbps;
    reporter_.SetDirections(probe_uplink, probe_downlink);
    probe_state_ = 1;
    signaling_state_ = state;
  }
  ScheduleTimeLimit();
  ScheduleReportTick();
  if (state == 3) StartProbeImpl();
  return kStartAccepted;
}

void NetworkProbeManager::StartProbeImpl() {
  VD_LOG_TAG(kLogWarning, kProbeTag) << "[probe] start probe impl";
  std::shared_ptr<ProbeSignaling> signaling;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ != 1) return;
    signaling = signaling_;
  }
  PostWork([this, signaling] {
    std::unique_ptr<ICEChannelInterface> channel =
        signaling ? signaling->CreateProbeChannel() : nullptr;
    if (!channel || !connection_) {
      VD_LOG_TAG(kLogWarning, kProbeTag) << "[probe] Start Probe failed, create channel err";
      StopNetworkProbeImpl(kStopSetupFailed);
      return;
    }
    CancelWork(close_task_);
    connection_->StopConnection();
    connection_->SetChannel(std::move(channel));
    connection_->StartConnection();
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ == 1) probe_state_ = 2;
  });
}

void NetworkProbeManager::OnSignalingConnectionEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> signal = GetArg<int32_t>(event, "sig_name");
  if (!signal || !context_) return;
  const int32_t value = *signal;
  std::shared_ptr<TaskQueue> worker = context_->GetWorkerQueue().lock();
  if (!worker) return;
  worker->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, value] {
                     static constexpr int32_t kStates[] = {1, 2, 3, 3, 0, 5};
                     if (value < 0 || value > 5) return;
                     bool start = false;
                     {
                       std::lock_guard<std::mutex> lock(mutex_);
                       signaling_state_ = kStates[value];
                       start = signaling_state_ == 3 && probing_;
                     }
                     if (start) StartProbeImpl();
                   }));
}

void NetworkProbeManager::OnCallbackEvent(const BusEvent& event) {
  if (event.args().empty() || !event.args().front().second) return;
  std::shared_ptr<int32_t> id = event.args().front().second->Value<int32_t>();
  if (!id || !IsMediaStartCallback(*id)) return;
  StopNetworkProbeImpl(kStopMediaStarted);
  std::lock_guard<std::mutex> lock(mutex_);
  media_started_ = true;
}

// ----- requests and acknowledgements -------------------------------------------

void NetworkProbeManager::OnProbeConnected(const std::string&) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!probing_) return;
  }
  PostWork([this] { SendProbeRequest(); });
}

void NetworkProbeManager::SendProbeRequest() {
  auto request = std::make_shared<sig::StartNetworkProbeRequest>();
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  request->appId = app_id_;
  request->rtcSid = config ? config->GetRtcSid() : std::string();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request->uplink = probe_uplink_;
    request->downlink = probe_downlink_;
    request->uplinkBitrate = uplink_kbps_;
    request->downlinkBitrate = downlink_kbps_;
  }
  VD_LOG_TAG(kLogWarning, kProbeTag)
      << "[probe] send start probe signaling: " << request->ToMaskedText();
  SendProbeSignalingMessage(std::move(request));
}

void NetworkProbeManager::SendProbeSignalingMessage(
    std::shared_ptr<sig::SignalingRequestBase> request) {
  std::shared_ptr<ProbeSignaling> signaling;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signaling = signaling_;
  }
  request->sendTime = vexa::SteadyTimeNanos();
  request->elapse = signaling ? signaling->GetRttEstimate() / 2 : 0;
  PostWork([this, request] {
    const std::string text = sig::CompactText(request->ToJson());
    NetworkProbeConnectionManager::ReplyHandler handler;
    if (request->GetType() == sig::kRequestStartNetworkProbe) {
      handler = [this, request](const std::string& reply) { OnStartAck(reply, request); };
    } else if (request->GetType() == sig::kRequestStopNetworkProbe) {
      handler = [this, request](const std::string& reply) { OnStopAck(reply, request); };
    }
    if (connection_) connection_->SendMessage(request->GetName(), text, std::move(handler));
  });
}

bool NetworkProbeManager::PostAck(int ack_type, const std::string& text,
                                  const std::shared_ptr<sig::SignalingRequestBase>& request,
                                  int32_t* code) {
  Json::Value root;
  if (!sig::ParseJson(text, root) || !root.isObject()) {
    VD_LOG_TAG(kLogError, kProbeTag)
        << "Signaling message receive invalid ack: " << sig::MaskCredentialsText(text);
    return false;
  }
  std::shared_ptr<sig::SignalingAckBase> ack = sig::CreateAck(ack_type);
  if (!ack) return false;
  ack->FromJson(root);
  if (ack_type == sig::kAckStartNetworkProbe) {
    VD_LOG_TAG(kLogWarning, kProbeTag)
        << "[probe] receive start probe signaling ack: " << sig::MaskCredentialsText(text);
  }
  *code = ack->code;
  BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
  event.AddArg("ack_name", MakeBusArg(std::move(ack)))
      .AddArg("request_obj", MakeBusArg(request));
  if (context_) event.Post(context_);
  return true;
}

void NetworkProbeManager::OnStartAck(const std::string& text,
                                     const std::shared_ptr<sig::SignalingRequestBase>& request) {
  int32_t code = 0;
  if (!PostAck(sig::kAckStartNetworkProbe, text, request, &code)) return;
  if (code == 200) {
    VD_LOG_TAG(kLogInfo, kProbeTag) << "[probe] Now create probe pipeline";
    CreateProbePipeline();
    return;
  }
  VD_LOG_TAG(kLogWarning, kProbeTag) << "[probe] Probe signaling ack fail, code is " << code;
  StopNetworkProbeImpl(kStopSetupFailed);
}

void NetworkProbeManager::OnStopAck(const std::string& text,
                                    const std::shared_ptr<sig::SignalingRequestBase>& request) {
  int32_t code = 0;
  if (!PostAck(sig::kAckStopNetworkProbe, text, request, &code)) return;
  PostWork([this] {
    if (connection_) connection_->StopConnection();
  });
}

void NetworkProbeManager::CreateProbePipeline() {
  std::shared_ptr<ProbePipelineSource> source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!probing_) return;
    source = pipeline_source_;
  }
  if (!source || !source->Available()) return;
  CancelWork(disabled_report_task_);
  PostWork([this, source] { StartProbePipeline(source); });
  std::lock_guard<std::mutex> lock(mutex_);
  probe_state_ = 3;
}

void NetworkProbeManager::StartProbePipeline(const std::shared_ptr<ProbePipelineSource>& source) {
  vexa::VXProbeConfig config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ == 0) return;  // stopped before the pipeline was made
    config.uplink = probe_uplink_;
    config.uplink_value = uplink_kbps_;
    config.downlink = probe_downlink_;
    config.downlink_value = downlink_kbps_;
  }
  config.channel_flag = !connection_ || connection_->GetSecurityMode() != 1;
  config.probe_channel = connection_ ? connection_->GetTransportProvider() : nullptr;
  config.transport_factory = source->NewTransportFactory();
  ReleaseProbePipeline();
  std::unique_ptr<vexa::VXProbePipeline> pipeline = source->CreateProbePipeline(config);
  if (!pipeline) return;
  // The pipeline measures the send side: its results are the uplink's.
  const AliveGuard::Handle handle = GetHandle();
  pipeline->start_probe([handle](int, int quality, int rtt, double lost_rate, int jitter,
                                 int bitrate) {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) ref.As<NetworkProbeManager>()->OnProbeResult(0, quality, rtt, lost_rate, jitter, bitrate);
  });
  VD_LOG_TAG(kLogInfo, kProbeTag) << "[probe] probe pipeline started";
  probe_pipeline_ = std::move(pipeline);
}

void NetworkProbeManager::ReleaseProbePipeline() {
  std::unique_ptr<vexa::VXProbePipeline> pipeline = std::move(probe_pipeline_);
  if (!pipeline) return;
  pipeline->stop_probe();
  pipeline.reset();
}

// ----- results ---------------------------------------------------------------------

void NetworkProbeManager::OnProbeMessage(const std::string& type, const std::string& payload) {
  auto it = push_handlers_.find(type);
  if (it != push_handlers_.end()) (this->*(it->second))(payload);
}

void NetworkProbeManager::OnSignalingProbeResultEvent(const std::string& body) {
  Json::Value root;
  if (!sig::ParseJson(body, root) || !root.isObject()) {
    VD_LOG_TAG(kLogError, kProbeTag)
        << "Network Probe: OnSignalingProbeResultEvent Parse Json error";
    return;
  }
  sig::OnNetworkProbeResultEvent push;
  push.FromJson(root);
  OnProbeResult(1, push.quality, push.rtt, push.fraction_lost, push.jitter, push.bitrate);
}

void NetworkProbeManager::OnProbeResult(int32_t direction, int32_t quality, int32_t rtt,
                                        double lost_rate, int32_t jitter, int32_t bitrate) {
  PostWork([this, direction, quality, rtt, lost_rate, jitter, bitrate] {
    std::optional<ProbeReport> now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now = reporter_.OnResult(direction, quality, rtt, lost_rate, jitter, bitrate);
    }
    if (now) ReportResult(*now);
  });
}

void NetworkProbeManager::ScheduleReportTick() {
  int32_t delay = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay = next_tick_delay_ms_;
    if (next_tick_delay_ms_ == first_report_ms_) next_tick_delay_ms_ = report_period_ms_;
  }
  PostWork([this] { OnReportTick(); }, delay, report_tick_task_);
}

void NetworkProbeManager::OnReportTick() {
  std::vector<ProbeReport> reports;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reports = reporter_.OnTick();
  }
  for (const ProbeReport& report : reports) ReportResult(report);
  ScheduleReportTick();
}

void NetworkProbeManager::ScheduleDisabledReport(int32_t quality, int32_t uplink_kbps,
                                                 int32_t downlink_kbps) {
  PostWork(
      [this, quality, uplink_kbps, downlink_kbps] {
        ReportResult({0, quality, 0, 0.0, uplink_kbps, 0});
        ReportResult({1, quality, 0, 0.0, downlink_kbps, 0});
        ScheduleDisabledReport(quality, uplink_kbps, downlink_kbps);
      },
      first_report_ms_, disabled_report_task_);
}

void NetworkProbeManager::ScheduleTimeLimit() {
  PostWork([this] { StopNetworkProbeImpl(kStopTimeLimit); }, time_limit_ms_, time_limit_task_);
}

void NetworkProbeManager::ReportResult(const ProbeReport& report) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ == 0 || !reporter_.Requested(report.type)) return;
  }
  PostWork([this, report] {
    BusEvent event(kBusEventRoomError, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCbProbeResult}))
        .AddArg("type", MakeBusArg(report.type))
        .AddArg("quality", MakeBusArg(report.quality))
        .AddArg("rtt", MakeBusArg(report.rtt))
        .AddArg("lost_rate", MakeBusArgWithText(report.lost_rate, std::to_string(report.lost_rate)))
        .AddArg("bitrate", MakeBusArg(report.bitrate))
        .AddArg("jitter", MakeBusArg(report.jitter));
    if (context_) event.Post(context_);
  });
}

// ----- failures and stop --------------------------------------------------------------

void NetworkProbeManager::OnProbeDisconnected(int32_t) {
  std::vector<ProbeReport> failures;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ == 0) return;
    failures = reporter_.Failure();
  }
  for (const ProbeReport& report : failures) ReportResult(report);
  StopNetworkProbeImpl(kStopConnectionFailed);
}

void NetworkProbeManager::OnCurrChannelNodeChange(const AccessNodesInfo&) {
  VD_LOG_TAG(kLogWarning, kProbeTag) << "[probe] Probe failed, curr channel node changed";
  StopNetworkProbeImpl(kStopSetupFailed);
}

void NetworkProbeManager::StopNetworkProbeImpl(int32_t reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probe_state_ == 0) return;
    probe_state_ = 0;
  }
  CancelWork(disabled_report_task_);
  CancelWork(time_limit_task_);
  CancelWork(report_tick_task_);
  PostWork([this] {
    bool connected = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected = signaling_state_ == 3;
    }
    if (connected) {
      auto request = std::make_shared<sig::StopNetworkProbeRequest>();
      request->appId = app_id_;
      VD_LOG_TAG(kLogWarning, kProbeTag)
          << "[probe] send stop probe signaling: " << request->ToMaskedText();
      SendProbeSignalingMessage(std::move(request));
    }
    ReleaseProbePipeline();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      probing_ = false;
      probe_uplink_ = true;
      probe_downlink_ = true;
      next_tick_delay_ms_ = first_report_ms_;
      reporter_.Reset();
    }
    PostWork(
        [this] {
          if (connection_) connection_->StopConnection();
        },
        kProbeCloseDelayMs, close_task_);
  });
  PostWork([this, reason] { ReportStopped(reason); });
}

void NetworkProbeManager::ReportStopped(int32_t reason) {
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbProbeStopped}))
      .AddArg("error", MakeBusArg(reason));
  if (context_) event.Post(context_);
}

void NetworkProbeManager::Shutdown() {
  CancelWork(disabled_report_task_);
  CancelWork(report_tick_task_);
  CancelWork(time_limit_task_);
  std::shared_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_;
  }
  if (queue) {
    queue->PostTaskAndWait(VD_FROM_HERE, [this] {
      if (connection_) connection_->CloseChannel();
      if (probe_pipeline_) probe_pipeline_->stop_probe();
    });
  }
}

void NetworkProbeManager::ReleaseResources() {
  std::shared_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_;
  }
  if (queue) {
    queue->PostTaskAndWait(VD_FROM_HERE, [this] {
      probe_pipeline_.reset();
      connection_.reset();
    });
  }
}

}  // namespace vedodado
