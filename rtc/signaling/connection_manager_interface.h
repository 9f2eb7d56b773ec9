// The connection layer as the signaling manager sees it: the connection
// manager that reaches the signaling service, the callbacks it makes, and the
// factory that creates it. The signaling manager drives it on its queue
// "rtc_signaling_queue" and receives its callbacks there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_types.h"

namespace rtc {
class Thread;
}
namespace cricket {
class DtlsTransportInternal;
}

namespace vedodado {

class ConfigInfoStore;
class ConfigStoreFactory;
class EngineContext;
class HttpClientFactory;
class HttpIoService;
class ICEChannelInterface;
class SignalingContext;
class TaskQueue;
struct RtmMessage;

// Opaque records of the connection layer that the signaling manager hands on.
class SignalingChannelInfo {
 public:
  virtual ~SignalingChannelInfo() = default;
};
class SignalingDataChannelParams {
 public:
  virtual ~SignalingDataChannelParams() = default;
};
class SignalingDataChannel {
 public:
  virtual ~SignalingDataChannel() = default;
};

// Receives the reply payload of one message.
using SignalingAckCallback = std::function<void(const std::string&)>;
// (channel result, a, b, frame sequence) about one sent message.
using SignalingSendReportCallback = std::function<void(bool, int32_t, int32_t, int32_t)>;

// Callbacks of the connection manager, made on the signaling queue.
class ConnectionManagerObserver {
 public:
  virtual ~ConnectionManagerObserver() = default;
  virtual void OnConnecting() = 0;
  virtual void OnReconnecting() = 0;
  virtual void OnConnected(const std::string& connection_id) = 0;
  virtual void OnReconnected(const std::string& connection_id) = 0;
  // 0 failed, 1 node change, 2 timed out / network change / P2P stopped,
  // 3 cloud-proxy change.
  virtual void OnDisconnected(uint32_t reason) = 0;
  virtual void OnConnectionFailed() = 0;
  virtual void OnP2PStopped() = 0;
  virtual void OnP2PEnabled() = 0;
  virtual void OnP2PDisabled() = 0;
  // The media server address of the channel that became current.
  virtual void OnNetworkInfo(const std::string& address) = 0;
  virtual void OnSignalingMessage(const std::string& type, const std::string& payload,
                                  int32_t channel_type) = 0;
  virtual void OnPush(const std::shared_ptr<RtmMessage>& message) = 0;
  virtual void RequestConfig() = 0;
  virtual void OnInterruptStateChanged(bool interrupted) = 0;
};

class ConnectionManagerInterface {
 public:
  virtual ~ConnectionManagerInterface() = default;
  virtual void SetObserver(ConnectionManagerObserver* observer) = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  // choice: -1/0 server path, 1 peer path when usable, other values peer only.
  virtual void SendSignalingMsg(const std::string& type, const std::string& payload,
                                SignalingAckCallback reply, int32_t choice,
                                SignalingSendReportCallback sent) = 0;
  virtual void OnNetworkChangeDetected(int32_t type) = 0;
  // 2 SDES, 1 DTLS-SRTP, 0 none or no current channel. Any thread.
  virtual int32_t GetSecurityMode() = 0;
  virtual std::string GetConnectionId() = 0;
  // Any thread; waits at most 1000 ms for the signaling queue.
  virtual int32_t GetRttEstimate() = 0;
  virtual void ChangeCloudProxy(bool enable) = 0;
  // True once after access was blocked and nothing runs: the owner starts
  // again.
  virtual bool ShouldRestart() = 0;
  // A new, unstarted channel to the current channel's node.
  virtual std::unique_ptr<ICEChannelInterface> CreateChannelToCurrentNode() = 0;
  virtual std::unique_ptr<SignalingChannelInfo> GetChannelInfo() { return nullptr; }
  // The DTLS transport the media path uses. Any thread.
  virtual std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      const std::string& connection_id) = 0;
  virtual int32_t QueryDataChannel() { return 0; }
  virtual void SetCellularEnhancement(const MultiLinkConfig& config) = 0;
  virtual void SendRtmMsg(int32_t choice, int32_t peer_rtm_version,
                          std::shared_ptr<RtmMessage> message) = 0;
};

// Everything a connection manager is made with. The references stay valid
// for the connection manager's life: the signaling manager destroys it first.
struct ConnectionManagerDeps {
  std::shared_ptr<EngineContext> engine_context;
  SignalingContext* signaling_context = nullptr;
  ConfigInfoStore* config_info_store = nullptr;
  std::shared_ptr<TaskQueue> signaling_queue;
  std::shared_ptr<rtc::Thread> network_thread;
  HttpClientFactory* http_client_factory = nullptr;
  HttpIoService* http_io_thread = nullptr;
  ConfigStoreFactory* config_store_factory = nullptr;
};

class ConnectionManagerFactory {
 public:
  virtual ~ConnectionManagerFactory() = default;
  // May answer empty: the manager then runs without a connection layer.
  virtual std::unique_ptr<ConnectionManagerInterface> Create(
      const ConnectionManagerDeps& deps) = 0;
};

// The factory the signaling manager makes when it is given none: it creates
// an ICEConnectionManager with the default collaborators.
std::unique_ptr<ConnectionManagerFactory> MakeDefaultConnectionManagerFactory();

}  // namespace vedodado
