#include "rtc/stream/rtc_base_stream.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stream/stream_event_reports.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {

int64_t StreamNowNs() { return vexa::SteadyTimeNanos(); }

int64_t StreamWallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

int64_t StreamElapsedMsSince(int64_t since_ns) {
  if (since_ns == 0) return 0;
  return (StreamNowNs() - since_ns) / 1000000;
}

}  // namespace

RtcBaseStream::RtcBaseStream(std::shared_ptr<EngineContext> engine, int32_t kind,
                             std::shared_ptr<StreamIdentity> stream,
                             std::weak_ptr<StreamSessionMux> mux)
    : engine_(std::move(engine)),
      kind_(kind),
      session_id_(GenerateRandomId()),
      stream_(stream ? std::move(stream) : std::make_shared<StreamIdentity>()),
      mux_(std::move(mux)),
      listener_name_(ListenerNameOf(this)) {
  ListenOnWorker(
      kBusEventConnectionState,
      [](const BusEvent& event) {
        std::shared_ptr<int32_t> name = GetArg<int32_t>(event, "sig_name");
        return name && (*name == 2 || *name == 3 || *name == 4);
      },
      [](RtcBaseStream* self, const BusEvent& event) { self->OnConnectionEvent(event); });
  const std::string key = SessionKey();
  AddSession(engine_, key);
  SetRoomInfoRoomId(engine_, key, stream_id());
  SetRoomInfoUserId(engine_, key, std::string());
  SetRoomInfoRtcSessionId(engine_, key, session_id_);
  SetRoomInfoField41(engine_, key, false);
}

RtcBaseStream::~RtcBaseStream() {
  Invalidate();
  for (uint32_t type : listened_types_) UnsubscribeEvent(type, listener_name_, engine_);
  RemoveSession(engine_, SessionKey());
}

std::string RtcBaseStream::SessionKey() const {
  return JoinWithUnderscore(stream_id(), session_id_);
}

void RtcBaseStream::ListenOnWorker(uint32_t type, std::function<bool(const BusEvent&)> filter,
                                   std::function<void(RtcBaseStream*, const BusEvent&)> body) {
  if (!engine_) return;
  std::weak_ptr<TaskQueue> queue = engine_->GetWorkerQueue();
  AliveGuard::Handle handle = GetHandle();
  SubscribeEvent(
      type,
      [queue, handle, filter = std::move(filter), body = std::move(body)](const BusEvent& event) {
        if (filter && !filter(event)) return;
        std::shared_ptr<TaskQueue> worker = queue.lock();
        if (!worker) return;
        worker->PostTask(VD_FROM_HERE, [handle, body, event]() {
          AliveGuard::Ref ref = handle.Lock();
          if (ref) body(ref.As<RtcBaseStream>(), event);
        });
      },
      listener_name_, engine_);
  listened_types_.push_back(type);
}

void RtcBaseStream::OnConnectionEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> name = GetArg<int32_t>(event, "sig_name");
  if (!name) return;
  if (*name == 2 || *name == 3) {
    std::shared_ptr<std::string> id = GetArg<std::string>(event, "conn_id");
    if (id) OnConnected(*id);
  } else if (*name == 4) {
    OnDisconnected();
  }
}

void RtcBaseStream::OnConnected(const std::string& connection_id) {
  if (connection_id == connection_id_) return;
  connection_id_ = connection_id;
  connection_down_ = 0;
  stopped_by_drop_ = false;
  Start();
}

void RtcBaseStream::OnDisconnected() {
  // The manager may have passed this drop on before the stream's own
  // listener heard it.
  if (stopped_by_drop_ && connection_down_ == 1 && state_ == kIdle) return;
  connection_down_ = 1;
  state_ = kIdle;
  stopped_by_drop_ = true;
  Stop();
}

void RtcBaseStream::SetConnection(const std::string& connection_id, int32_t connection_down) {
  connection_id_ = connection_id;
  connection_down_ = connection_down;
}

void RtcBaseStream::SetDelayedPoster(DelayedPoster poster) { delayed_poster_ = std::move(poster); }

void RtcBaseStream::OnLocalSdp(const std::string& sdp, const std::string& event_session_id) {
  if (event_session_id != stream_->event_session_id()) return;
  request_time_ns_ = StreamNowNs();
  SendStartRequest(sdp);
}

// Offer and description reports go to the engine's event reporter under the
// reporter's current session (the empty key).
void RtcBaseStream::OnCreateSessionDescription(int32_t failed) {
  offer_time_ns_ = StreamNowNs();
  event_report::ReportRtcCreateOffer(engine_, std::string(), failed != 0 ? 9999 : 0,
                                     kind_ != 0 ? 1 : 0, stream_id(), std::string(),
                                     stream_->event_session_id(),
                                     StreamElapsedMsSince(start_time_ns_), false);
}

void RtcBaseStream::OnSetSessionDescription(bool local, int32_t failed) {
  event_report::ReportRtcSetDescription(
      engine_, std::string(), failed != 0 ? 9999 : 0, "success", local ? 1 : 0,
      kind_ != 0 ? 1 : 0, stream_id(), std::string(), stream_->event_session_id(),
      StreamElapsedMsSince(local ? offer_time_ns_ : answer_time_ns_), EngineSetting63(), false,
      std::string());
}

void RtcBaseStream::RetryWithBackoff(const std::string& sdp) {
  if (retry_total_ms_ > kRetryLimitMs) return;
  const uint32_t delay = retry_interval_ms_;
  retry_total_ms_ += delay;
  retry_interval_ms_ = std::min(2 * delay, kMaxRetryMs);
  ScheduleResend(delay, sdp);
}

void RtcBaseStream::ScheduleResend(uint32_t delay_ms, const std::string& sdp) {
  AliveGuard::Handle handle = GetHandle();
  std::function<void()> task = [handle, sdp]() {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) ref.As<RtcBaseStream>()->SendStartRequest(sdp);
  };
  const int64_t delay_ns = static_cast<int64_t>(delay_ms) * 1000000;
  if (delayed_poster_) {
    delayed_poster_(delay_ns, std::move(task));
    return;
  }
  if (!engine_) return;
  if (std::shared_ptr<TaskQueue> queue = engine_->GetWorkerQueue().lock()) {
    queue->PostDelayedTask(VD_FROM_HERE, delay_ns, std::move(task));
  }
}

void RtcBaseStream::ResetBackoff() {
  retry_interval_ms_ = kInitialRetryMs;
  retry_total_ms_ = 0;
}

void RtcBaseStream::MarkStarted() {
  stream_->texts[2] = GenerateRandomId();
  state_ = kStarted;
  start_time_ns_ = StreamNowNs();
}

void RtcBaseStream::MarkAnswered() {
  ResetBackoff();
  state_ = kRunning;
  answer_time_ns_ = StreamNowNs();
}

void RtcBaseStream::HandleAnswer(const signaling::RelayMessage& relay) {
  if (relay.type != "answer" && relay.type != "incranswer") return;
  std::shared_ptr<StreamSessionMux> mux = mux_.lock();
  if (!mux) return;
  mux->SetRemoteSdp(relay.sdp, stream_, relay.sequenceId, relay.peerConnectionId,
                    relay.type == "incranswer", false, 3);
}

std::string RtcBaseStream::BuildAuthorization(const std::string& token) const {
  std::string app_id;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_)) {
    app_id = config->GetAppId();
  }
  return signaling::BuildAuthorization(token, app_id, std::string(), stream_id());
}

signaling::ClientParams RtcBaseStream::BuildClientParams() const {
  signaling::ClientParams params;
  params.deviceType = "windows";
  params.deviceApi = GetOsName();
  params.cpuType = GetCpuBrand();
  params.deviceModel = GetSystemFamily();
  params.sdkVersion = "3.45.114";
  params.deviceManufacturer = GetSystemManufacturer();
  params.gpuType = GetGpuNames();
  params.memorySize = GetTotalMemoryGb();
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_)) {
    params.deviceId = config->GetCachedRtcSid();
    params.rtcSid = config->GetRtcSid();
    params.appId = config->GetAppId();
    if (!config->GetSimulatorType().empty()) params.deviceManufacturer = config->GetSimulatorType();
    params.isOversea = config->GetVendorOversea();
    params.serviceType = config->GetVendorServiceType();
  }
  // The codec lists the engine decodes and encodes, as the room's join
  // announces them.
  params.supportedCodecs = {"QuillVC1", "QuillVC1Scc", "H264"};
  params.supportedAudioCodecs = {"opus"};
  return params;
}

void RtcBaseStream::PostRequestIfConnected(
    std::shared_ptr<signaling::SignalingRequestBase> request) {
  if (connection_down_ != 0 || !request || !engine_) return;
  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg("request_obj", MakeBusArg(std::move(request)));
  event.Post(engine_);
}

void RtcBaseStream::ReportSignaling(int32_t code, const std::string& message, int32_t event,
                                    const std::string& event_session_id,
                                    const std::string& stream_id) {
  SignalingReport report;
  report.code = code;
  report.message = message;
  report.signaling_type = event;
  report.texts[1] = event_session_id;
  report.texts[2] = stream_id;
  report.numbers[0] = kind_ != 0 ? 1 : 0;
  ReportRtcSignaling(engine_, report);
}

int64_t RtcBaseStream::MsSinceRequest() const { return StreamElapsedMsSince(request_time_ns_); }

std::string RtcBaseStream::EngineSetting63() const {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_);
  return config ? config->GetMediaServerIp() : std::string();
}

}  // namespace vedodado
