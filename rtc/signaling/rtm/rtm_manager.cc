#include "rtc/signaling/rtm/rtm_manager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/rtm/message_stats_observer.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/base64.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {
namespace {

namespace sig = signaling;

constexpr char kRtmTag[] = "Rtm";
constexpr char kRtmRequestArg[] = "request_obj";

// Callback ids.
constexpr int32_t kCbLoginResult = 130;
constexpr int32_t kCbLogout = 131;
constexpr int32_t kCbSetServerParams = 133;
constexpr int32_t kCbPeerOnlineStatus = 134;
constexpr int32_t kCbMessageReceived = 135;
constexpr int32_t kCbBinaryMessageReceived = 136;
constexpr int32_t kCbUserSendResult = 137;
constexpr int32_t kCbServerSendResult = 138;

// Signaling report types.
constexpr int32_t kRepDuplicateLoginPush = 21;
constexpr int32_t kRepLoginFirst = 46;
constexpr int32_t kRepLoginAckFirst = 47;
constexpr int32_t kRepLoginResend = 48;
constexpr int32_t kRepLoginAckAgain = 49;
constexpr int32_t kRepLogout = 50;
constexpr int32_t kRepLogoutAck = 51;
constexpr int32_t kRepServerParams = 54;
constexpr int32_t kRepServerParamsAck = 55;
constexpr int32_t kRepPeerStatus = 56;
constexpr int32_t kRepPeerStatusAck = 57;

constexpr int32_t kMessageTypeUser = 0;
constexpr int32_t kMessageTypeServer = 3;
constexpr int32_t kMessageTypeProbe = 100;
constexpr int32_t kKindUser = 1;
constexpr int32_t kKindServer = 2;

int64_t RtmNowNs() { return vexa::SteadyTimeNanos(); }
int64_t RtmNowMs() { return vexa::SteadyTimeMillis(); }
int64_t RtmElapsedMs(int64_t since_ns) {
  const int64_t elapsed = (RtmNowNs() - since_ns) / 1000000;
  return elapsed < 0 ? 0 : elapsed;
}
int64_t RtmWallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint32_t RequestEventFor(int32_t channel_type) {
  switch (channel_type) {
    case 0:
      return kBusEventSignalingRequestChannel0;
    case 1:
      return kBusEventSignalingRequestChannel1;
    case 2:
      return kBusEventSignalingRequestChannel2;
    default:
      return kBusEventSignalingRequest;
  }
}

void PostRequest(const std::shared_ptr<EngineContext>& context, uint32_t type,
                 std::shared_ptr<sig::SignalingRequestBase> request) {
  BusEvent event(type, VD_FROM_HERE);
  event.AddArg(kRtmRequestArg, MakeBusArg(std::move(request)));
  event.Post(context);
}

std::shared_ptr<RtmMessage> ToRtmMessage(const sig::P2pRequest& request) {
  auto message = std::make_shared<RtmMessage>();
  message->dir = request.dir;
  message->binary = request.binary;
  message->type = request.type;
  message->id = request.id;
  message->err = request.err;
  message->from = request.from;
  message->to = request.to;
  message->room = request.room;
  message->app = request.app;
  message->time = request.time;
  message->s2e_time = request.s2e_time;
  message->s2s_time = request.s2s_time;
  message->msg = request.msg;
  message->delivery_mode = request.config == 2 ? 2 : 1;
  return message;
}

// A message that came over the direct path, in the form of a pushed one.
std::shared_ptr<sig::P2pEvent> FromRtmMessage(const RtmMessage& message) {
  auto push = std::make_shared<sig::P2pEvent>();
  push->dir = message.dir;
  push->binary = message.binary;
  push->room = message.room;
  push->id = message.id;
  push->err = message.err;
  push->from = message.from;
  push->to = message.to;
  push->msg = message.msg;
  push->type = message.type;
  push->time = message.time;
  push->s2e_time = message.s2e_time;
  push->s2s_time = message.s2s_time;
  push->app = message.app;
  push->rawMessage = true;
  return push;
}

}  // namespace

// ----- pure helpers ----------------------------------------------------------

RtmLoginBackoff::Step RtmLoginBackoff::Next() {
  Step step;
  ++retries;
  if (total_ms > 60000) {
    step.give_up = true;
    return step;
  }
  step.delay_ms = delay_ms;
  total_ms += delay_ms;
  delay_ms = std::min(2 * delay_ms, 5000);
  step.notify_retrying = retries % 3 == 0;
  return step;
}

RtmDelivery DecodeOutsideRoomMessage(const sig::P2pEvent& push) {
  RtmDelivery delivery;
  delivery.from = push.from;
  delivery.binary = push.binary;
  if (!push.binary || push.rawMessage) {
    delivery.body = push.msg;
    delivery.ok = true;
    return delivery;
  }
  // The strict decoder stops at the first fault: it decoded the whole text
  // only when re-encoding its output gives the text back.
  std::string bytes = Base64DecodeStrict(push.msg);
  if (Base64Encode(bytes) != push.msg) return delivery;
  delivery.body = std::move(bytes);
  delivery.ok = true;
  return delivery;
}

std::string RtmAuthorization(const std::string& token) {
  return token.empty() ? std::string() : "Bearer " + token;
}

// ----- construction ----------------------------------------------------------

RtmManager::RtmManager(std::shared_ptr<EngineContext> context, std::string app_id)
    : app_id_(std::move(app_id)), context_(std::move(context)) {
  const AliveGuard::Handle handle = GetHandle();
  auto guarded = [handle](void (RtmManager::*method)(const BusEvent&)) {
    return [handle, method](const BusEvent& event) {
      AliveGuard::Ref ref = handle.Lock();
      if (ref) (ref.As<RtmManager>()->*method)(event);
    };
  };
  const std::string name = ListenerNameOf(this);
  SubscribeEvent(kBusEventSignalingAck, guarded(&RtmManager::OnAckEvent), name, context_);
  SubscribeEvent(kBusEventSignalingPush, guarded(&RtmManager::OnPushEvent), name, context_);
  SubscribeEvent(kBusEventConnectionState, guarded(&RtmManager::OnConnectionStateEvent), name,
                 context_);
  SubscribeEvent(kBusEventRtmUserMessage, guarded(&RtmManager::OnRoomMessageRequest), name,
                 context_);
  SubscribeEvent(kBusEventP2pNotice, guarded(&RtmManager::OnP2PStateNotify), name, context_);
  message_queue_ = std::make_shared<TaskQueue>(-1, "rtm_worker_thread");
  message_queue_->Start();
}

RtmManager::~RtmManager() {
  message_queue_->Stop();
  message_queue_.reset();
  Invalidate();
  const std::string name = ListenerNameOf(this);
  for (uint32_t type : {kBusEventSignalingAck, kBusEventSignalingPush, kBusEventConnectionState,
                        kBusEventRtmUserMessage, kBusEventP2pNotice}) {
    UnsubscribeEvent(type, name, context_);
  }
  context_.reset();
}

void RtmManager::PostToWorker(std::function<void()> task, int64_t delay_ms) {
  if (!context_) return;
  std::shared_ptr<TaskQueue> queue = context_->GetWorkerQueue().lock();
  if (!queue) return;
  std::function<void()> guarded = MakeGuardedTask(this, std::move(task));
  if (delay_ms > 0) {
    queue->PostDelayedTask(VD_FROM_HERE, delay_ms * 1000000, std::move(guarded), -1);
  } else {
    queue->PostTask(VD_FROM_HERE, std::move(guarded));
  }
}

std::string RtmManager::ConfigAppId() const {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  return config ? config->GetAppId() : app_id_;
}

// ----- bus listeners (posting thread) ---------------------------------------

void RtmManager::OnAckEvent(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<sig::SignalingAckBase>>(event, "ack_name");
  auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, kRtmRequestArg);
  if (!ack || !*ack) return;
  const int type = (*ack)->GetType();
  if (type < sig::kAckLogin || type > sig::kAckGetPeerOnlineStatus) return;
  std::shared_ptr<sig::SignalingAckBase> answer = *ack;
  std::shared_ptr<sig::SignalingRequestBase> asked = request ? *request : nullptr;
  PostToWorker([this, answer, asked, type] {
    switch (type) {
      case sig::kAckLogin:
        OnLoginAck(*answer);
        break;
      case sig::kAckLogout:
        OnLogoutAck(*answer);
        break;
      case sig::kAckSetServerParams:
        if (asked) OnSetServerParamsAck(*answer, *asked);
        break;
      case sig::kAckGetPeerOnlineStatus:
        if (asked) OnPeerStatusAck(*answer, *asked);
        break;
      default:
        break;
    }
  });
}

void RtmManager::OnPushEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> channel = GetArg<int32_t>(event, "channel_type");
  const int32_t channel_type = channel ? *channel : 0;
  // Messages of the direct path arrive in their transport form.
  if (auto direct = GetArg<std::shared_ptr<RtmMessage>>(event, "push_name")) {
    if (!*direct) return;
    std::shared_ptr<sig::P2pEvent> push = FromRtmMessage(**direct);
    const int32_t path = (*direct)->received_mode == 2 ? 2 : 1;
    const int32_t version = (*direct)->version;
    PostToWorker([this, push, path, version, channel_type] {
      push->extra1 = path;
      push->extra2 = version;
      OnP2pPush(push, channel_type);
    });
    return;
  }
  auto push = GetArg<std::shared_ptr<sig::SignalingEventBase>>(event, "push_name");
  if (!push || !*push) return;
  const int type = (*push)->GetType();
  if (type == sig::kPushUserDisconnection) {
    auto disconnection = std::dynamic_pointer_cast<sig::UserDisconnectionEvent>(*push);
    if (!disconnection) return;
    PostToWorker([this, disconnection] { OnUserDisconnection(*disconnection); });
  } else if (type == sig::kPushP2p) {
    auto p2p = std::dynamic_pointer_cast<sig::P2pEvent>(*push);
    if (!p2p) return;
    // The signaling path: path 0, Base64 bodies.
    auto copy = std::make_shared<sig::P2pEvent>(*p2p);
    copy->extra1 = 0;
    copy->rawMessage = false;
    PostToWorker([this, copy, channel_type] { OnP2pPush(copy, channel_type); });
  }
}

void RtmManager::OnConnectionStateEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> signal = GetArg<int32_t>(event, "sig_name");
  if (!signal || *signal < 0 || *signal > 5) return;
  const int32_t value = *signal;
  PostToWorker([this, value] { OnConnectionState(value); });
}

void RtmManager::OnRoomMessageRequest(const BusEvent& event) {
  auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, kRtmRequestArg);
  std::shared_ptr<int32_t> channel = GetArg<int32_t>(event, "channel_type");
  if (!request || !*request) return;
  auto p2p = std::dynamic_pointer_cast<sig::P2pRequest>(*request);
  if (!p2p) return;
  RouteMessageRequest(p2p, channel ? *channel : 0, true);
}

void RtmManager::OnP2PStateNotify(const BusEvent& event) {
  std::shared_ptr<int32_t> notice = GetArg<int32_t>(event, "p2p_state_notify");
  std::shared_ptr<bool> is_p2p = GetArg<bool>(event, "is_p2p");
  if (!notice || !is_p2p || *notice != 1 || !*is_p2p) return;
  PostToWorker([this] {
    probes_left_ = 3;
    StartDirectPathProbe();
  });
}

// ----- login -----------------------------------------------------------------

void RtmManager::OnConnectionState(int32_t signal) {
  static constexpr int32_t kStates[] = {1, 2, 3, 3, 0, 5};
  connection_state_ = kStates[signal];
  if (signal != 2 && signal != 3) return;
  if (!login_wanted_.load()) return;
  SendLoginRequest();
  if (server_params_pending_) SendSetServerParamsRequest();
}

int32_t RtmManager::Login(const std::string& token, const std::string& user_id) {
  if (user_id.empty()) return -1;
  if (login_wanted_.load()) return -2;
  // An empty token would make the service accept an application-wide
  // credential anyone can build; the login is refused instead.
  if (token.empty()) {
    VD_LOG_TAG(kLogWarning, kRtmTag) << "login refused: empty token, user id: " << user_id;
    RaiseLoginResult(user_id, std::string(), kRtmLoginFailed, 0);
    return -1;
  }
  login_call_ns_ = RtmNowNs();
  user_id_ = user_id;
  login_session_id_ = GenerateRandomId();
  token_ = token;
  if (connection_state_ == 3) SendLoginRequest();
  login_wanted_.exchange(true);
  return 0;
}

void RtmManager::SendLoginRequest() {
  auto request = std::make_shared<sig::LoginRequest>();
  request->token = RtmAuthorization(token_);
  request->timestamp = RtmWallClockMs();
  request->loginSessionId = login_session_id_;
  sig::LoginParams& params = request->params;
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  params.appId = app_id_;
  params.userId = user_id_;
  params.businessId = config ? config->GetBusinessId() : std::string();
  params.cpuType = GetCpuBrand();
  params.deviceApi = GetOsName();
  params.deviceId = config ? config->GetCachedRtcSid() : std::string();
  const std::string simulator = config ? config->GetSimulatorType() : std::string();
  params.deviceManufacturer = simulator.empty() ? GetSystemManufacturer() : simulator;
  params.deviceModel = GetSystemFamily();
  params.deviceType = GetOsType();
  params.gpuType = GetGpuNames();
  params.memorySize = GetTotalMemoryGb();
  params.rtcSid = config ? config->GetRtcSid() : std::string();
  params.sdkVersion = CORVANE_SDK_VERSION;
  params.rtsVersion = 3;
  waiting_for_token_ = false;
  Report(login_wanted_.load() ? kRepLoginResend : kRepLoginFirst, 0, request->ToMaskedText(), 0);
  login_request_ns_ = RtmNowNs();
  PostRequest(context_, kBusEventSignalingRequest, std::move(request));
}

void RtmManager::OnLoginAck(const sig::SignalingAckBase& ack) {
  if (!login_wanted_.load()) return;
  const int64_t elapsed = RtmElapsedMs(login_request_ns_);
  const int32_t report_type = successful_logins_ != 0 ? kRepLoginAckAgain : kRepLoginAckFirst;
  const int32_t code = ack.code;
  if (code == 200) {
    Report(report_type, 0, ack.messageText, elapsed);
    ++successful_logins_;
    logged_in_.exchange(true);
    if (server_params_pending_) SendSetServerParamsRequest();
    RaiseLoginResult(user_id_, login_session_id_, kRtmLoginOk, elapsed);
    return;
  }
  Report(report_type, code, ack.messageText, elapsed);
  if (code >= 500 && code <= 599) {
    RetryLogin();
    return;
  }
  login_wanted_.exchange(false);
  int32_t result = kRtmLoginFailed;
  if (code == 708) {
    result = kRtmLoginDuplicate;
  } else if (code >= 700 && code <= 799) {
    waiting_for_token_ = true;
    result = kRtmLoginTokenRejected;
  }
  RaiseLoginResult(user_id_, login_session_id_, result, elapsed);
}

void RtmManager::RetryLogin() {
  const RtmLoginBackoff::Step step = backoff_.Next();
  if (step.give_up) {
    login_wanted_.exchange(false);
    RaiseLoginResult(user_id_, login_session_id_, kRtmLoginFailed, RtmElapsedMs(login_call_ns_));
    return;
  }
  if (step.notify_retrying) {
    RaiseLoginResult(user_id_, login_session_id_, kRtmLoginRetrying,
                     RtmElapsedMs(login_call_ns_));
  }
  PostToWorker(
      [this] {
        if (login_wanted_.load() && connection_state_ == 3) SendLoginRequest();
      },
      step.delay_ms);
}

void RtmManager::RaiseLoginResult(const std::string& user_id, const std::string& session_id,
                                  int32_t code, int64_t elapsed_ms) {
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbLoginResult}))
      .AddArg("user_id", MakeBusArg(user_id))
      .AddArg("login_session_id", MakeBusArg(session_id))
      .AddArg("error_code", MakeBusArg(code))
      .AddArg("login_type", MakeBusArg(int32_t{successful_logins_ != 0 ? 1 : 0}))
      .AddArg("elapsed", MakeBusArg(static_cast<int32_t>(elapsed_ms)));
  event.Post(context_);
}

void RtmManager::Logout() {
  if (!login_wanted_.load()) return;
  SendLogoutRequest();
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbLogout}))
      .AddArg("user_id", MakeBusArg(user_id_))
      .AddArg("login_session_id", MakeBusArg(login_session_id_));
  event.Post(context_);
  successful_logins_ = 0;
  login_wanted_.exchange(false);
  logged_in_.exchange(false);
  login_session_id_.clear();
  user_id_.clear();
  waiting_for_token_ = false;
  server_signature_.clear();
  server_url_.clear();
  server_params_pending_ = false;
  backoff_.Reset();
}

void RtmManager::SendLogoutRequest() {
  auto request = std::make_shared<sig::LogoutRequest>();
  request->token = RtmAuthorization(token_);
  request->userId = user_id_;
  request->loginSessionId = login_session_id_;
  request->appId = app_id_;
  Report(kRepLogout, 0, request->ToMaskedText(), 0);
  PostRequest(context_, kBusEventSignalingRequest, std::move(request));
}

void RtmManager::OnLogoutAck(const sig::SignalingAckBase& ack) {
  Report(kRepLogoutAck, ack.code, ack.messageText, RtmElapsedMs(login_call_ns_));
}

void RtmManager::UpdateLoginToken(const std::string& token) {
  token_ = token;
  if (!waiting_for_token_ || token.empty()) return;
  login_wanted_.exchange(true);
  waiting_for_token_ = false;
  SendLoginRequest();
}

void RtmManager::OnUserDisconnection(const sig::UserDisconnectionEvent& push) {
  if (!push.roomId.empty()) return;
  SignalingReport report;
  report.code = 0;
  report.message = push.messageText;
  report.signaling_type = kRepDuplicateLoginPush;
  report.texts[2] = push.clientId;
  report.numbers[0] = 1;
  ReportRtcSignaling(context_, report);
  if (push.clientId == user_id_ && push.tag == "userDuplicateLogin") Logout();
}

void RtmManager::Report(int32_t type, int32_t code, const std::string& text, int64_t elapsed_ms) {
  SignalingReport report;
  report.code = code;
  report.message = text;
  report.signaling_type = type;
  report.texts[2] = user_id_;
  report.numbers[0] = 1;
  report.numbers[1] = static_cast<int32_t>(elapsed_ms);
  ReportRtcSignaling(context_, report);
}

// ----- server parameters and peer status --------------------------------------

void RtmManager::SetServerParams(const std::string& signature, const std::string& url) {
  if (signature.empty() || url.empty()) return;
  server_params_ns_ = RtmNowNs();
  server_signature_ = signature;
  server_url_ = url;
  server_params_pending_ = true;
  if (logged_in_.load()) SendSetServerParamsRequest();
}

void RtmManager::SendSetServerParamsRequest() {
  auto request = std::make_shared<sig::SetServerParamsRequest>();
  request->userId = user_id_;
  request->loginSessionId = login_session_id_;
  request->appId = app_id_;
  request->signature = server_signature_;
  request->url = server_url_;
  Report(kRepServerParams, 0, request->ToMaskedText(), 0);
  PostRequest(context_, kBusEventSignalingRequest, std::move(request));
}

void RtmManager::OnSetServerParamsAck(const sig::SignalingAckBase& ack,
                                      const sig::SignalingRequestBase& request) {
  Report(kRepServerParamsAck, ack.code, ack.messageText, RtmElapsedMs(server_params_ns_));
  const auto* asked = dynamic_cast<const sig::SetServerParamsRequest*>(&request);
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbSetServerParams}))
      .AddArg("user_id", MakeBusArg(asked ? asked->userId : std::string()))
      .AddArg("login_session_id", MakeBusArg(asked ? asked->loginSessionId : std::string()))
      .AddArg("error_code", MakeBusArg(ack.code));
  event.Post(context_);
}

void RtmManager::GetPeerOnlineStatus(const std::string& peer_user_id) {
  if (peer_user_id.empty()) return;
  peer_status_ns_ = RtmNowNs();
  if (connection_state_ != 3 || !logged_in_.load()) return;
  auto request = std::make_shared<sig::GetPeerOnlineStatusRequest>();
  request->userId = user_id_;
  request->loginSessionId = login_session_id_;
  request->appId = app_id_;
  request->peerUserId = peer_user_id;
  Report(kRepPeerStatus, 0, request->ToMaskedText(), 0);
  PostRequest(context_, kBusEventSignalingRequest, std::move(request));
}

void RtmManager::OnPeerStatusAck(const sig::SignalingAckBase& ack,
                                 const sig::SignalingRequestBase& request) {
  Report(kRepPeerStatusAck, ack.code, ack.messageText, RtmElapsedMs(peer_status_ns_));
  const auto* answer = dynamic_cast<const sig::GetPeerOnlineStatusAck*>(&ack);
  const auto* asked = dynamic_cast<const sig::GetPeerOnlineStatusRequest*>(&request);
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbPeerOnlineStatus}))
      .AddArg("user_id", MakeBusArg(asked ? asked->userId : std::string()))
      .AddArg("login_session_id", MakeBusArg(asked ? asked->loginSessionId : std::string()))
      .AddArg("error_code", MakeBusArg(ack.code))
      .AddArg("peer_user_id", MakeBusArg(answer ? answer->peerUserId : std::string()))
      .AddArg("status", MakeBusArg(answer ? answer->status : int32_t{0}));
  event.Post(context_);
}

// ----- messages ----------------------------------------------------------------

void RtmManager::SetMessageObserver(std::weak_ptr<MessageStatsObserver> observer) {
  observer_ = std::move(observer);
}

void RtmManager::SendUserMessageOutsideRoom(const std::string& peer_user_id,
                                            const std::string& message, int64_t message_id,
                                            int32_t config, int32_t channel_type) {
  SendUserMessage("vedodado::RtmManager::SendUserMessageOutsideRoom", peer_user_id, message,
                  false, message_id, config, channel_type);
}

void RtmManager::SendUserBinaryMessageOutsideRoom(
    const std::string& peer_user_id, uint32_t length,
    std::shared_ptr<const std::vector<uint8_t>> bytes, int64_t message_id, int32_t config,
    int32_t channel_type) {
  std::string body;
  if (bytes) {
    body.assign(reinterpret_cast<const char*>(bytes->data()),
                std::min<size_t>(length, bytes->size()));
  }
  // A buffer shorter than its length counts as too long: nothing is read
  // beyond it.
  const bool short_buffer = !bytes || bytes->size() < length;
  if (short_buffer && !peer_user_id.empty()) body.assign(kRtmMaxMessageBytes + 1, '\0');
  SendUserMessage("vedodado::RtmManager::SendUserBinaryMessageOutsideRoom", peer_user_id,
                  std::move(body), true, message_id, config, channel_type);
}

void RtmManager::SendUserMessage(const char* function, const std::string& peer_user_id,
                                 std::string body, bool binary, int64_t message_id,
                                 int32_t config, int32_t channel_type) {
  int32_t code = 0;
  if (peer_user_id.empty()) {
    code = kRtmSendNoPeer;
  } else if (body.size() > kRtmMaxMessageBytes) {
    code = kRtmSendTooLong;
  } else if (!logged_in_.load()) {
    code = kRtmSendNotLoggedIn;
  }
  if (code == 0) {
    BuildMessageRequest(peer_user_id, std::move(body), binary, kMessageTypeUser, kKindUser,
                        message_id, config, channel_type);
    return;
  }
  VD_LOG_FN(kLogWarning, kRtmTag, function) << function << ", message id: " << message_id
                                            << ", error code: " << code
                                            << ", peer user id: " << peer_user_id;
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbUserSendResult}))
      .AddArg("msg_id", MakeBusArg(static_cast<int32_t>(message_id)))
      .AddArg("error", MakeBusArg(code));
  event.Post(context_);
}

void RtmManager::SendServerMessage(const std::string& message, int64_t message_id) {
  SendServer("vedodado::RtmManager::SendServerMessage", message, false, message_id);
}

void RtmManager::SendServerBinaryMessage(uint32_t length,
                                         std::shared_ptr<const std::vector<uint8_t>> bytes,
                                         int64_t message_id) {
  std::string body;
  if (!bytes || bytes->size() < length) {
    body.assign(kRtmMaxMessageBytes + 1, '\0');
  } else {
    body.assign(reinterpret_cast<const char*>(bytes->data()), length);
  }
  SendServer("vedodado::RtmManager::SendServerBinaryMessage", std::move(body), true, message_id);
}

void RtmManager::SendServer(const char* function, std::string body, bool binary,
                            int64_t message_id) {
  int32_t code = 0;
  if (body.size() > kRtmMaxMessageBytes) {
    code = kRtmSendTooLong;
  } else if (!logged_in_.load()) {
    code = kRtmSendNotLoggedIn;
  } else if (!server_params_pending_) {
    code = kRtmSendNoServerParams;
  }
  if (code == 0) {
    BuildMessageRequest(std::string(), std::move(body), binary, kMessageTypeServer, kKindServer,
                        message_id, 0, 0);
    return;
  }
  VD_LOG_FN(kLogWarning, kRtmTag, function)
      << function << ", message id: " << message_id << ", error code: " << code;
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kCbServerSendResult}))
      .AddArg("msg_id", MakeBusArg(static_cast<int32_t>(message_id)))
      .AddArg("error", MakeBusArg(code))
      .AddArg("data", MakeBusArg(OwnedServerMessageData(std::string())));
  event.Post(context_);
}

void RtmManager::BuildMessageRequest(const std::string& to, std::string body, bool binary,
                                     int32_t type, int32_t kind, int64_t message_id,
                                     int32_t config, int32_t channel_type) {
  auto request = std::make_shared<sig::P2pRequest>();
  request->ver = 3;
  request->dir = 0;
  request->err = 0;
  request->app = ConfigAppId();
  request->time = RtmNowMs();
  request->from = user_id_;
  request->to = to;
  request->length = static_cast<int32_t>(body.size());
  request->msg = std::move(body);
  request->id = message_id;
  request->binary = binary;
  request->type = type;
  request->carrier = kind;
  request->config = config;
  RouteMessageRequest(request, channel_type, true);
}

void RtmManager::RouteMessageRequest(const std::shared_ptr<sig::P2pRequest>& request,
                                     int32_t channel_type, bool tell_observer) {
  if (request->config == 0) {
    if (request->binary) request->msg = Base64Encode(request->msg);
    PostRequest(context_, RequestEventFor(channel_type), request);
  } else if (request->config == 1 || request->config == 2) {
    if (message_queue_) {
      message_queue_->PostTask(VD_FROM_HERE,
                               MakeGuardedTask(this, [this, channel_type, request] {
                                 SendOverDirectPath(channel_type, request);
                               }));
    }
  }
  if (!tell_observer) return;
  if (std::shared_ptr<MessageStatsObserver> observer = observer_.lock()) {
    observer->OnMessageSent(request->to, request->from, request->room, request->time,
                            request->id, request->room.empty() ? request->carrier : 0,
                            request->binary, request->length, request->config);
  }
}

void RtmManager::SendOverDirectPath(int32_t channel_type,
                                    const std::shared_ptr<sig::P2pRequest>& request) {
  std::shared_ptr<RtmMessage> message = ToRtmMessage(*request);
  PostToWorker([this, channel_type, message] {
    BusEvent event(kBusEventRtmRequest, VD_FROM_HERE);
    event.AddArg("channel_type", MakeBusArg(channel_type))
        .AddArg("p2p_peer_version", MakeBusArg(peer_version_))
        .AddArg(kRtmRequestArg, MakeBusArg(message));
    event.Post(context_);
  });
}

void RtmManager::OnP2pPush(const std::shared_ptr<sig::P2pEvent>& push, int32_t channel_type) {
  if (push->type == kMessageTypeProbe) {
    OnDirectPathProbe(*push);
    return;
  }
  if (push->dir == 0) SendReceipt(*push, channel_type);
  if (push->room.empty()) OnMessagePush(*push);
}

void RtmManager::SendReceipt(const sig::P2pEvent& push, int32_t channel_type) {
  auto receipt = std::make_shared<sig::P2pRequest>();
  receipt->ver = 3;
  receipt->dir = 1;
  receipt->id = push.id;
  receipt->type = push.type;
  receipt->err = push.err;
  receipt->binary = push.binary;
  receipt->time = push.time;
  receipt->s2e_time = push.s2e_time;
  receipt->s2s_time = push.s2s_time;
  receipt->app = push.app;
  receipt->room = push.room;
  receipt->from = push.from;
  receipt->to = push.to;
  receipt->config = push.extra1;
  if (receipt->config == 0) {
    PostRequest(context_, RequestEventFor(channel_type), receipt);
  } else if (message_queue_) {
    message_queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, channel_type, receipt] {
                               SendOverDirectPath(channel_type, receipt);
                             }));
  }
}

void RtmManager::OnMessagePush(const sig::P2pEvent& push) {
  if (push.dir == 1) {
    OnSignalingUserFeedbackMsgEvent(push);
    return;
  }
  const int64_t now = RtmNowMs();
  const RtmDelivery delivery = DecodeOutsideRoomMessage(push);
  if (!delivery.ok) {
    VD_LOG_TAG(kLogWarning, kRtmTag) << "binary message dropped: body is not Base64, from: "
                                     << push.from << ", message id: " << push.id;
    return;
  }
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  if (!delivery.binary) {
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCbMessageReceived}))
        .AddArg("user_id", MakeBusArg(delivery.from))
        .AddArg("message", MakeBusArg(delivery.body));
  } else {
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCbBinaryMessageReceived}))
        .AddArg("user_id", MakeBusArg(delivery.from))
        .AddArg("size", MakeBusArg(static_cast<int32_t>(delivery.body.size())))
        .AddArg("message", MakeBusArg(delivery.body));
  }
  event.Post(context_);
  int32_t kind = -1;
  if (push.type == kMessageTypeUser) kind = kKindUser;
  if (push.type == kMessageTypeServer) kind = kKindServer;
  if (kind < 0) return;
  if (std::shared_ptr<MessageStatsObserver> observer = observer_.lock()) {
    observer->OnMessageReceived(push.from, push.to, std::string(), now, kind,
                                static_cast<int32_t>(delivery.body.size()), push.extra1);
  }
}

void RtmManager::OnSignalingUserFeedbackMsgEvent(const sig::P2pEvent& push) {
  int64_t elapsed = RtmNowMs() - push.time;
  if (elapsed < 0) elapsed = 0;
  const bool server = push.type != kMessageTypeUser;
  const int32_t kind = server ? kKindServer : kKindUser;
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  if (server) {
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCbServerSendResult}))
        .AddArg("msg_id", MakeBusArg(static_cast<int32_t>(push.id)))
        .AddArg("error", MakeBusArg(push.err))
        .AddArg("data", MakeBusArg(OwnedServerMessageData(push.msg)));
  } else {
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCbUserSendResult}))
        .AddArg("msg_id", MakeBusArg(static_cast<int32_t>(push.id)))
        .AddArg("error", MakeBusArg(push.err));
  }
  event.Post(context_);
  std::shared_ptr<MessageStatsObserver> observer = observer_.lock();
  if (push.err != 0) {
    if (observer) {
      observer->OnMessageFailed(push.to, std::string(), push.id, kind, push.err, push.extra1);
    }
    VD_LOG_FN(kLogWarning, kRtmTag, "vedodado::RtmManager::OnSignalingUserFeedbackMsgEvent")
        << (server ? "ServerMessageSendResult" : "UserMessageOutsideRoomSendResult")
        << ", message id: " << push.id << ", error code: " << push.err
        << ", peer user id: " << push.to << ", binary: " << (push.binary ? 1 : 0);
  } else if (observer) {
    observer->OnMessageAcknowledged(push.to, std::string(), elapsed, push.s2e_time,
                                    push.s2s_time, push.id, kind, push.extra1);
  }
}

// ----- direct-path probe --------------------------------------------------------

void RtmManager::StartDirectPathProbe() {
  if (probes_left_ <= 0) return;
  PostToWorker([this] { SendDirectPathProbe(0); }, probe_interval_ms_);
}

void RtmManager::SendDirectPathProbe(int32_t dir) {
  auto probe = std::make_shared<sig::P2pRequest>();
  probe->ver = 3;
  probe->type = kMessageTypeProbe;
  probe->dir = dir;
  probe->err = 0;
  probe->from = user_id_;
  probe->app = ConfigAppId();
  probe->config = 2;
  SendOverDirectPath(2, probe);
  if (dir != 0) return;
  --probes_left_;
  StartDirectPathProbe();
}

void RtmManager::OnDirectPathProbe(const sig::P2pEvent& push) {
  peer_version_ = push.extra2;
  if (push.dir == 0) SendDirectPathProbe(1);
}

// ----- component 27 ---------------------------------------------------------------

void CreateRtmManager(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentRtmManager)) return;
  context->SetComponent(kComponentRtmManager,
                        std::make_shared<RtmManager>(context, context->GetAppId()));
}

std::shared_ptr<RtmManager> GetRtmManager(const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<RtmManager>(kComponentRtmManager) : nullptr;
}

void DestroyRtmManager(const std::shared_ptr<EngineContext>& context) {
  if (context) context->RemoveComponent(kComponentRtmManager);
}

}  // namespace vedodado
