#include "rtc/media/rtc_room.h"

#include <chrono>
#include <optional>
#include <utility>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/quill_rtc_room_signaling_dispatcher.h"
#include "rtc/media/room_stats_listener.h"
#include "rtc/media/room_frame_traces.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/room_reason_tables.h"
#include "rtc/media/rtc_server_command_executor.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/stats/fail_report_manager.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/icmp_pinger/icmp_pinger.h"
#include "rtc/util/local_addresses.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomTag[] = "Room";
constexpr char kJoinSdpProfileKey[] = "join_room_request_sdp_profile";

#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomTag)

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t SystemNowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// What the join request tells the service about this machine; read once.
struct DeviceFacts {
  std::string platform_name;
  std::string os_name;
  std::string cpu_type;
  std::string family;
  std::string manufacturer;
  std::string gpu_names;
  int32_t memory_gib = 0;
};

const DeviceFacts& Device() {
  static const DeviceFacts facts = [] {
    DeviceFacts f;
    f.platform_name = GetOsType();
    f.os_name = GetOsName();
    f.cpu_type = GetCpuBrand();
    f.family = GetSystemFamily();
    f.manufacturer = GetSystemManufacturer();
    f.gpu_names = GetGpuNames();
    f.memory_gib = GetTotalMemoryGb();
    return f;
  }();
  return facts;
}

bool InStates(int32_t state, int32_t low, int32_t high) { return state >= low && state <= high; }

}  // namespace

int64_t JoinRetryBackoff::Next() {
  ++count_;
  if (total_ms_ > 60000) return -1;
  const uint32_t delay = interval_ms_;
  total_ms_ += delay;
  interval_ms_ = delay * 2 > 5000 ? 5000 : delay * 2;
  return delay;
}

void JoinRetryBackoff::Reset() {
  interval_ms_ = 100;
  total_ms_ = 0;
  count_ = 0;
}

int32_t ChannelProfileOf(int32_t room_profile) {
  switch (room_profile) {
    case 1: case 6: case 9: case 10: case 11: case 12:
      return 1;
    case 2: case 8:
      return 2;
    case 3:
      return 3;
    case 4: case 13: case 14: case 15:
      return 4;
    case 16:
      return 5;
    case 17:
      return 6;
    default:
      return 0;
  }
}

RTCRoom::RTCRoom(std::shared_ptr<EngineContext> context, std::string room_id, std::string app_id,
                 int32_t signaling_state)
    : context_(std::move(context)),
      app_id_(std::move(app_id)),
      room_id_(std::move(room_id)),
      signaling_state_(signaling_state),
      subscribe_config_storage_(context_) {
  media_state_notifier_ = std::make_unique<RoomMediaStateNotifier>(context_, room_id_);
  ResetJoinState();
  std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context_);
  config_manager_ = manager;
  if (manager) manager->AddObserver(this);
  dispatcher_ = std::make_unique<RoomSignalingDispatcher>(context_, this, room_id_);
  server_command_executor_ = std::make_unique<RTCServerCommandExecutor>(context_, this);
  ping_manager_ = std::make_unique<StreamServerPingManager>(context_);
  // Streams and publications.
  subscribe_strategy_ = DefaultSubscribeStrategy::GetInstance();
  if (manager) {
    publish_registry_ = manager->GetPublishRegistry();
    fail_reports_ = manager->GetFailReportManager();
  }
  if (std::shared_ptr<RoomStreamRegistry> registry = GetRoomStreamRegistry(context_)) {
    registry->AddRoom(this);
    stream_registry_ = registry;
  }
  if (std::shared_ptr<StreamStatsReportController> controller =
          GetStreamStatsReportController(context_)) {
    controller->AddRoom(this);
    stats_listener_ = std::make_unique<RoomStatsListener>(this);
    controller->AddStatsListener(stats_listener_.get());
    stats_controller_ = controller;
  }
  CreatePostProcessTasks();
}

RTCRoom::~RTCRoom() {
  if (auto registry = stream_registry_.lock()) registry->RemoveRoom(this);
  if (auto controller = stats_controller_.lock()) {
    controller->RemoveStatsListener(stats_listener_.get());
    controller->RemoveRoom(this);
  }
  if (auto manager = config_manager_.lock()) manager->RemoveObserver(this);
  // No acknowledgement or push reaches the room from here on.
  dispatcher_.reset();
  server_command_executor_.reset();
  // Work the room posted and that runs from here on finds it gone.
  Invalidate();
  Destroy();
  ReleasePostProcessTasks();
  media_state_notifier_.reset();
}

// ----- state, observers, session -----

bool RTCRoom::InRoomForJoin() const { return InStates(room_state_.load(), 1, 4); }

std::string RTCRoom::SessionKey() const { return JoinWithUnderscore(room_id_, session_id_); }

void RTCRoom::SetRoomState(int32_t state) {
  if (room_state_.load() == state) return;
  room_state_.store(state);
  NotifyInRoomChanged();
  {
    RWGuard::SharedScope scope(&observers_guard_);
    for (RoomStateObserver* observer : state_observers_) {
      observer->OnStateChanged(room_id_, user_id_, state);
    }
  }
  NotifyTasksRoomStatus();
}

void RTCRoom::NotifyInRoomChanged() {
  const int32_t state = room_state_.load();
  const bool in_room = state == kRoomStateJoinSent || state == kRoomStateJoined;
  if (main_publisher_) main_publisher_->SetInRoom(in_room ? 1 : 0);
  if (screen_publisher_) screen_publisher_->SetInRoom(in_room ? 1 : 0);
  for (auto& entry : subscribers_) {
    if (entry.second) entry.second->SetInRoom(in_room ? 1 : 0);
  }
  for (const auto& companion : LiveCompanions()) companion->SetInRoom(in_room);
}

void RTCRoom::SetEventSink(std::weak_ptr<RoomEventSink> sink) {
  if (media_state_notifier_) media_state_notifier_->SetEventSink(sink);
  event_sink_ = std::move(sink);
}

void RTCRoom::AddRoomStateObserver(RoomStateObserver* observer) {
  if (!observer) return;
  RWGuard::Scope scope(&observers_guard_);
  state_observers_.insert(observer);
}

void RTCRoom::RemoveRoomStateObserver(RoomStateObserver* observer) {
  RWGuard::Scope scope(&observers_guard_);
  state_observers_.erase(observer);
}

void RTCRoom::SetRoomSession(const std::string& room_id, const std::string& session_id) {
  room_id_ = room_id;
  session_id_ = session_id;
  if (media_state_notifier_) {
    media_state_notifier_->SetRoomId(room_id_);
    media_state_notifier_->ResetLocalStates();
  }
  SetRoomInfoField42(context_, SessionKey(), user_role_ == 1 ? 1 : 3);
  NotifyTasksRoomSession();
  RWGuard::SharedScope scope(&observers_guard_);
  for (RoomStateObserver* observer : state_observers_) {
    observer->OnSessionChanged(room_id_, session_id_);
  }
}

bool RTCRoom::IsInRoom() const { return InRoomForJoin(); }

std::string RTCRoom::GetChannelProfile() const {
  return std::to_string(ChannelProfileOf(room_profile_));
}

void RTCRoom::GetRemoteUsers(std::vector<signaling::UserInfo>* users) const {
  if (!users) return;
  for (const auto& entry : remote_users_) users->push_back(entry.second);
}

StreamPublisher* RTCRoom::GetMainPublisher() const { return main_publisher_.get(); }

std::vector<std::string> RTCRoom::remote_user_ids() const {
  std::vector<std::string> ids;
  for (const auto& entry : remote_users_) ids.push_back(entry.first);
  return ids;
}

void RTCRoom::ResetJoinState() {
  join_retry_.Reset();
  CancelJoinRetry();
  join_room_count_ = 0;
  remote_users_.clear();
  remote_playback_volumes_.clear();
  user_notify_disabled_ = false;
  token_error_.store(false);
  session_id_.clear();
  user_id_.clear();
  multi_chat_mode_ = false;
  forward_state_ = 0;
  forward_destinations_.clear();
}

// ----- joining -----

int32_t RTCRoom::JoinRoom(const std::string& token, const std::string& user_id,
                          const std::string& extra_info, int32_t room_profile) {
  ROOM_LOG(kLogInfo) << "room_id:" << room_id_ << ", user_id:" << user_id
                     << ", session_id:" << session_id_ << ", extraInfo:" << extra_info
                     << ", in_room:" << InRoomForJoin() << ", signaling_state:" << signaling_state_
                     << ", sdp_status:" << sdp_status_;
  if (InRoomForJoin()) return -1;
  BusEvent(kBusEventRoomJoin, VD_FROM_HERE).Post(context_);
  SetRoomProfile(room_profile);
  token_ = token;
  user_id_ = user_id;
  extra_info_ = extra_info;
  media_state_notifier_->SetLocalUser(user_id_);
  join_start_time_ns_ = SteadyNowNs();
  join_room_count_ = 0;
  SetRoomState(kRoomStateJoining);
  if (signaling_state_ == 3 && sdp_status_ == 0) SendJoinRoomRequest(std::string());
  if (auto registry = publish_registry_.lock()) registry->AddJoinedRoom(room_id_);
  for (const auto& companion : LiveCompanions()) {
    companion->OnRoomJoin(user_id_, session_id_, business_id_);
  }
  return 0;
}

std::string RTCRoom::BuildAuthorization(const std::string& token) const {
  return BuildAuthorization(room_id_, token);
}

std::string RTCRoom::BuildAuthorization(const std::string& room_id,
                                        const std::string& token) const {
  // The credential made of public ids admits anyone who knows them; outside
  // test builds a request without a token carries no authorization at all.
  if (token.empty() && !EmptyTokenJoinAllowed()) return std::string();
  return BuildAuthorizationText(app_id_, room_id, user_id_, token);
}

void RTCRoom::SendJoinRoomRequest(const std::string& connection_id) {
  const int32_t state = room_state_.load();
  ROOM_LOG(kLogInfo) << "SendJoinRoomRequest. room_id_" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", room_state_:" << state;
  if (state == kRoomStateIdle || state == kRoomStateLeft || state == kRoomStateDestroyed) return;

  auto request = std::make_shared<signaling::JoinRoomRequest>();
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  request->connectionId = connection_id;
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->authorization = BuildAuthorization(token_);

  signaling::UserInfo& attributes = request->userAttributes;
  if (!custom_role_.empty()) {
    attributes.role = custom_role_;
  } else {
    attributes.role = user_role_ == 2 ? "silentUser" : "normalUser";
  }
  attributes.teamId = team_id_;
  attributes.sendMode = send_mode_;
  attributes.recvMode = recv_mode_;
  attributes.muteaudio = subscribe_config_storage_.mute_all_audio();
  attributes.mutevideo = subscribe_config_storage_.mute_all_video();
  attributes.extra_info = extra_info_;
  attributes.supportStreamFlags = GetSupportStreamFlags();

  const std::string app_key = config ? config->GetAppId() : app_id_;
  if (basic::PersistentCache::GetValue(app_key + kJoinSdpProfileKey) != "0") {
    request->sdpInfo.sdp = sdp_offer_;
    request->sdpInfo.type = "offer";
  }

  signaling::ClientParams& params = request->params;
  const DeviceFacts& device = Device();
  params.deviceManufacturer = device.manufacturer;
  if (config) {
    params.deviceId = config->GetCachedRtcSid();
    params.rtcSid = config->GetRtcSid();
    if (!config->GetSimulatorType().empty()) params.deviceManufacturer = config->GetSimulatorType();
    if (auto range = config->GetIceP2sPortRange()) params.cloudGameUserIP = range->ip;
    params.isOversea = config->GetVendorOversea();
    params.serviceType = config->GetVendorServiceType();
    params.rtcAbLabel = config->GetAbLabel();
    params.enableCloudProxy = !config->GetCloudProxies().empty();
  }
  params.deviceApi = device.os_name;
  params.deviceType = device.platform_name;
  params.sdkVersion = CORVANE_SDK_VERSION;
  params.appId = app_id_;
  params.userId = user_id_;
  params.roomId = room_id_;
  params.channelProfile = std::to_string(ChannelProfileOf(room_profile_));
  if (config && config->GetChannelProfile() > 0) {
    params.channelProfile = std::to_string(config->GetChannelProfile());
  }
  params.businessId = business_id_;
  params.deviceModel = device.family;
  params.cpuType = device.cpu_type;
  params.gpuType = device.gpu_names;
  params.memorySize = device.memory_gib;
  params.fgLabels = labels();
  params.rtsVersion = 3;
  params.supportedCodecs = {"QuillVC1", "QuillVC1Scc", "H264"};
  params.supportedAudioCodecs = {"opus"};

  signaling::JoinRoomOptions& options = request->options;
  options.enableAutoSubscribe = auto_subscribe_audio_ && auto_subscribe_video_;
  options.subFallbackOption = subscribe_fallback_option_;
  options.enableUnBundleMode = enable_unbundle_mode_;
  options.enableBigRoomMode = true;
  options.enableSceneConfigV2 = true;
  if (join_option_flags_ > 0) {
    options.supportSipStream = (join_option_flags_ & 1) != 0;
    options.isQuillVc1Transcoder = (join_option_flags_ & 2) != 0;
    options.needUserListAndCb = (join_option_flags_ & 4) != 0;
    options.needStreamCallback = (join_option_flags_ & 8) != 0;
  }
  options.enableP2P = true;
  options.requireP2P = config && config->GetRequireP2p();
  options.disableKAMedia = config && !config->GetEnableKaMedia();
  options.supportTokenExpireCallBack = true;
  request->subChannels = subscribe_channel_names_;
  request->name = join_room_count_ != 0 ? "reconnected" : "joinRoom";
  request->timestamp = static_cast<int64_t>(SystemNowMs());

  SignalingReport report;
  report.key = SessionKey();
  report.code = 0;
  report.message = request->ToMaskedText();
  report.signaling_type = join_room_count_ != 0 ? 2 : 0;
  report.texts[0] = user_id_;
  ReportRtcSignaling(context_, report);

  join_request_time_ns_ = SteadyNowNs();
  PostSignalingRequest(context_, std::move(request));
  SetRoomState(kRoomStateJoinSent);
}

// ----- leaving and destroying -----

int32_t RTCRoom::LeaveRoom() {
  ROOM_LOG(kLogInfo) << "vedodado::RTCRoom::LeaveRoom" << ":" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_;
  const int32_t state = room_state_.load();
  if (state == kRoomStateIdle || state == kRoomStateLeft || state == kRoomStateDestroyed) return 0;
  ReportRtcLeaveRoom(context_, SessionKey(), 0, std::string(),
                     (SteadyNowNs() - join_start_time_ns_) / 1000000);
  SetRoomState(kRoomStateLeft);
  // The publications end with the room; their request flags stay for the
  // next join.
  StopMainPublisher(true);
  StopScreenPublisher(true);
  // Every subscription ends with its unsubscribe request, ahead of the
  // leave request; its receive trace ends and lets the subscriber go.
  for (const auto& [id, subscriber] : subscribers_) {
    auto record = remote_streams_.find(id);
    if (record != remote_streams_.end()) {
      WithRecvTrace(record->second.user_id, record->second.screen, [](RecvFrameTrace& trace) {
        trace.SetSubscribed(false);
        trace.DetachReceiver();
      });
    }
    RemoveSubscriber(subscriber.get(), true, false);
  }
  subscribers_.clear();
  remote_streams_.clear();
  subscribe_config_storage_.Reset();
  ReleasePublishSlots();
  if (auto registry = publish_registry_.lock()) registry->RemoveJoinedRoom(room_id_);
  // The tasks stay for the next join.
  StopAllTranscoderTasks();
  SendLeaveRoomRequest();
  for (const auto& companion : LiveCompanions()) companion->OnRoomLeave();
  if (auto reports = fail_reports_.lock()) reports->ReportRoomPendingFailures(room_id_, session_id_);
  if (auto sink = event_sink_.lock()) sink->onLeaveRoom(RoomStatistics{});
  RemoveSession(context_, SessionKey());
  auto_subscribe_audio_ = true;
  auto_subscribe_video_ = true;
  publish_stream_flag_ = 1;
  subscribe_strategy_ = DefaultSubscribeStrategy::GetInstance();
  ResetJoinState();
  SetAbTestVid(std::string());
  return 0;
}

void RTCRoom::SendLeaveRoomRequest() {
  ROOM_LOG(kLogInfo) << "SendLeaveRoomRequest:" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_;
  auto request = std::make_shared<signaling::LeaveRoomRequest>();
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->authorization = BuildAuthorization(token_);
  SignalingReport report;
  report.key = SessionKey();
  report.message = request->ToMaskedText();
  report.signaling_type = 18;
  report.texts[0] = user_id_;
  ReportRtcSignaling(context_, report);
  PostSignalingRequest(context_, std::move(request));
}

int32_t RTCRoom::Destroy() {
  if (room_state_.load() == kRoomStateDestroyed) return 0;
  ROOM_LOG(kLogInfo) << "RTCRoom::Destroy. room_id_:" << room_id_;
  LeaveRoom();
  // A room that ends outside a join gives its publications up as well.
  StopMainPublisher(true);
  StopScreenPublisher(true);
  ReleasePublishSlots();
  SetRoomState(kRoomStateDestroyed);
  return 0;
}

int32_t RTCRoom::UpdateToken(const std::string& token) {
  ROOM_LOG(kLogInfo) << "RenewToken:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_;
  token_ = token;
  if (token_error_.load()) {
    SendJoinRoomRequest(std::string());
    // Publications asked for before the first join go out with it.
    if (join_room_count_ == 0) StartPendingPublications();
    return 0;
  }
  if (room_state_.load() == kRoomStateJoined) {
    auto request = std::make_shared<signaling::UpdateTokenRequest>();
    request->roomId = room_id_;
    request->sessionId = session_id_;
    request->userId = user_id_;
    request->appId = app_id_;
    request->token = BuildAuthorization(token_);
    SignalingReport report;
    report.key = SessionKey();
    report.message = request->ToMaskedText();
    report.signaling_type = 52;
    report.texts[0] = user_id_;
    ReportRtcSignaling(context_, report);
    PostSignalingRequest(context_, std::move(request));
  }
  return 0;
}

// ----- signaling connection -----

void RTCRoom::OnConnecting() {
  ROOM_LOG(kLogInfo) << "OnConnecting:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_;
  signaling_state_ = 1;
}

void RTCRoom::OnReconnecting() {
  ROOM_LOG(kLogInfo) << "OnReconnecting:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_;
  signaling_state_ = 2;
}

void RTCRoom::OnConnected(const std::string& connection_id) {
  ROOM_LOG(kLogInfo) << "OnConnected:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", conn_id" << connection_id;
  signaling_state_ = 3;
  ReportRtcInvokeStatus(context_, room_id_, "OnConnected start", 0, "OnConnected", "", 0);
  HandleSignalingConnected(connection_id);
  ReportRtcInvokeStatus(context_, room_id_, "OnConnected finished", 0, "OnConnected", "", 0);
}

void RTCRoom::OnReconnected(const std::string& connection_id) {
  ROOM_LOG(kLogInfo) << "OnReconnected:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", conn_id" << connection_id;
  signaling_state_ = 3;
  ReportRtcInvokeStatus(context_, room_id_, "OnReconnected start", 0, "OnReconnected", "", 0);
  HandleSignalingConnected(connection_id);
  ReportRtcInvokeStatus(context_, room_id_, "OnReconnected finished", 0, "OnReconnected", "", 0);
}

void RTCRoom::HandleSignalingConnected(const std::string& connection_id) {
  // The publications of the old connection end without a request; the join
  // goes out again for a room that is joining or joined once the offer made
  // in advance is there, and the publications follow it.
  StopPublishersForReconnection();
  // The address families the machine has now; every main publication made
  // from here on carries them, those started just below included.
  ip_family_ = 0;
  std::vector<rtc::InterfaceAddress> addresses;
  if (GetLocalInterfaceAddresses(&addresses)) ip_family_ = IpFamilyOf(addresses);
  if (sdp_status_ != -1 && InRoomForJoin()) {
    SendJoinRoomRequest(connection_id);
    if (join_room_count_ == 0) StartPendingPublications();
  }
}

void RTCRoom::OnDisconnected() {
  ROOM_LOG(kLogInfo) << "OnDisconnected:" << " room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_;
  signaling_state_ = 0;
  if (InRoomForJoin()) {
    SetRoomState(kRoomStateDisconnected);
    if (forward_state_ != 0 && forward_state_ != 3) NotifyForwardStreamEvent(0);
  }
}

void RTCRoom::OnConnectionFailed() {
  ROOM_LOG(kLogInfo) << "OnConnectionFailed:" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_;
  signaling_state_ = 5;
  if (!InRoomForJoin()) return;
  if (auto sink = event_sink_.lock()) {
    sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), -1084, "");
  }
  LeaveRoom();
}

void RTCRoom::OnIceInterrupted(bool interrupted) {
  ROOM_LOG(kLogInfo) << "vedodado::RTCRoom::OnIceInterrupted" << ". " << "interrupted: "
                     << interrupted;
  ice_interrupted_ = interrupted;
}

void RTCRoom::OnIceConnectionChange(int32_t state, int32_t second_state) {
  // The session multiplexer reports on its own thread; the streams and the
  // failure reports are worked on the worker queue.
  auto work = [this, state, second_state]() {
    ROOM_LOG(kLogInfo) << "OnIceConnectionChange:" << " room_id:" << room_id_
                       << ", user_id:" << user_id_ << ", session_id:" << session_id_
                       << ", status" << state << ", status" << second_state;
    if (state == 4) OnIceFailed();
    if (second_state == 1) OnIceFailed();
    if (auto reports = fail_reports_.lock()) reports->SetIceConnectionState(state);
  };
  std::weak_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>();
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (locked && locked->IsCurrent()) {
    work();
    return;
  }
  WeakTaskPoster(queue, this, VD_FROM_HERE).Post(std::move(work));
}

void RTCRoom::OnIceFailed() {
  if (main_publisher_) main_publisher_->OnIceFailed();
  if (screen_publisher_) screen_publisher_->OnIceFailed();
  // A stream's follow-up may close subscriptions: walk a copy of the ids.
  std::vector<std::string> ids;
  for (const auto& entry : subscribers_) ids.push_back(entry.first);
  for (const std::string& id : ids) {
    auto it = subscribers_.find(id);
    if (it != subscribers_.end() && it->second) it->second->OnIceFailed();
  }
}

void RTCRoom::SetSdpOfferStatus(int32_t status, const std::string& offer) {
  ROOM_LOG(kLogInfo) << " room SetSdpOfferStatus status : " << status
                     << ", sdp : " << signaling::MaskSessionText(offer);
  sdp_status_ = status;
  sdp_offer_ = offer;
}

void RTCRoom::OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                        const std::string& connection_id) {
  // The notification arrives on the session multiplexer's thread; the room's
  // members are worked on the worker queue.
  auto work = [this, status, offer, connection_id]() {
    ROOM_LOG(kLogInfo) << "OnSdpOfferCreateInAdvance. room_id:" << room_id_
                       << ", session_id_:" << session_id_ << "user_id_" << user_id_
                       << ", sdp_status_:" << status << ", conn_id:" << connection_id;
    sdp_offer_ = offer;
    sdp_status_ = status;
    if (status == -1 || signaling_state_ != 3 || !InRoomForJoin()) return;
    SendJoinRoomRequest(connection_id);
    if (join_room_count_ == 0) StartPendingPublications();
  };
  std::weak_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>();
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (locked && locked->IsCurrent()) {
    work();
    return;
  }
  WeakTaskPoster(queue, this, VD_FROM_HERE).Post(std::move(work));
}

// ----- user role and room settings -----

int32_t RTCRoom::SetUserRole(int32_t role) {
  ROOM_LOG(kLogInfo) << "SetClientRole:" << ":" << "room_id:" << room_id_ << "user_id:" << user_id_
                     << "session_id:" << session_id_;
  for (bool screen : {false, true}) {
    WithSendTrace(screen, [role](SendFrameTrace& trace) { trace.SetPublisher(role == 1); });
  }
  ApplyUserRole(role);
  SendUserRoleAttribute(role);
  return 0;
}

void RTCRoom::ApplyUserRole(int32_t role) {
  if (role == user_role_) return;
  SetRoomInfoField42(context_, SessionKey(), role == 2 ? 3 : 1);
  user_role_ = role;
  for (auto& [id, subscriber] : subscribers_) subscriber->SetVideoReceiveMode(user_role_);
  if (user_role_ == 1) {
    if (auto_publish_) Publish();
    if (screen_publish_wanted_) PublishScreen();
  } else {
    // The screen stays wanted and comes back with the role.
    Unpublish();
    screen_publish_requested_ = false;
    StopScreenPublisher(true);
  }
}

void RTCRoom::SendUserRoleAttribute(int32_t role) {
  const bool silent = role == 2;
  if (silent == silent_user_) return;
  silent_user_ = silent;
  auto request = std::make_shared<signaling::UpdateUserAttributesRequest>();
  request->role = silent ? "silentUser" : "normalUser";
  PostUserAttributes(std::move(request));
}

int32_t RTCRoom::SetUserVisibility(bool visible) { return SetUserRole(visible ? 1 : 2); }

void RTCRoom::SetRoomProfile(int32_t profile) {
  ROOM_LOG(kLogInfo) << "setChannelProfile" << ":" << "room_id:" << room_id_ << "user_id:"
                     << user_id_ << "session_id:" << session_id_;
  if (profile == room_profile_) return;
  room_profile_ = profile;
  for (bool screen : {false, true}) {
    WithSendTrace(screen, [this](SendFrameTrace& trace) { trace.SetPublisher(user_role_ == 1); });
  }
}

void RTCRoom::SetCustomUserRole(const std::string& role) { custom_role_ = role; }

void RTCRoom::SetAbTestVid(const std::string& vid) {
  ab_test_vid_ = vid;
  if (main_publisher_) main_publisher_->SetJoinConfig(ab_test_vid_);
  if (screen_publisher_) screen_publisher_->SetJoinConfig(ab_test_vid_);
  for (auto& [id, subscriber] : subscribers_) subscriber->SetJoinConfig(ab_test_vid_);
}

void RTCRoom::SetEnableUnbundleMode(bool enable) {
  enable_unbundle_mode_ = enable;
  const int32_t state = room_state_.load();
  if (signaling_state_ != 3 || (state != kRoomStateJoinSent && state != kRoomStateJoined)) return;
  auto request = std::make_shared<signaling::UpdateUserAttributesRequest>();
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->enableUnBundleMode = enable ? 1 : 0;
  SignalingReport report;
  report.key = SessionKey();
  report.message = request->ToMaskedText();
  report.signaling_type = 17;
  ReportRtcSignaling(context_, report);
  PostSignalingRequest(context_, std::move(request));
}

// ----- RoomSettingsObserver -----

void RTCRoom::SetPublishFallbackOption(int32_t option) {
  if (InRoomForJoin()) {
    ReportRtcInvokeStatus(context_, room_id_, "can't set publish fallback option for has join room",
                          0, "SetPublishFallbackOption", "", 0);
    return;
  }
  publish_fallback_option_ = option;
}

void RTCRoom::SetBusinessId(const std::string& business_id) {
  ROOM_LOG(kLogInfo) << "SetBusinessId. bid:" << business_id << ", is_in_room:" << InRoomForJoin();
  if (InRoomForJoin()) return;
  business_id_ = business_id;
  ReportRtcSdkApiCall(context_, room_id_, "SetBusinessId", 0,
                      FormatApiParams({{"business_id", business_id}}));
}

void RTCRoom::SetSubscribeFallbackOption(int32_t option) {
  if (InRoomForJoin()) {
    ReportRtcInvokeStatus(context_, room_id_, "can't set subscribe fallback option for has join room",
                          0, "SetSubscribeFallbackOption", "", 0);
    return;
  }
  ROOM_LOG(kLogInfo) << "SetSubscribeFallbackOption. room_id:" << room_id_ << user_id_
                     << session_id_;
  subscribe_fallback_option_ = option;
}

void RTCRoom::OnNetworkTypeChanged(int32_t network_type) {
  ROOM_LOG(kLogInfo) << "vedodado::RTCRoom::OnNetworkTypeChanged" << ". " << "type: "
                     << network_type;
  network_type_ = network_type;
  for (const auto& [id, record] : remote_streams_) {
    WithRecvTrace(record.user_id, record.screen,
                  [network_type](RecvFrameTrace& trace) { trace.SetNetworkType(network_type); });
  }
}

void RTCRoom::SetFgLabels(const std::string& labels) {
  ROOM_LOG(kLogInfo) << "SetFgLabels. config:" << labels;
  std::lock_guard<std::mutex> lock(labels_mutex_);
  fg_labels_ = labels;
}

std::string RTCRoom::labels() const {
  std::lock_guard<std::mutex> lock(labels_mutex_);
  return fg_labels_;
}

void RTCRoom::SetUserWorkerType(int32_t type) {
  ROOM_LOG(kLogInfo) << "SetUserWorkerType. room_id_" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", type:" << type;
  if (InRoomForJoin()) {
    ROOM_LOG(kLogWarning) << "SetUserWorkerType fail, already in room";
    return;
  }
  join_option_flags_ = type;
  if ((type & 3) != 0) SetEnableUnbundleMode(false);
}

// ----- stream layer -----

void RTCRoom::StreamLayerAbsent(const char* operation) const {
  ROOM_LOG(kLogWarning) << operation << ": no stream layer in this build, room_id:" << room_id_
                        << ", user_id:" << user_id_;
}

}  // namespace vedodado

namespace vedodado {

// ----- join acknowledgement and retries -----

int64_t RTCRoom::ElapsedSinceJoinMs() const {
  return (SteadyNowNs() - join_start_time_ns_) / 1000000;
}

int32_t RTCRoom::SignalingReportKind(bool answer) const {
  if (answer) return join_room_count_ != 0 ? 3 : 1;
  return join_room_count_ != 0 ? 2 : 0;
}

void RTCRoom::NotifyJoinState(int32_t state) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const std::string extra = "{\"elapsed\":" + std::to_string(ElapsedSinceJoinMs()) +
                            ",\"join_type\":" + (join_room_count_ != 0 ? "1" : "0") + "}";
  sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), state, extra.c_str());
}

void RTCRoom::OnSignalingJoinRoomAck(const signaling::JoinRoomAck& ack,
                                     const signaling::SignalingRequestBase& /*request*/) {
  ROOM_LOG(kLogInfo) << "OnSignalingJoinRoomAck:" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", ack.code:" << ack.code << ", ack.raw_msg:" << ack.messageText
                     << ", is_in_room_:" << InRoomForJoin()
                     << ", join_room_count_:" << join_room_count_;
  if (!InRoomForJoin()) return;
  OnJoinAcknowledged(context_, room_id_, session_id_, ack.code, ack.messageText.empty());
  SignalingReport report;
  report.key = SessionKey();
  report.signaling_type = SignalingReportKind(true);
  report.numbers[0] = static_cast<int32_t>((SteadyNowNs() - join_request_time_ns_) / 1000000);
  if (ack.code == 0 || ack.messageText.empty()) {
    report.code = 9993;
    report.message = "no data";
    ReportRtcSignaling(context_, report);
    SetRoomState(kRoomStateJoinFailed);
    NotifyJoinState(-1001);
    return;
  }
  if (ack.code != 200) {
    report.code = ack.code;
    report.message = ack.messageText;
    ReportRtcSignaling(context_, report);
    if (ack.code >= 500 && ack.code <= 699) {
      RetryJoinRoom();
    } else if (ack.code >= 700 && ack.code <= 799) {
      // Set before the application hears of it: a token renewal made in
      // answer reads the flag on the application's thread.
      token_error_.store(true);
      NotifyJoinState(-1000);
      SetRoomState(kRoomStateJoinFailed);
    } else {
      NotifyJoinState(ack.code == 451 ? -1012 : -1001);
      SetRoomState(kRoomStateJoinFailed);
    }
    return;
  }

  const bool rejoin = join_room_count_ != 0;
  join_retry_.Reset();
  CancelJoinRetry();
  multi_chat_mode_ = ack.multiChatMode;
  if (multi_chat_mode_) SetRoomInfoField41(context_, SessionKey(), 1);
  UpdateRecvTracesMultiChat();
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (ack.userNotifyDisabled && sink) {
    user_notify_disabled_ = true;
    sink->onRoomWarning(-2013);
    sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), -2013, "");
  }
  report.code = 0;
  report.message = ack.messageText;
  ReportRtcSignaling(context_, report);
  ReportRtcJoinRoom(context_, SessionKey(), 0, GetSystemFamily(), GetSystemManufacturer(),
                    (SteadyNowNs() - join_start_time_ns_) / 1000000);
  SetAbTestVid(ack.roomConfig._abtest_vid);
  mute_replace_unsub_ = ack.roomConfig.mute_replace_unsub;
  subscribe_config_storage_.SetMuteReplaceUnsub(mute_replace_unsub_);
  if (enable_mutlichat_config_ == 0) enable_mutlichat_config_ = ack.roomConfig.multiChatMode ? 1 : 0;
  SetNetworkQualityPriority(ack.roomConfig.network_quality_priority);
  StoreSubChannelVolumeScaleConfig(ack.roomConfig);
  if (multi_chat_mode_) SwitchToMultiChatStrategy();
  if (ack.roomConfig.ondemand_enable != -1) {
    on_demand_enabled_ = ack.roomConfig.ondemand_enable != 0;
    on_demand_default_ = ack.roomConfig.ondemand_default;
  }
  first_frame_timeout_ms_ = ack.roomConfig.first_frame_timeout;
  UpdateMainSendTrace(main_publisher_ ? main_publisher_->media_control() : nullptr,
                      on_demand_enabled_, on_demand_default_, true);
  UpdateScreenSendTrace(screen_publisher_ ? screen_publisher_->media_control() : nullptr,
                        on_demand_enabled_, on_demand_default_, true);
  accurate_video_stall_stats_ = ack.roomConfig.accurate_video_stall_stats;

  SetRoomState(kRoomStateJoined);
  NotifyJoinState(0);
  if (!rejoin) first_join_time_ns_ = SteadyNowNs();
  if (auto messenger = game_server_messenger_.lock()) messenger->OnUserState(user_id_, 0);
  sink = event_sink_.lock();
  if (sink && (ack.serverMuteAudio != -1 || ack.serverMuteVideo != -1)) {
    if (ack.serverMuteAudio == 1 || ack.serverMuteAudio == 2) {
      sink->OnAudioStreamBanned(user_id_.c_str(), ack.serverMuteAudio == 1);
    }
    if (ack.serverMuteVideo == 1 || ack.serverMuteVideo == 2) {
      sink->OnVideoStreamBanned(user_id_.c_str(), ack.serverMuteVideo == 1);
    }
  }
  if (sink) sink->OnRoomModeChanged(multi_chat_mode_ ? 1 : 0);
  if (user_notify_disabled_ && ack.clientsDetail.empty()) RemoveUsersMissingFrom({});
  for (const signaling::RoomClient& client : ack.clientsDetail) AddRemoteUser(client, true);
  // Streams: what the answer no longer lists goes, the subscriptions of the
  // old connection close, the answer's streams are registered and offered
  // to subscription.
  RemoveStreamsMissingFrom(ack.streams);
  CloseAllSubscribers();
  AddRemoteStreams(ack.streams);
  UpdateSubscribeStreams(ack.streams, 0);
  if (ping_manager_) ping_manager_->StartIcmpPing(ack.pingList);
  if (auto registry = publish_registry_.lock()) registry->AddJoinedRoom(room_id_);
  if (rejoin) StartPendingPublications();
  if (rejoin) ResendForwardStream();
  ++join_room_count_;
}

void RTCRoom::RetryJoinRoom() {
  const int64_t delay = join_retry_.Next();
  if (delay < 0) {
    SetRoomState(kRoomStateJoinFailed);
    NotifyJoinState(-1001);
    return;
  }
  if (join_retry_.count() % 3 == 0) NotifyJoinState(-2001);
  SetRoomState(kRoomStateJoining);
  ScheduleJoinRetry(static_cast<uint32_t>(delay));
}

void RTCRoom::ScheduleJoinRetry(uint32_t delay_ms) {
  std::shared_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  CancelJoinRetry();
  join_retry_task_id_ = TaskQueue::NewTaskId();
  // Holds only the room's guard: a room gone by then leaves the task a no-op.
  queue->PostDelayedTask(VD_FROM_HERE, static_cast<int64_t>(delay_ms) * 1000000,
                         MakeGuardedTask(this, [this] { RunJoinRetry(); }), join_retry_task_id_);
}

void RTCRoom::RunJoinRetry() {
  join_retry_task_id_ = -1;
  if (!InRoomForJoin() || signaling_state_ != 3) return;
  SendJoinRoomRequest(std::string());
  // The publications negotiate afresh with the retried join.
  if (main_publisher_) main_publisher_->Restart();
  if (screen_publisher_) screen_publisher_->Restart();
}

void RTCRoom::CancelJoinRetry() {
  if (join_retry_task_id_ < 0) return;
  if (std::shared_ptr<TaskQueue> queue =
          context_ ? context_->GetWorkerQueue().lock() : nullptr) {
    queue->CancelTask(join_retry_task_id_);
  }
  join_retry_task_id_ = -1;
}

void RTCRoom::OnSignalingLeaveRoomAck(const signaling::LeaveRoomAck&,
                                      const signaling::SignalingRequestBase&) {}

// ----- token -----

void RTCRoom::OnSignalingUpdateTokenAck(const signaling::UpdateTokenAck& ack,
                                        const signaling::SignalingRequestBase&) {
  ROOM_LOG(kLogInfo) << "OnSignalingUpdateTokenAck. room_id_:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", error_code:" << ack.code;
  SignalingReport report;
  report.key = SessionKey();
  report.code = ack.code;
  report.message = ack.messageText;
  report.signaling_type = 72;
  if (ack.code != 200) {
    if (auto sink = event_sink_.lock()) {
      sink->OnError(-1010);
      sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), -1010, "");
    }
    LeaveRoom();
  }
  ReportRtcSignaling(context_, report);
}

void RTCRoom::OnSignalingUserTokenWillExpire(const signaling::OnUserTokenWillExpireEvent&) {
  ROOM_LOG(kLogInfo) << "OnSignalingUserTokenWillExpire. room_id_:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_;
  if (auto sink = event_sink_.lock()) sink->OnTokenWillExpire();
}

// ----- remote users -----

void RTCRoom::ReportPush(int32_t kind, int32_t code, const std::string& raw,
                         const std::string& uid) {
  SignalingReport report;
  report.key = SessionKey();
  report.code = code;
  report.message = raw;
  report.signaling_type = kind;
  report.texts[0] = uid;
  ReportRtcSignaling(context_, report);
}

void RTCRoom::AddRemoteUser(const signaling::RoomClient& client, bool notify) {
  const std::string& uid = client.clientId;
  if (uid.empty() || remote_users_.count(uid) != 0 || uid == user_id_) return;
  remote_users_.emplace(uid, client.attributes);
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!notify || !sink) return;
  UserInfo info;
  info.uid = uid.c_str();
  info.extra_info = client.attributes.extra_info.c_str();
  sink->OnUserJoined(info, 0);
  for (const auto& companion : LiveCompanions()) {
    companion->OnRemoteUserJoined(uid, client.attributes.extra_info);
  }
  const signaling::UserInfo& a = client.attributes;
  if (a.serverMuteAudio == 1 || a.serverMuteAudio == 2) {
    sink->OnAudioStreamBanned(uid.c_str(), a.serverMuteAudio == 1);
  }
  if (a.serverMuteVideo == 1 || a.serverMuteVideo == 2) {
    sink->OnVideoStreamBanned(uid.c_str(), a.serverMuteVideo == 1);
  }
  sink->onMuteAllRemoteAudio(uid.c_str(), a.muteaudio ? 1 : 0);
  sink->onMuteAllRemoteVideo(uid.c_str(), a.mutevideo ? 1 : 0);
}

void RTCRoom::RemoveUsersMissingFrom(const std::vector<signaling::RoomClient>& clients) {
  for (auto it = remote_users_.begin(); it != remote_users_.end();) {
    const std::string uid = it->first;
    bool listed = false;
    for (const auto& client : clients) {
      listed = listed || (!client.clientId.empty() && client.clientId == uid);
    }
    if (listed) {
      ++it;
      continue;
    }
    // Gone while the room was away: reason 1, as a lost connection.
    if (auto sink = event_sink_.lock()) sink->onUserLeave(uid.c_str(), 1);
    for (const auto& companion : LiveCompanions()) companion->OnRemoteUserLeft(uid, 1);
    if (auto reports = fail_reports_.lock()) {
      reports->RemoveUserRecvFrameTraces(room_id_, session_id_, uid);
    }
    remote_playback_volumes_.erase(uid);
    it = remote_users_.erase(it);
  }
}

void RTCRoom::RemoveRemoteUsers(const std::vector<UserLeaveEntry>& entries) {
  std::set<std::string> removed;
  for (const UserLeaveEntry& entry : entries) {
    if (entry.user_id.empty()) continue;
    std::string reason = entry.reason;
    if (reason == "userDuplicateLogin" && entry.kind == 2) reason = "roomDissolvedByAdmin";
    if (entry.user_id == user_id_) {
      std::optional<int32_t> code = RoomLeaveCode(reason);
      if (!code) continue;
      if (auto sink = event_sink_.lock()) {
        sink->OnError(*code);
        sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), *code, "");
      }
      LeaveRoom();
      return;
    }
    if (IsRoomKickReason(reason)) continue;
    if (remote_users_.erase(entry.user_id) == 0) continue;
    removed.insert(entry.user_id);
    remote_playback_volumes_.erase(entry.user_id);
    const int32_t number = UserLeaveReason(reason).value_or(1);
    if (auto sink = event_sink_.lock()) sink->onUserLeave(entry.user_id.c_str(), number);
    for (const auto& companion : LiveCompanions()) {
      companion->OnRemoteUserLeft(entry.user_id, number);
    }
    if (auto reports = fail_reports_.lock()) {
      reports->RemoveUserRecvFrameTraces(room_id_, session_id_, entry.user_id);
    }
  }
  // The users who left take their subscriptions with them.
  std::vector<std::string> closing;
  for (const auto& [id, subscriber] : subscribers_) {
    if (removed.count(subscriber->user_id()) != 0) closing.push_back(id);
  }
  for (const std::string& id : closing) {
    StreamSubscriber* subscriber = FindSubscriber(id);
    if (!subscriber) continue;
    TraceRemoteUnsubscribed(subscriber->user_id(), subscriber->is_screen());
    RemoveSubscriber(subscriber, true, true);
  }
}

void RTCRoom::OnSignalingUserAddEvent(const signaling::UserConnectionEvent& push) {
  ROOM_LOG(kLogInfo) << "OnSignalingUserAddEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << ", uid:" << push.client.clientId;
  ReportPush(20, 0, push.messageText, push.client.clientId);
  AddRemoteUser(push.client, true);
}

void RTCRoom::OnSignalingUserAddListEvent(const signaling::UserConnectionListEvent& push) {
  ReportPush(20, 0, push.messageText, std::string());
  ROOM_LOG(kLogInfo) << "OnSignalingUserAddListEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_;
  for (const signaling::RoomClient& client : push.userList) AddRemoteUser(client, true);
}

void RTCRoom::OnSignalingUserLeaveEvent(const signaling::UserDisconnectionEvent& push) {
  ReportPush(21, 0, push.messageText, push.clientId);
  ROOM_LOG(kLogInfo) << "OnSignalingUserLeaveEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_ << ", uid:" << push.clientId
                     << ", raw_msg:" << push.messageText;
  RemoveRemoteUsers({{push.clientId, push.tag, push.code}});
}

void RTCRoom::OnSignalingUserLeaveListEvent(const signaling::UserDisconnectionListEvent& push) {
  ReportPush(21, 0, push.messageText, std::string());
  ROOM_LOG(kLogInfo) << "OnSignalingUserLeaveListEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText;
  std::vector<UserLeaveEntry> entries;
  for (const signaling::DisconnectedUserInfo& user : push.userList) {
    entries.push_back({user.clientId, user.tag, user.code});
  }
  RemoveRemoteUsers(entries);
}

void RTCRoom::OnSignalingUserAttrUpdateEvent(const signaling::OnUpdateUserAttributesEvent& push) {
  ReportPush(27, 0, push.messageText, push.clientId);
  ROOM_LOG(kLogInfo) << "OnSignalingUserAttrUpdateEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const char* uid = push.clientId.c_str();
  if (push.muteaudio != -1) sink->onMuteAllRemoteAudio(uid, push.muteaudio);
  if (push.mutevideo != -1) sink->onMuteAllRemoteVideo(uid, push.mutevideo);
  // The push's reader has mapped 1 (banned) to 1 and 2 (not banned) to 0.
  if (push.serverMuteAudio != -1) sink->OnAudioStreamBanned(uid, push.serverMuteAudio == 1);
  if (push.serverMuteVideo != -1) sink->OnVideoStreamBanned(uid, push.serverMuteVideo == 1);
}

void RTCRoom::OnSignalingRoomAttrUpdateEvent(const signaling::OnUpdateRoomAttributesEvent& push) {
  if (room_state_.load() != kRoomStateJoined) {
    ReportPush(28, 9999, push.messageText, std::string());
    ROOM_LOG(kLogWarning) << "OnSignalingRoomAttrUpdateEvent. room_id_" << room_id_
                          << ", user_id:" << user_id_ << ", session_id:" << session_id_
                          << ", not in room";
    return;
  }
  ROOM_LOG(kLogInfo) << "OnSignalingRoomAttrUpdateEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", multi_chat_mode" << push.multiChatMode;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (push.multiChatMode && !multi_chat_mode_) {
    if (sink) sink->OnRoomModeChanged(1);
    multi_chat_mode_ = true;
    SetRoomInfoField41(context_, SessionKey(), 1);
    SwitchToMultiChatStrategy();
    UpdateRecvTracesMultiChat();
    subscribe_strategy_->RecheckAllSubscriptions(this);
  }
  if (push.userNotifyDisabled && sink) {
    user_notify_disabled_ = true;
    sink->onRoomWarning(-2013);
    sink->OnRoomStateChanged(room_id_.c_str(), user_id_.c_str(), -2013, "");
  }
  ReportPush(28, 0, push.messageText, std::string());
}

}  // namespace vedodado

#undef ROOM_LOG
