#include "rtc/signaling/net_probe/network_probe_connection_manager.h"

#include <json/json.h>

#include <utility>

#include "rtc/signaling/access_info.h"
#include "rtc/signaling/signaling_json.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kProbeConnTag[] = "Signaling";
constexpr int32_t kProbeFrameKind = 3;
constexpr int32_t kProbeSendMode = 3;

// A JSON string literal of the text, without the compact form's line feed.
std::string ProbeJsonQuoted(const std::string& text) {
  std::string quoted = signaling::CompactText(Json::Value(text));
  while (!quoted.empty() && quoted.back() == '\n') quoted.pop_back();
  return quoted;
}

}  // namespace

NetworkProbeConnectionManager::NetworkProbeConnectionManager(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

NetworkProbeConnectionManager::~NetworkProbeConnectionManager() {
  Invalidate();
  std::unique_ptr<ICEChannelInterface> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    channel = std::move(channel_);
  }
  if (channel) {
    channel->SetObserver(nullptr);
    channel->Stop();
  }
}

void NetworkProbeConnectionManager::SetChannel(std::unique_ptr<ICEChannelInterface> channel) {
  std::unique_ptr<ICEChannelInterface> previous;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    previous = std::exchange(channel_, std::move(channel));
  }
  if (previous) previous->SetObserver(nullptr);
}

void NetworkProbeConnectionManager::StartConnection() {
  if (started_) {
    VD_LOG_TAG(kLogWarning, kProbeConnTag)
        << "[probe] start connection return:is_start_connect_ is true";
    return;
  }
  started_ = true;
  VD_LOG_TAG(kLogWarning, kProbeConnTag) << "[probe] start probe connection";
  // The channel is replaced and released only on the queue, so the pointer
  // stays valid here; the lock is not held while the channel works on its
  // network thread (whose callbacks take the lock).
  auto start = [this] {
    ICEChannelInterface* channel = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
      channel = channel_.get();
    }
    if (!channel) return;
    channel->SetObserver(this);
    channel->Start();
    channel->SetProbeConnectParameter();
  };
  if (queue_) {
    queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, start));
  } else {
    start();
  }
}

void NetworkProbeConnectionManager::StopConnection() {
  if (!started_) return;
  started_ = false;
  CloseChannel();
}

void NetworkProbeConnectionManager::CloseChannel() {
  std::unique_ptr<ICEChannelInterface> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    channel = std::move(channel_);
  }
  if (!channel) return;
  channel->SetObserver(nullptr);
  channel->Stop();
}

void NetworkProbeConnectionManager::SendMessage(const std::string& type,
                                                const std::string& payload, ReplyHandler reply) {
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    if (!channel_) return;
  }
  SignalingFrame frame;
  frame.kind = kProbeFrameKind;
  if (reply) {
    frame.needs_reply = true;
    frame.sequence = next_message_id_;
    pending_replies_[next_message_id_] = std::move(reply);
    ++next_message_id_;
  }
  frame.type = type;
  frame.payload = payload;
  SendFrame(frame);
}

void NetworkProbeConnectionManager::SendFrame(const SignalingFrame& frame) {
  ICEChannelInterface* channel = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    channel = channel_.get();
  }
  if (!channel) return;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  if (codec_.Encode(frame, channel->GetMessageKey(), bytes, size) != kCodecOk) return;
  channel->SendPayload(std::move(bytes), static_cast<int32_t>(size), kProbeSendMode, nullptr);
}

std::string NetworkProbeConnectionManager::GetConnectionId() {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return channel_ ? channel_->GetConnectionId() : std::string();
}

std::shared_ptr<cricket::DtlsTransportInternal> NetworkProbeConnectionManager::GetTransport() {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return channel_ ? channel_->GetDtlsTransport() : nullptr;
}

int32_t NetworkProbeConnectionManager::GetSecurityMode() {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return channel_ ? channel_->GetSecurityMode() : 0;
}

bool NetworkProbeConnectionManager::IsInstalled(const std::string& connection_id) {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return channel_ && channel_->GetConnectionId() == connection_id;
}

void NetworkProbeConnectionManager::OnDataChannelMessage(const std::string& connection_id,
                                                         const rtc::CopyOnWriteBuffer& payload) {
  if (!IsInstalled(connection_id)) return;
  std::string data(reinterpret_cast<const char*>(payload.cdata()), payload.size());
  if (!queue_) return;
  queue_->PostTask(VD_FROM_HERE,
                   MakeGuardedTask(this, [this, connection_id, data = std::move(data)] {
                     HandleMessage(connection_id, data);
                   }));
}

void NetworkProbeConnectionManager::HandleMessage(const std::string& connection_id,
                                                  const std::string& data) {
  std::string key;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    if (!channel_) {
      VD_LOG_TAG(kLogError, "Conn")
          << "Probe receive data channel message, no connection id: " << connection_id;
      return;
    }
    key = channel_->GetMessageKey();
  }
  SignalingFrame frame;
  if (codec_.Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), key, frame) !=
      kCodecOk) {
    return;
  }
  Json::Value root;
  if (!signaling::ParseJson(frame.payload, root) || !root.isObject()) return;
  if (frame.is_reply) {
    auto it = pending_replies_.find(frame.sequence);
    if (it == pending_replies_.end()) return;
    ReplyHandler handler = std::move(it->second);
    pending_replies_.erase(it);
    handler(frame.payload);
    return;
  }
  if (frame.type == "nodeChange") {
    HandleNodeChange(connection_id, frame.payload);
    return;
  }
  if (observer_) observer_->OnProbeMessage(frame.type, frame.payload);
  if (frame.needs_reply) SendAutoReply(frame, frame.payload);
}

void NetworkProbeConnectionManager::HandleNodeChange(const std::string& connection_id,
                                                     const std::string& payload) {
  AccessNodesInfo info;
  if (!info.FromText(payload)) return;
  if (IsInstalled(connection_id) && observer_) observer_->OnCurrChannelNodeChange(info);
}

void NetworkProbeConnectionManager::SendAutoReply(const SignalingFrame& received,
                                                  const std::string& payload) {
  Json::Value root;
  signaling::ParseJson(payload, root);
  std::string body = "{";
  bool first = true;
  for (const char* key : {"messageId", "roomId", "sessionId"}) {
    if (!root.isObject() || !root.isMember(key) || !root[key].isString()) continue;
    if (!first) body += ",";
    first = false;
    body += ProbeJsonQuoted(key) + ":" + ProbeJsonQuoted(root[key].asString());
  }
  body += "}";
  SignalingFrame reply;
  reply.kind = received.kind;
  reply.compressed = true;
  reply.encrypted = false;
  reply.is_reply = true;
  reply.sequence = received.sequence;
  reply.type = received.type + "-res";
  reply.payload = body;
  SendFrame(reply);
}

void NetworkProbeConnectionManager::OnIceConnectionChange(const std::string& connection_id,
                                                          IceConnectionState state) {
  if (!IsInstalled(connection_id) || !observer_) return;
  if (state == kIceConnectionConnected) {
    observer_->OnProbeConnected(connection_id);
    VD_LOG_TAG(kLogWarning, kProbeConnTag) << "[probe] connect succeed, conn id: " << connection_id;
  } else if (state == kIceConnectionFailed) {
    observer_->OnProbeDisconnected(0);
    VD_LOG_TAG(kLogWarning, kProbeConnTag) << "[probe] connect failed, conn id: " << connection_id;
  }
}

}  // namespace vedodado
