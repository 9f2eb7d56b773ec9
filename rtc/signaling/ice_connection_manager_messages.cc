// Signaling and real-time message transport, the peer-to-peer switch and
// the multi-link handling: frame choices, sending with reply matching,
// receipt and automatic replies, feedback, node changes, RTM, the P2P
// session's observer, and the "MultiLinkConfig" messages.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <set>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/access_info.h"
#include "rtc/signaling/connection_reports.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/ice_connection_manager_internal.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/base64.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/network.h"

namespace vedodado {
namespace {

using connection_internal::ConnLog;
using connection_internal::kConnTag;
using connection_internal::JsonLine;
using connection_internal::NowMs;

const std::set<std::string>& NotCompressed() {
  static const std::set<std::string> kSet = {"p2p",        "CheckConnectivity", "startNetworkProbe",
                                             "stopNetworkProbe", "VXMediaMsg", "MultiLinkConfig",
                                             "rtm"};
  return kSet;
}
const std::set<std::string>& NotEncrypted() {
  static const std::set<std::string> kSet = {"p2p",        "CheckConnectivity", "startNetworkProbe",
                                             "stopNetworkProbe", "VXMediaMsg", "MultiLinkConfig"};
  return kSet;
}
const std::set<std::string>& Kind3() {
  static const std::set<std::string> kSet = {"CheckConnectivity", "startNetworkProbe",
                                             "stopNetworkProbe", "VXMediaMsg", "MultiLinkConfig"};
  return kSet;
}
const std::set<std::string>& Kind5() {
  static const std::set<std::string> kSet = {"login", "logout", "registerAsServer",
                                             "setServerParams", "getPeerOnlineStatus"};
  return kSet;
}

// Process-wide throttle of the send log: the first 6 and every 300th.
// Shared by every manager of the process, each on its own queue.
std::atomic<uint32_t> g_send_counter{0};

bool ShouldLog(uint32_t counter) { return counter < 6 || counter % 300 == 0; }

std::string RtmJson(const RtmMessage& m) {
  Json::Value v(Json::objectValue);
  v["dir"] = m.dir;
  v["binary"] = m.binary;
  v["type"] = m.type;
  v["id"] = static_cast<Json::Int64>(m.id);
  v["err"] = m.err;
  v["from"] = m.from;
  v["to"] = m.to;
  v["room"] = m.room;
  v["app"] = m.app;
  v["time"] = static_cast<Json::Int64>(m.time);
  v["s2e_time"] = static_cast<Json::Int64>(m.s2e_time);
  v["s2s_time"] = static_cast<Json::Int64>(m.s2s_time);
  v["msg"] = m.msg;
  return JsonLine(v);
}

}  // namespace

SignalingFrame ICEConnectionManager::FrameFor(const std::string& type, const AccessNodeInfo& node) {
  SignalingFrame frame;
  if (type == "p2p") {
    frame.kind = 2;
  } else if (Kind3().count(type)) {
    frame.kind = 3;
  } else if (Kind5().count(type)) {
    frame.kind = 5;
  } else if (type == "rtm") {
    frame.kind = 6;
  } else {
    frame.kind = 1;
  }
  frame.compressed = NotCompressed().count(type) == 0;
  frame.encrypted = NotEncrypted().count(type) == 0 && !(node.srtp && !node.sdes);
  frame.type = type;
  return frame;
}

bool ICEConnectionManager::P2PUsable() const {
  return p2p_session_ && p2p_session_->IsSelected();
}

SignalingFrame ICEConnectionManager::MakeP2PFrameHeader(const std::string& type) {
  std::shared_ptr<ICEChannelInterface> channel =
      p2p_session_ ? p2p_session_->GetIceChannel() : nullptr;
  return FrameFor(type, channel ? channel->GetAccessNode() : AccessNodeInfo());
}

// ----- sending ------------------------------------------------------------------------

void ICEConnectionManager::SendSignalingMsg(const std::string& type, const std::string& payload,
                                            SignalingAckCallback reply, int32_t choice,
                                            SignalingSendReportCallback sent) {
  std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
  if (!current) return;
  const bool usable = P2PUsable();
  if (type == "leaveRoom" && usable) {
    p2p_session_->Stop(4);
    p2p_stopped_ = true;
  }
  bool peer = false;
  if (choice == -1 || choice == 0) {
    peer = false;
  } else if (choice == 1) {
    peer = usable;
  } else if (usable) {
    peer = true;
  } else {
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::SendSignalingMsg")
        << "SendSignalingMsg p2p channel is not ready.";
    return;
  }
  if (peer) {
    p2p_session_->SendP2PMessage(payload, type, 3, MakeP2PFrameHeader(type));
  } else {
    SendFrame(current, type, payload, 3, std::move(reply), std::move(sent));
  }
  if (ShouldLog(g_send_counter.fetch_add(1))) {
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::SendSignalingMsg")
        << "SendSignalingMsg channel type : " << choice << ", type: " << (peer ? "p2p" : "p2s");
  }
}

void ICEConnectionManager::SendFrame(const std::shared_ptr<ICEChannelInterface>& channel,
                                     const std::string& type, const std::string& payload,
                                     int32_t mode, SignalingAckCallback reply,
                                     SignalingSendReportCallback sent) {
  SignalingFrame frame = FrameFor(type, channel->GetAccessNode());
  frame.is_reply = false;
  if (reply) {
    frame.needs_reply = true;
    frame.sequence = reply_sequence_;
    replies_[reply_sequence_] = std::move(reply);
    ++reply_sequence_;
  } else {
    frame.needs_reply = false;
    frame.sequence = 0;
  }
  frame.payload = payload;
  EncodeAndSend(channel, frame, mode, std::move(sent));
}

void ICEConnectionManager::EncodeAndSend(const std::shared_ptr<ICEChannelInterface>& channel,
                                         const SignalingFrame& frame, int32_t mode,
                                         SignalingSendReportCallback sent) {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  const int32_t code = codec_.Encode(frame, channel->GetMessageKey(), bytes, size);
  if (code != kCodecOk) {
    LogSignalingMsgError(engine_context_, static_cast<uint32_t>(code),
                         signaling::MaskCredentialsText(frame.payload));
    return;
  }
  KcpSendCallback done;
  if (sent) {
    const int32_t sequence = static_cast<int32_t>(frame.sequence);
    done = [sent = std::move(sent), sequence](bool acked, int32_t a, int32_t b) {
      sent(acked, a, b, sequence);
    };
  }
  channel->SendPayload(std::move(bytes), static_cast<int32_t>(size), mode == 1 ? 2 : mode,
                       std::move(done));
}

// ----- receiving -------------------------------------------------------------------------

void ICEConnectionManager::OnDataChannelMessage(const std::string& connection_id,
                                                const rtc::CopyOnWriteBuffer& payload) {
  std::string data(reinterpret_cast<const char*>(payload.cdata()), payload.size());
  Post([this, connection_id, data = std::move(data)] {
    HandleDataChannelMessage(connection_id, data);
  });
}

void ICEConnectionManager::HandleDataChannelMessage(const std::string& conn_id,
                                                    const std::string& data) {
  std::shared_ptr<ICEChannelInterface> channel = FindChannel(conn_id);
  if (!channel) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::OnDataChannelMessage")
        << "Receive data channel message, no connection id: " << conn_id;
    return;
  }
  SignalingFrame frame;
  const int32_t code = codec_.Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                     channel->GetMessageKey(), frame);
  if (code != kCodecOk) {
    LogSignalingMsgError(engine_context_, static_cast<uint32_t>(code), Base64Encode(data));
    return;
  }
  if (frame.type == "rtm") {
    if (auto current = CurrentChannel()) current->OnRtmPacket(frame.payload);
    return;
  }
  Json::Value json;
  if (!signaling::ParseJson(frame.payload, json) || !json.isObject()) {
    LogSignalingMsgError(engine_context_, kCodecPayloadNotObject, frame.payload);
    return;
  }
  if (frame.is_reply) {
    auto it = replies_.find(frame.sequence);
    if (it != replies_.end()) {
      SignalingAckCallback callback = std::move(it->second);
      replies_.erase(it);
      if (callback) callback(frame.payload);
    }
    return;
  }
  if (frame.type == "nodeChange") {
    OnNodeChangeMessage(conn_id, json, frame.payload);
    return;
  }
  if (frame.type == "connectionControlMessage" || frame.type == "onInternalCustomMessage") {
    if (!p2p_session_) InitP2PSession();
    if (frame.needs_reply) SendAutoReply(frame, json);
    if (p2p_session_) p2p_session_->OnSignalingPush(frame, json);
    return;
  }
  DispatchSignalingMessage(frame, json, 0);
}

void ICEConnectionManager::DispatchSignalingMessage(const SignalingFrame& frame,
                                                    const Json::Value& json, int32_t value) {
  if (observer_) observer_->OnSignalingMessage(frame.type, frame.payload, value);
  if (frame.needs_reply) SendAutoReply(frame, json);
  if (p2p_session_ && P2PUsable() && frame.type == "userDisconnection") {
    p2p_session_->Stop(4);
    p2p_stopped_ = true;
  }
}

void ICEConnectionManager::SendAutoReply(const SignalingFrame& request, const Json::Value& json) {
  std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
  if (!current) return;
  // The writer escapes what the server sent; its key order is this one.
  Json::Value reply(Json::objectValue);
  for (const char* key : {"messageId", "roomId", "sessionId"}) {
    const Json::Value& value = signaling::JsonMember(json, key);
    if (value.isString()) reply[key] = value.asString();
  }
  const std::string payload = JsonLine(reply);
  SignalingFrame frame;
  frame.kind = request.kind;
  frame.compressed = true;
  frame.encrypted = !current->GetAccessNode().srtp;
  frame.needs_reply = false;
  frame.is_reply = true;
  frame.sequence = request.sequence;
  frame.type = request.type + "-res";
  frame.payload = payload;
  EncodeAndSend(current, frame, 3, nullptr);
}

void ICEConnectionManager::SendFeedback() {
  if (feedback_.entries().empty()) return;
  Json::Value info;
  feedback_.BuildFeedbackInfo(info);
  Json::Value body(Json::objectValue);
  if (signaling_context_) {
    body["appID"] = signaling_context_->GetAppId();
    body["deviceID"] = signaling_context_->GetDeviceId();
    body["rtcSID"] = signaling_context_->GetRtcSid();
  }
  body["feedbackInfo"] = info.isNull() ? Json::Value(Json::arrayValue) : info;
  const std::string body_text = JsonLine(body);
  Json::Value message(Json::objectValue);
  message["type"] = "feedback";
  message["body"] = body_text;
  message["eventSessionId"] = GenerateRandomId();
  const std::string text = JsonLine(message);
  SendSignalingMsg("scheduleMessage", text, [](const std::string&) {}, 0, nullptr);
  feedback_.Clear();
  LogSignalingSendFeedback(engine_context_, text);
}

// ----- node change ---------------------------------------------------------------------

namespace {
bool RefreshSwitch(const NodeChangeInfo& record) {
  return !record.nodes.empty() || record.server_status == "StrictCheckRefused";
}
}  // namespace

void ICEConnectionManager::OnNodeChangeMessage(const std::string& conn_id,
                                               const Json::Value& json, const std::string& text) {
  // A change that names nodes carries their keys and ICE credentials: the
  // text kept for logs, reports and the retry reason is the masked one.
  const std::string shown = MaskAccessAnswerText(text);
  NodeChangeInfo record;
  if (!record.FromJson(json)) {
    LogNodeChange(engine_context_, log_state_, conn_id, "unknown", shown);
    return;
  }
  record.text = shown;
  LogNodeChange(engine_context_, log_state_, conn_id, record.server_status, shown);
  if (IsCurrentConnection(conn_id)) {
    OnCurrentNodeChange(record);
  } else {
    OnConnectingNodeChange(record, conn_id);
  }
}

void ICEConnectionManager::OnCurrentNodeChange(const NodeChangeInfo& record) {
  std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
  if (!current) return;
  const AccessNodeInfo node = current->GetAccessNode();
  const std::string conn_id = current->GetConnectionId();
  if (record.nodes.empty()) {
    feedback_.AddNodeChanged(node, record.server_status, record.detail);
    access_cache_->RemoveNode(node);
  } else {
    AccessNodesInfo info;
    info.nodes = record.nodes;
    info.ttl = record.ttl;
    info.update_ts = WallClockSeconds();
    access_cache_->SaveNodes(info);
    force_open_ = true;
  }
  if (TakeConnectingChannel(conn_id)) {
    SetConnectionResult(conn_id, "node_change");
    ReportConnectResults();
  }
  StopCurrentChannel();
  if (observer_) observer_->OnDisconnected(1);
  Retry(kConnEventNodeChange, record.text, RefreshSwitch(record));
}

void ICEConnectionManager::OnConnectingNodeChange(const NodeChangeInfo& record,
                                                  const std::string& conn_id) {
  if (std::shared_ptr<ICEChannelInterface> channel = TakeConnectingChannel(conn_id)) {
    const AccessNodeInfo& node = channel->GetAccessNode();
    feedback_.AddNodeChanged(node, record.server_status, record.detail);
    access_cache_->RemoveNode(node);
    SetConnectionResult(conn_id, "node_change");
    ReportConnectResults();
  }
  if (CurrentChannel()) {
    SendFeedback();
  } else if (connecting_.empty()) {
    Retry(kConnEventNodeChange, record.text, RefreshSwitch(record));
  }
}

// ----- real-time messages -----------------------------------------------------------------

void ICEConnectionManager::SendRtmMsg(int32_t choice, int32_t peer_rtm_version,
                                      std::shared_ptr<RtmMessage> message) {
  if (!message) return;
  std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
  if (!current) return;
  const bool usable = P2PUsable();
  bool peer = false;
  if (choice == -1 || choice == 0) {
    peer = false;
  } else if (choice == 1) {
    peer = usable;
  } else if (usable) {
    peer = true;
  } else {
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::SendRtmMsg")
        << "SendRtmMsg p2p channel is not ready.";
    return;
  }
  bool raw = false;
  if (peer) {
    std::shared_ptr<ICEChannelInterface> p2p = p2p_session_->GetIceChannel();
    if (message->type == 100 || peer_rtm_version > 2) {
      raw = true;
      if (p2p) p2p->SendRtmMessage(message);
    } else {
      if (message->binary) message->msg = Base64Encode(message->msg);
      p2p_session_->SendP2PMessage(RtmJson(*message), "p2p", 3, MakeP2PFrameHeader("p2p"));
    }
  } else if (Config().kcp.kcp_enable_p2s_unreliable_msg) {
    raw = true;
    current->SendRtmMessage(message);
  } else {
    if (message->binary) message->msg = Base64Encode(message->msg);
    SendSignalingMsg("p2p", RtmJson(*message), nullptr, 0, nullptr);
  }
  if (ShouldLog(rtm_log_counter_)) {
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::SendRtmMsg")
        << "SendRtmMsg channel type : " << choice << ", p2p_peer_rtm_version : "
        << peer_rtm_version << ", config : " << message->delivery_mode
        << ", raw : " << (raw ? "raw" : "not_raw") << ", type: " << (peer ? "p2p" : "p2s");
  }
  ++rtm_log_counter_;
}

void ICEConnectionManager::OnRtmSend(const std::string& data, int32_t mode) {
  if (mode != 1 && mode != 2) mode = 0;
  std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
  if (!current) return;
  SendFrame(current, "rtm", data, mode, nullptr, nullptr);
}

void ICEConnectionManager::OnRtmReceived(const std::shared_ptr<RtmMessage>& message) {
  if (observer_) observer_->OnPush(message);
}

// ----- peer-to-peer session ----------------------------------------------------------------

void ICEConnectionManager::InitP2PSession() {
  if (!p2p_factory_) return;
  const SignalingClientConfig config = Config();
  P2PSessionConfig session_config;
  session_config.switch_config = config.p2p_switch_config;
  session_config.kcp = config.kcp;
  session_config.ice = config.ice;
  for (const StunServer& server : access_cache_->GetStunServers().servers) {
    session_config.stun_servers.emplace(server.host, server.port);
  }
  const std::vector<AccessNodeInfo>& nodes = access_cache_->GetNodes().nodes;
  session_config.secure = !nodes.empty() && (nodes.front().srtp || nodes.front().sdes);
  if (std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_)) {
    session_config.engine_switch = settings->GetRequireP2p();
    if (std::shared_ptr<const PortRange> range = settings->GetIceLocalPortRange()) {
      session_config.local_start_port = range->start_port;
      session_config.local_end_port = range->end_port;
    }
  }
  P2PSessionDeps deps;
  deps.engine_context = engine_context_;
  deps.network_thread = network_thread_.get();
  deps.signaling_queue = queue_;
  deps.network_manager = network_manager_.get();
  deps.channel_factory = channel_factory_.get();
  deps.kcp_session = kcp_session_.get();
  deps.codec = &codec_;
  std::unique_ptr<P2PSessionInterface> session = p2p_factory_->Create(deps, session_config);
  if (!session) return;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    p2p_session_ = std::move(session);
  }
  has_p2p_session_.store(true);
  p2p_session_->SetObserver(this);
}

void ICEConnectionManager::SetP2PPath(bool on) {
  SetCommonField977(engine_context_, on);
  Post([this, on] {
    if (!observer_) return;
    if (!on) {
      observer_->OnP2PDisabled();
      return;
    }
    SignalingIceConfig ice = Config().ice;
    ice.robust_mode = true;
    if (ice.robust_stable_ping_interval == 0) ice.robust_stable_ping_interval = 480;
    if (ice.robust_stablizing_ping_internval == 0) ice.robust_stablizing_ping_internval = 48;
    if (auto current = CurrentChannel()) current->SetIceConfig(ice, true);
    observer_->OnP2PEnabled();
  });
}

void ICEConnectionManager::OnP2PSessionStopped(int32_t reason) {
  SetP2PPath(false);
  if (!p2p_session_ || !p2p_session_->IsSelected()) return;
  if (p2p_session_->IsSmoothSwitchEnabled()) {
    p2p_session_->SwitchTransport(2);
    return;
  }
  if (reason != 0) PostReconnect("Retry when p2p stopped");
}

void ICEConnectionManager::OnSwitchToP2PRequest() {
  if (p2p_session_ && p2p_session_->SwitchTransport(1)) SetP2PPath(true);
}

void ICEConnectionManager::OnSwitchToSfuRequest() {
  if (p2p_session_ && p2p_session_->SwitchTransport(2)) SetP2PPath(false);
}

void ICEConnectionManager::OnP2PChannelCreated(
    const std::shared_ptr<ICEChannelInterface>& channel) {
  if (!channel) return;
  channel->SetRtmCallbacks(
      [this](const std::string& bytes, int32_t mode) {
        Post([this, bytes, mode] {
          if (!p2p_session_) return;
          const int32_t mapped = mode == 1 || mode == 2 ? mode : 0;
          p2p_session_->SendP2PMessage(bytes, "rtm", mapped, MakeP2PFrameHeader("rtm"));
        });
      },
      [this](const std::shared_ptr<RtmMessage>& message) {
        Post([this, message] { OnRtmReceived(message); });
      });
}

void ICEConnectionManager::SendServerSignalingMessage(const std::string& type,
                                                      const std::string& payload,
                                                      SignalingAckCallback reply) {
  if (!queue_ || queue_->IsCurrent()) {
    SendSignalingMsg(type, payload, std::move(reply), 0, nullptr);
    return;
  }
  Post([this, type, payload, reply = std::move(reply)]() mutable {
    SendSignalingMsg(type, payload, std::move(reply), 0, nullptr);
  });
}

void ICEConnectionManager::OnP2PMessage(const SignalingFrame& frame, const std::string& payload) {
  if (frame.type == "rtm") {
    if (p2p_session_) {
      if (auto channel = p2p_session_->GetIceChannel()) channel->OnRtmPacket(payload);
    }
    return;
  }
  Json::Value json;
  if (signaling::ParseJson(payload, json) && json.isObject()) {
    SignalingFrame copy = frame;
    copy.payload = payload;
    DispatchSignalingMessage(copy, json, 1);
  } else {
    LogSignalingMsgError(engine_context_, kCodecPayloadNotObject, payload);
  }
}

void ICEConnectionManager::OnP2PStopRequested() {
  p2p_stopped_ = true;
  if (observer_) observer_->OnP2PStopped();
}

void ICEConnectionManager::OnP2PStarted(const std::string& start_message) {
  (void)start_message;
  p2p_stopped_ = false;
  if (p2p_session_) p2p_session_->SetSfuChannel(CurrentChannel());
}

// ----- multi-link ------------------------------------------------------------------------

std::vector<int32_t> ToMultiLinkKinds(const cricket::MultiLinkConfig& config) {
  std::vector<int32_t> kinds;
  for (int i = 0; i < 5; ++i) {
    const cricket::MultiLinkConfig::Kind* kind = config.KindAt(i);
    kinds.push_back(!kind->has_value ? 0 : kind->value ? 1 : 2);
  }
  return kinds;
}

void ICEConnectionManager::OnMultiLinkConfigChanged(const std::string& connection_id,
                                                    const cricket::MultiLinkConfig& config) {
  Post([this, connection_id, config] { HandleMultiLinkConfigChanged(connection_id, config); });
}

void ICEConnectionManager::OnMultiLinkStatusChanged(const std::string& connection_id,
                                                    int32_t status, const std::string& message) {
  (void)message;
  Post([this, connection_id, status] { HandleMultiLinkStatusChanged(connection_id, status); });
}

void ICEConnectionManager::HandleMultiLinkConfigChanged(const std::string& conn_id,
                                                        const cricket::MultiLinkConfig& config) {
  std::shared_ptr<ICEChannelInterface> channel = FindChannel(conn_id);
  if (!channel) {
    ConnLog(kLogError, "vedodado::ICEConnectionManager::OnMultiLinkConfigChanged")
        << "OnMultiLinkConfiChanged, not found such channel " << conn_id;
    return;
  }
  const std::string json = config.ToJson();
  int32_t config_event = 0;
  bool report = true;
  if (config.NoneEnabled()) {
    if (has_last_multi_link_config_ && !(config != last_multi_link_config_)) {
      report = false;
    } else {
      multi_link_all_off_seen_ = true;
      config_event = 3;
    }
  } else if (!has_last_multi_link_config_) {
    config_event = 1;
  } else if (!(config != last_multi_link_config_)) {
    report = false;
  } else if (multi_link_all_off_seen_) {
    multi_link_all_off_seen_ = false;
    config_event = 1;
  } else {
    config_event = 2;
    SetCommonField1437(engine_context_, ToMultiLinkKinds(config));
  }
  if (report) {
    ReportRtcMultiLinkConfig(engine_context_,
                             "origin:" + std::to_string(config.origin) + ", config: " + json,
                             config_event);
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnMultiLinkConfigChanged")
        << "OnMultiLinkConfigChanged config_event: " << config_event << ", ml_config: " << json;
    has_last_multi_link_config_ = true;
    last_multi_link_config_ = config;
  }
  if (!CheckShouldInformServerOfEnhancementConfigAndRecord(conn_id, config)) return;
  const int64_t t0 = NowMs();
  ReportRtcInvokeStatus(engine_context_, std::string(), json, 0, "MultiLinkConfig", std::string(),
                        0);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnMultiLinkConfigChanged")
      << "Send signaling message, type: MultiLinkConfig, msg: " << json;
  SendFrame(channel, "MultiLinkConfig", json, 3,
            [this, t0](const std::string& payload) {
              const int64_t elapsed = NowMs() - t0;
              const std::string name = "MultiLinkConfig-response";
              ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnMultiLinkConfigChanged")
                  << "Recv signaling message ack, type: " << name << ", msg: " << payload
                  << ", elapse: " << elapsed;
              ReportRtcInvokeStatus(engine_context_, std::string(), payload, 0, name,
                                    std::string(), static_cast<int32_t>(elapsed));
            },
            nullptr);
}

void ICEConnectionManager::HandleMultiLinkStatusChanged(const std::string& conn_id,
                                                        int32_t status) {
  std::shared_ptr<ICEChannelInterface> channel = FindChannel(conn_id);
  if (!channel) {
    ConnLog(kLogError, "vedodado::ICEConnectionManager::OnMultiLinkStatusChanged")
        << "OnMultiLinkStatusChanged, not found such channel " << conn_id;
    return;
  }
  if (status == 1) {
    SetCommonField1437(engine_context_, ToMultiLinkKinds(channel->GetCellularEnhancement()));
  } else if (status == 2) {
    SetCommonField1437(engine_context_, {});
  }
}

bool ICEConnectionManager::CheckShouldInformServerOfEnhancementConfigAndRecord(
    const std::string& conn_id, const cricket::MultiLinkConfig& config) {
  ConnectionRecord* record = Record(conn_id);
  if (!record) {
    ConnLog(kLogWarning,
            "vedodado::ICEConnectionManager::CheckShouldInformServerOfEnhancementConfigAndRecord")
        << "CheckShouldInformServerOfEnhancementConfigAndRecord, can't find connnection id, "
           "conn_id: "
        << conn_id;
    return false;
  }
  if (record->datachannel_open_time == 0) return false;
  if (!record->enhancement_recorded) {
    record->recorded_enhancement = config;
    record->enhancement_recorded = true;
    return !config.NoneEnabled();
  }
  if (record->recorded_enhancement != config) {
    record->recorded_enhancement = config;
    return true;
  }
  return false;
}

}  // namespace vedodado
