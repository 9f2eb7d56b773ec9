// A signaling channel to one access node (or a peer or probe node): an ICE
// transport and a DTLS transport with one data channel on top. Owners use the
// channel only through ICEChannelInterface and receive its events through an
// ICEChannelObserver; ICEChannelFactory makes channels and
// ICEChannelTransportFactory is the seam through which a channel makes its
// transports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "p2p/base/multi_link_config.h"
#include "rtc/signaling/access_info.h"
#include "rtc/signaling/kcp/kcp_session.h"
#include "rtc/signaling/signaling_client_config.h"
#include "webrtc/api/candidate.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class Thread;
}
namespace cricket {
class DtlsTransportInternal;
class IceTransportInternal;
class PortAllocator;
}  // namespace cricket

namespace vedodado {

class EngineContext;
class KcpDataChannel;
class TaskQueue;
struct RtmMessage;

// The ICE connection state a channel reports. The channel itself reports
// CHECKING, CONNECTED, COMPLETED, FAILED and DISCONNECTED.
enum IceConnectionState : int32_t {
  kIceConnectionNew = 0,
  kIceConnectionChecking = 1,
  kIceConnectionConnected = 2,
  kIceConnectionCompleted = 3,
  kIceConnectionFailed = 4,
  kIceConnectionDisconnected = 5,
  kIceConnectionClosed = 6,
};

// Data channel kind chosen at construction.
enum ICEDataChannelType : int32_t {
  kSctpDataChannel = 0,
  kKcpDataChannel = 1,
};

// State of the SCTP data channel as reported to the observer.
enum DataChannelState : int32_t {
  kDataChannelConnecting = 0,
  kDataChannelOpen = 1,
  kDataChannelClosing = 2,
  kDataChannelClosed = 3,
};

// DTLS state as reported to the observer.
enum ChannelDtlsState : int32_t {
  kChannelDtlsNew = 0,
  kChannelDtlsConnecting = 1,
  kChannelDtlsConnected = 2,
  kChannelDtlsClosed = 3,
  kChannelDtlsFailed = 4,
};

// ICE role given with SetIceRole.
enum ChannelIceRole : int32_t {
  kChannelIceControlling = 0,
  kChannelIceControlled = 1,
  kChannelIceRoleUnset = 2,
};

// What GetSecurityMode answers.
enum ChannelSecurityMode : int32_t {
  kChannelSecurityNone = 0,
  kChannelSecurityDtls = 1,
  kChannelSecuritySdes = 2,
};

// Multi-link status numbers of OnMultiLinkStatusChanged.
enum MultiLinkStatus : int32_t {
  kMultiLinkStatusUnknown = 0,
  kMultiLinkStatusConnected = 1,
  kMultiLinkStatusDisconnected = 2,
  kMultiLinkStatusPairChanged = 3,
};

// Fields of the connection id record (Base64 of "PREC", 8 bytes of the
// decoded server ufrag, a 4-byte time and random word, option pairs).
enum ConnectionIdOption : uint8_t {
  kConnIdOptionSrtp = 0,
  kConnIdOptionMultiLinkMessage = 3,
  kConnIdOptionKcp = 4,
  kConnIdOptionSdes = 5,
  kConnIdOptionSrtpProfile = 6,
};

// Receives every packet an RTM transport emits, with its delivery mode.
using RtmPacketSender = std::function<void(const std::string& packet, int32_t mode)>;
// Receives every complete RTM message.
using RtmMessageReceiver = std::function<void(const std::shared_ptr<RtmMessage>& message)>;

// Events of a channel. Every first argument is the connection id. Callbacks
// other than the data ones run on the network thread; the owner marshals them.
class ICEChannelObserver {
 public:
  virtual ~ICEChannelObserver();
  virtual void OnDataChannelMessage(const std::string& /*connection_id*/,
                                    const rtc::CopyOnWriteBuffer& /*payload*/) {}
  virtual void OnDataChannelState(const std::string& /*connection_id*/, int32_t /*state*/) {}
  virtual void OnIceConnectionChange(const std::string& /*connection_id*/,
                                     IceConnectionState /*state*/) {}
  virtual void OnDtlsStateChange(const std::string& /*connection_id*/, int32_t /*state*/) {}
  virtual void OnDtlsHandshakeError(const std::string& /*connection_id*/,
                                    std::string /*error*/) {}
  virtual void OnCandidateGathered(const std::string& /*connection_id*/,
                                   const cricket::Candidate& /*candidate*/) {}
  virtual void OnMultiLinkConfigChanged(const std::string& /*connection_id*/,
                                        const cricket::MultiLinkConfig& /*config*/) {}
  virtual void OnMultiLinkStatusChanged(const std::string& /*connection_id*/,
                                        int32_t /*status*/, const std::string& /*message*/) {}
};

class ICEChannelInterface {
 public:
  virtual ~ICEChannelInterface();
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual void SetObserver(ICEChannelObserver* observer) = 0;
  virtual void SetIceConfig(const SignalingIceConfig& config, bool apply) = 0;
  virtual void SetIceRole(int32_t role) = 0;
  virtual void SetSctpConfig(const SignalingSctpConfig& config) = 0;
  virtual void SetKcpConfig(int32_t kcp_rcv_timeout, int32_t rtm_rcv_timeout,
                            int32_t kcp_max_trans) = 0;
  virtual const AccessNodeInfo& GetAccessNode() const = 0;
  virtual AccessNodeInfo& GetAccessNode() = 0;
  // Takes the block. Dropped, callback never called, while not started.
  virtual void SendPayload(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t type,
                           KcpSendCallback callback) = 0;
  virtual std::string GetConnectionId() = 0;
  virtual std::shared_ptr<cricket::DtlsTransportInternal> GetDtlsTransport() = 0;
  virtual int32_t GetSecurityMode() = 0;
  virtual int32_t GetRttEstimate() = 0;
  virtual std::string GetMessageKey() = 0;
  virtual void OnNetworkChangeDetected(int32_t type) = 0;
  virtual void SetProbeConnectParameter() = 0;
  virtual void SetConnectParameter() = 0;
  virtual void AddRemoteCandidate(const cricket::Candidate& candidate) = 0;
  virtual KcpDataChannel* GetKcpDataChannel() = 0;
  virtual void SetCellularEnhancement(const cricket::MultiLinkConfig& config) = 0;
  virtual cricket::MultiLinkConfig GetCellularEnhancement() = 0;
  virtual void SendRtmMessage(const std::shared_ptr<RtmMessage>& message) = 0;
  virtual void OnRtmPacket(const std::string& packet) = 0;
  virtual void SetRtmCallbacks(RtmPacketSender sender, RtmMessageReceiver receiver) = 0;
};

// Settings and receive parameters of an SCTP stream message.
struct SctpReceiveParams {
  int32_t sid = 0;
  int32_t type = 0;  // 1 control, 2 text, 3 binary
};
struct SctpSendParams {
  int32_t sid = 0;
  int32_t type = 0;
  bool ordered = true;
  int32_t max_rtx_count = -1;
  int32_t max_rtx_ms = -1;
};

// An SCTP association over a DTLS transport, as a channel of the SCTP type
// uses it. Lives on the network thread.
class SctpTransportInternal {
 public:
  virtual ~SctpTransportInternal();
  // The twelve settings in the order of SignalingSctpConfig; -1 is passed on.
  virtual void SetConfig(const SignalingSctpConfig& config) = 0;
  virtual void SetDtlsTransport(cricket::DtlsTransportInternal* transport) = 0;
  virtual bool Start(int32_t local_port, int32_t remote_port) = 0;
  virtual bool OpenStream(int32_t sid) = 0;
  virtual bool SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                        int32_t* result) = 0;

  sigslot::signal1<bool> SignalReadyToSendData;
  sigslot::signal2<const SctpReceiveParams&, const rtc::CopyOnWriteBuffer&> SignalDataReceived;
  sigslot::signal1<int> SignalClosingProcedureStartedRemotely;
  sigslot::signal1<int> SignalClosingProcedureComplete;
};

// Makes the transports of a channel. The default makes a P2PTransportChannel,
// a DtlsTransport over it, a UsrsctpTransport on that, and a KcpDataChannel.
class ICEChannelTransportFactory {
 public:
  virtual ~ICEChannelTransportFactory();
  virtual std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(
      const std::string& transport_name, int component, cricket::PortAllocator* allocator);
  virtual std::unique_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      std::unique_ptr<cricket::IceTransportInternal> ice_transport);
  virtual std::unique_ptr<SctpTransportInternal> CreateSctpTransport(
      rtc::Thread* network_thread, cricket::DtlsTransportInternal* dtls_transport);
  virtual std::unique_ptr<KcpDataChannel> CreateKcpDataChannel(
      KcpSession* session, rtc::Thread* network_thread,
      cricket::DtlsTransportInternal* dtls_transport, int32_t kcp_rcv_timeout,
      int32_t kcp_max_trans);
};

// Makes the channels of an owner. The default makes an ICEChannel with the
// default transport factory.
class ICEChannelFactory {
 public:
  virtual ~ICEChannelFactory();
  virtual std::unique_ptr<ICEChannelInterface> CreateChannel(
      std::shared_ptr<EngineContext> engine_context, cricket::PortAllocator* port_allocator,
      rtc::Thread* network_thread, std::shared_ptr<TaskQueue> signaling_queue,
      KcpSession* kcp_session, const AccessNodeInfo& node, int32_t data_channel_type,
      int32_t srtp_profile, bool multi_link_message);
};

}  // namespace vedodado
