// NetworkProbeConnectionManager: the dedicated ICE data channel of a network
// probe. It starts the channel the probe manager obtained, reports the
// channel's ICE state, frames outgoing requests with the signaling frame
// codec, matches replies to the requests waiting for them, answers the probe
// node's messages that expect a reply with a "-res" message, recognises
// "nodeChange" and hands every other message to its observer.
//
// Threads: everything runs on the signaling manager's "rtc_signaling_queue"
// (SetTaskQueue) except the channel's callbacks, which arrive on the
// channel's threads: a received message is posted to the queue, an ICE state
// change calls the observer directly. The installed channel is read and
// replaced only under the channel lock. Posted closures are owner-guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/net_probe/network_probe_connection_observer.h"
#include "rtc/signaling/signaling_message_codec.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/engine/pipelines/vx_probe_channel.h"

namespace vedodado {

class EngineContext;
class TaskQueue;

// The face of the probe channel handed to the probe pipeline.
using ProbeTransportProvider = vexa::VXProbeChannel;

class NetworkProbeConnectionManager : public ICEChannelObserver,
                                      public ProbeTransportProvider,
                                      public OwnerGuard {
 public:
  using ReplyHandler = std::function<void(const std::string& payload)>;

  explicit NetworkProbeConnectionManager(std::shared_ptr<EngineContext> context);
  ~NetworkProbeConnectionManager() override;
  NetworkProbeConnectionManager(const NetworkProbeConnectionManager&) = delete;
  NetworkProbeConnectionManager& operator=(const NetworkProbeConnectionManager&) = delete;

  void SetObserver(NetworkProbeConnectionObserver* observer) { observer_ = observer; }
  void SetTaskQueue(std::shared_ptr<TaskQueue> queue) { queue_ = std::move(queue); }

  void SetChannel(std::unique_ptr<ICEChannelInterface> channel);
  void StartConnection();
  void StopConnection();
  void CloseChannel();
  void SendMessage(const std::string& type, const std::string& payload, ReplyHandler reply);
  std::string GetConnectionId();
  int32_t GetSecurityMode();
  ProbeTransportProvider* GetTransportProvider() { return this; }
  bool started() const { return started_; }

  // ProbeTransportProvider: the installed channel's DTLS transport, read
  // under the channel lock.
  std::shared_ptr<cricket::DtlsTransportInternal> GetTransport() override;

  // ICEChannelObserver (channel threads).
  void OnDataChannelMessage(const std::string& connection_id,
                            const rtc::CopyOnWriteBuffer& payload) override;
  void OnIceConnectionChange(const std::string& connection_id,
                             IceConnectionState state) override;

 private:
  void HandleMessage(const std::string& connection_id, const std::string& data);
  void HandleNodeChange(const std::string& connection_id, const std::string& payload);
  void SendAutoReply(const SignalingFrame& received, const std::string& payload);
  void SendFrame(const SignalingFrame& frame);
  bool IsInstalled(const std::string& connection_id);

  NetworkProbeConnectionObserver* observer_ = nullptr;
  bool started_ = false;
  std::recursive_mutex channel_mutex_;
  std::unique_ptr<ICEChannelInterface> channel_;
  std::shared_ptr<TaskQueue> queue_;
  SignalingMessageCodec codec_;
  std::map<uint64_t, ReplyHandler> pending_replies_;
  uint32_t next_message_id_ = 0;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
