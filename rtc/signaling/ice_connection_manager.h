// The connection layer as the signaling manager sees it: the connection
// manager that reaches the signaling service, the callbacks it makes, and the
// factory that creates it. The connection layer implements these; the
// manager only forwards to them. Without a factory that creates one, the
// manager runs with no connection manager: requests are refused at the send
// task and the queries answer their empty values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_types.h"

namespace rtc {
class Thread;
}

namespace vedodado {

class ConfigInfoStore;
class ConfigStoreFactory;
class EngineContext;
class HttpClientFactory;
class HttpIoService;
class SignalingContext;
class TaskQueue;
namespace signaling {
struct SignalingEventBase;
struct SignalingRequestBase;
}  // namespace signaling

// Opaque records of the connection layer that the manager hands through.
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

// Receives the acknowledgement text of one message.
using SignalingAckCallback = std::function<void(const std::string&)>;
// (flag, a, b, c) about one sent message.
using SignalingSendReportCallback = std::function<void(bool, int32_t, int32_t, int32_t)>;

// Callbacks of the connection manager, made on the signaling queue.
class ICEConnectionObserver {
 public:
  virtual ~ICEConnectionObserver() = default;
  virtual void OnConnecting() = 0;
  virtual void OnReconnecting() = 0;
  virtual void OnConnected(const std::string& connection_id) = 0;
  virtual void OnReconnected(const std::string& connection_id) = 0;
  virtual void OnDisconnected(uint32_t reason) = 0;
  virtual void OnConnectionFailed() = 0;
  virtual void OnP2PStopped() = 0;
  virtual void OnSwitchedToP2P() = 0;
  virtual void OnSwitchedToServer() = 0;
  virtual void OnMediaServerAddress(const std::string& address) = 0;
  virtual void OnSignalingMessage(const std::string& name, const std::string& text,
                                  int32_t channel_type) = 0;
  virtual void OnP2PPush(const std::shared_ptr<signaling::SignalingEventBase>& push) = 0;
  virtual void RequestConfig() = 0;
  virtual void OnInterruptStateChanged(bool interrupted) = 0;
};

class ICEConnectionManager {
 public:
  virtual ~ICEConnectionManager() = default;
  virtual void SetObserver(ICEConnectionObserver* observer) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void ChangeCloudProxy(bool enable) = 0;
  virtual void SendSignalingMsg(const std::string& name, const std::string& text,
                                SignalingAckCallback ack, int32_t channel,
                                SignalingSendReportCallback report) = 0;
  virtual void SendRtmMsg(int32_t channel_type, int32_t peer_version,
                          std::shared_ptr<signaling::SignalingRequestBase> request) = 0;
  virtual std::string GetConnectionId() = 0;
  virtual int32_t GetRttEstimate() = 0;
  virtual bool TakeRestartOnJoin() = 0;
  virtual void SetMultiLinkConfig(const MultiLinkConfig& config) = 0;
  virtual void SetNetworkType(int32_t type) = 0;
  virtual int32_t GetChannelMode() = 0;
  virtual std::unique_ptr<SignalingChannelInfo> GetChannelInfo() = 0;
  virtual std::shared_ptr<SignalingDataChannel> OpenDataChannel(
      std::unique_ptr<SignalingDataChannelParams> params, const std::string& label) = 0;
  virtual int32_t QueryDataChannel() = 0;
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
  virtual std::unique_ptr<ICEConnectionManager> Create(const ConnectionManagerDeps& deps) = 0;
};

// The factory the manager makes when it is given none. The connection layer
// is not part of this build, so it creates nothing.
std::unique_ptr<ConnectionManagerFactory> MakeDefaultConnectionManagerFactory();

}  // namespace vedodado
