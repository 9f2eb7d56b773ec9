// ICEChannel: one signaling channel to one access node. Interface calls come
// on the owner's thread; every transport object is created, used and
// destroyed on the network thread through a synchronous Invoke. Transport
// signals and the observer calls they cause run on the network thread; KCP
// messages arrive on the KCP worker. The SCTP data channels live on the
// signaling queue: the SCTP transport's signals are posted there, and SCTP
// messages and data-channel states reach the observer from there. Every log line carries the tag "Conn"
// and the connection id.
#pragma once

#include <atomic>
#include <list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/channel/sctp_data_channel.h"
#include "src/vexa/base/alive_guard.h"
#include "webrtc/rtc_base/ip_address.h"

struct addrinfo;

namespace vedodado {

class RtmTransport;

class ICEChannel : public ICEChannelInterface,
                   public SctpDataChannelProviderInterface,
                   public SctpDataChannelObserver,
                   public sigslot::has_slots<>,
                   public OwnerGuard {
 public:
  ICEChannel(std::shared_ptr<EngineContext> engine_context, cricket::PortAllocator* port_allocator,
             rtc::Thread* network_thread, std::shared_ptr<TaskQueue> signaling_queue,
             KcpSession* kcp_session, const AccessNodeInfo& node, int32_t data_channel_type,
             int32_t srtp_profile, std::unique_ptr<ICEChannelTransportFactory> transport_factory,
             bool multi_link_message);
  ~ICEChannel() override;

  // ICEChannelInterface
  int32_t Start() override;
  int32_t Stop() override;
  void SetObserver(ICEChannelObserver* observer) override;
  void SetIceConfig(const SignalingIceConfig& config, bool apply) override;
  void SetIceRole(int32_t role) override;
  void SetSctpConfig(const SignalingSctpConfig& config) override;
  void SetKcpConfig(int32_t kcp_rcv_timeout, int32_t rtm_rcv_timeout,
                    int32_t kcp_max_trans) override;
  const AccessNodeInfo& GetAccessNode() const override { return node_; }
  AccessNodeInfo& GetAccessNode() override { return node_; }
  void SendPayload(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t type,
                   KcpSendCallback callback) override;
  std::string GetConnectionId() override { return connection_id_; }
  std::shared_ptr<cricket::DtlsTransportInternal> GetDtlsTransport() override;
  int32_t GetSecurityMode() override;
  int32_t GetRttEstimate() override;
  std::string GetMessageKey() override;
  void OnNetworkChangeDetected(int32_t type) override;
  void SetProbeConnectParameter() override;
  void SetConnectParameter() override;
  void AddRemoteCandidate(const cricket::Candidate& candidate) override;
  KcpDataChannel* GetKcpDataChannel() override;
  void SetCellularEnhancement(const cricket::MultiLinkConfig& config) override;
  cricket::MultiLinkConfig GetCellularEnhancement() override;
  void SendRtmMessage(const std::shared_ptr<RtmMessage>& message) override;
  void OnRtmPacket(const std::string& packet) override;
  void SetRtmCallbacks(RtmPacketSender sender, RtmMessageReceiver receiver) override;

  // SctpDataChannelProviderInterface (signaling queue)
  bool SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                int32_t* result) override;
  bool ConnectDataChannel(SctpDataChannel* channel) override;
  void DisconnectDataChannel(SctpDataChannel* channel) override;
  void AddSctpDataStream(int sid) override;
  void RemoveSctpDataStream(int) override {}
  bool ReadyToSendData() const override { return sctp_ready_; }

  // SctpDataChannelObserver, for the signaling data channel (signaling queue)
  void OnStateChange() override;
  void OnMessage(const DataBuffer& buffer) override;
  void OnBufferedAmountChange(uint64_t) override {}

  // The connection id record as Base64 text (see ConnectionIdOption).
  static std::string MakeConnectionId(const AccessNodeInfo& node, int32_t data_channel_type,
                                      int32_t srtp_profile, bool multi_link_message);

  struct SdesKeys {
    int32_t crypto_suite = 0;
    std::vector<uint8_t> send_key;
    std::vector<uint8_t> recv_key;
  };
  // Key material from the per-session ICE credentials and the connection id;
  // the peer derives the same. Nothing of it is stored.
  static SdesKeys MakeSdesKeys(const AccessNodeInfo& node, const std::string& connection_id,
                               int32_t ice_role, int32_t srtp_profile);
  // The ICE transport configuration for these settings.
  static cricket::IceConfig BuildIceConfig(const SignalingIceConfig& settings);

  // The ICE connection state last reported.
  IceConnectionState ice_connection_state() const { return ice_connection_state_.load(); }

 private:
  void CreateTransport_n();
  void DestroyTransport_n();
  void SetLocalParameter_n();
  void ConnectRemote_n(bool probe);
  void AddNodeCandidate_n(const NodeAddress& entry, int32_t port, bool udp);
  void AddNat64CandidatesByIPv4Candidate_n(const cricket::Candidate& candidate);
  int32_t GetNat64CandidatesByPrefix(const cricket::Candidate& candidate,
                                     std::vector<cricket::Candidate>* out);
  int32_t GetNat64CandidatesByResolve(const cricket::Candidate& candidate,
                                      std::vector<cricket::Candidate>* out);
  cricket::Candidate Nat64Candidate(const cricket::Candidate& v4, const rtc::IPAddress& ip) const;

  void UpdateTransportState_n();
  void SetIceConnectionState_n(IceConnectionState state);
  void OnTransportSignal_n(rtc::PacketTransportInternal*);
  void OnIceSignal_n(cricket::IceTransportInternal*);
  void OnDtlsHandshakeState(cricket::DtlsTransportInternal*, cricket::DtlsState state);
  void OnDtlsHandshakeError(rtc::SSLHandshakeError error);
  void OnCandidateGathered_n(cricket::IceTransportInternal*, const cricket::Candidate& candidate);
  void OnCandidatesRemoved_n(cricket::IceTransportInternal*, const cricket::Candidates&) {}
  void OnStunError_n(cricket::IceTransportInternal*, int code);
  void OnSocketSendError_n(cricket::IceTransportInternal*, int code);
  void OnRoleConflict_n(cricket::IceTransportInternal* transport);
  void OnTransportMultiLinkConfigChanged_n(cricket::IceTransportInternal*,
                                           const cricket::MultiLinkConfig& config);
  void OnTransportMultiLinkStatusChanged_n(cricket::IceTransportInternal*, int status,
                                           const std::string& message);

  // Data channel and messages.
  void InitDatachannel();
  void UninitDatachannel();
  void CreateSctpTransport_n();
  void OnSctpTransportReadyToSendData_n(bool ready);
  void OnSctpTransportDataReceived_n(const SctpReceiveParams& params,
                                     const rtc::CopyOnWriteBuffer& payload);
  void OnSctpClosingProcedureStartedRemotely_n(int sid);
  void OnSctpClosingProcedureComplete_n(int sid);
  void PostGuarded(std::function<void(ICEChannel*)> work);
  void CreateSignalingDataChannel();
  std::shared_ptr<SctpDataChannel> InternalCreateDataChannel(const std::string& label,
                                                             const SctpDataChannelInit& init);
  bool HandleOpenMessage_s(const SctpReceiveParams& params, const rtc::CopyOnWriteBuffer& payload);
  void OnSctpDataChannelClosed(SctpDataChannel* channel);
  void OnKcpDataChannelMessage(const uint8_t* data, int32_t size);
  void OnRtmOutput(const uint8_t* data, int32_t size, int32_t mode);
  ICEChannelObserver* observer() const { return observer_.load(); }
  bool started() const { return started_.load(); }

  cricket::PortAllocator* port_allocator_;
  rtc::Thread* network_thread_;
  std::shared_ptr<TaskQueue> signaling_queue_;
  KcpSession* kcp_session_;
  std::atomic<ICEChannelObserver*> observer_{nullptr};
  std::mutex rtm_callbacks_mutex_;
  RtmPacketSender rtm_sender_;
  RtmMessageReceiver rtm_receiver_;
  AccessNodeInfo node_;
  int32_t data_channel_type_;
  int32_t srtp_profile_;
  std::unique_ptr<ICEChannelTransportFactory> transport_factory_;
  std::string connection_id_;
  std::atomic<bool> started_{false};
  SignalingIceConfig ice_settings_;
  SignalingSctpConfig sctp_settings_;
  int32_t kcp_rcv_timeout_ = 100;
  int32_t kcp_max_trans_ = 10;
  int32_t rtm_rcv_timeout_ = 100;
  std::shared_ptr<cricket::DtlsTransportInternal> dtls_transport_;
  std::unique_ptr<SctpTransportInternal> sctp_transport_;
  std::unique_ptr<KcpDataChannel> kcp_data_channel_;
  // Relays of the SCTP transport's signals on the signaling queue.
  sigslot::signal1<bool> SignalSctpReadyToSendData;
  sigslot::signal2<const SctpReceiveParams&, const rtc::CopyOnWriteBuffer&> SignalSctpDataReceived;
  sigslot::signal1<int> SignalSctpClosingProcedureStartedRemotely;
  sigslot::signal1<int> SignalSctpClosingProcedureComplete;
  bool sctp_ready_ = false;
  std::list<std::shared_ptr<SctpDataChannel>> data_channels_;
  std::list<std::shared_ptr<SctpDataChannel>> data_channels_to_free_;
  std::shared_ptr<SctpDataChannel> signaling_data_channel_;
  std::atomic<IceConnectionState> ice_connection_state_{kIceConnectionNew};
  int32_t transport_state_ = 0;
  cricket::IceTransportInternal* ice_transport_ = nullptr;
  int32_t ice_role_ = kChannelIceRoleUnset;
  int32_t candidate_counter_ = 0;
  std::unique_ptr<RtmTransport> rtm_transport_1_;
  std::unique_ptr<RtmTransport> rtm_transport_2_;
  std::shared_ptr<EngineContext> engine_context_;
  using ResolveFunction = int (*)(const char*, const char*, const struct addrinfo*,
                                  struct addrinfo**);
  using ReleaseFunction = void (*)(struct addrinfo*);
  bool resolver_checked_ = false;
  ResolveFunction resolver_ = nullptr;
  ReleaseFunction resolver_release_ = nullptr;
};

}  // namespace vedodado
