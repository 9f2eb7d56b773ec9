// P2PSession: the direct path between the local user and one other user of
// the same room, beside the path through the media server. The connection
// manager owns it (at most one), passes it the server's peer-to-peer
// pushes, asks it for the direct DTLS transport and receives its callbacks.
//
// Threads: the owner calls in on its task queue (the session queue); every
// callback of the ICE channel, the ICE transport and the network manager is
// copied into a closure posted to that queue under the session's owner
// guard, timers are guarded delayed tasks there, and whatever touches the
// port allocator or the transports runs synchronously on the network
// thread. The session takes no lock of its own.
//
// Each attempt gets fresh random ICE credentials; they travel to the peer
// inside the candidate texts of the first ICE-parameter message, together
// with this end's DTLS certificate fingerprint, which the peer pins. Both
// ends run DTLS; an attempt without the peer's fingerprint never connects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/p2p/nat_probe/nat_probe.h"
#include "rtc/signaling/p2p/p2p_messages.h"
#include "rtc/signaling/p2p/p2p_quality.h"
#include "rtc/signaling/signaling_message_codec.h"
#include "src/vexa/base/alive_guard.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class PacketSocketFactory;
class NetworkManager;
class Thread;
}  // namespace rtc
namespace cricket {
class BasicPortAllocator;
class Candidate;
class IceTransportInternal;
}  // namespace cricket

namespace vedodado {

class P2PSession : public P2PSessionInterface,
                   public nat_probe::NatProberObserver,
                   public ICEChannelObserver,
                   public OwnerGuard,
                   public sigslot::has_slots<> {
 public:
  P2PSession(const P2PSessionDeps& deps, const P2PSessionConfig& config);
  ~P2PSession() override;
  P2PSession(const P2PSession&) = delete;
  P2PSession& operator=(const P2PSession&) = delete;

  // P2PSessionInterface (session queue).
  void Stop(int32_t reason) override;
  bool SwitchTransport(int32_t path) override;
  std::shared_ptr<cricket::DtlsTransportInternal> TrySelectP2PTransport() override;
  bool IsSelected() override { return state_ == kP2PStateSelected; }
  bool IsClosed() override { return state_ == kP2PStateClosing || state_ == kP2PStateClosed; }
  bool IsSmoothSwitchEnabled() override;
  std::shared_ptr<ICEChannelInterface> GetIceChannel() override { return channel_; }
  void SetObserver(P2PSessionObserver* observer) override { observer_ = observer; }
  void SetSfuChannel(std::shared_ptr<ICEChannelInterface> channel) override;
  void OnSignalingPush(const SignalingFrame& frame, const Json::Value& json) override;
  void SendP2PMessage(const std::string& payload, const std::string& type, int32_t value,
                      const SignalingFrame& header) override;
  void OnConnectionCompositionChanged() override;

  // The start record: p2p session id, connection id, room id, local user
  // id, peer user id, RTC session id.
  struct StartRecord {
    std::string p2p_session_id;
    std::string connection_id;
    std::string room_id;
    std::string local_user_id;
    std::string peer_user_id;
    std::string rtc_session_id;
  };
  void Start(const StartRecord& record);

  // ICEChannelObserver (network thread; each posts to the session queue).
  void OnDataChannelMessage(const std::string& connection_id,
                            const rtc::CopyOnWriteBuffer& payload) override;
  void OnIceConnectionChange(const std::string& connection_id, IceConnectionState state) override;
  void OnCandidateGathered(const std::string& connection_id,
                           const cricket::Candidate& candidate) override;

  // NatProberObserver (session queue).
  void OnMappingProbeSuccess(const nat_probe::NatProbeResult& result) override;
  void OnFilterProbeSuccess(const nat_probe::NatProbeResult& result) override;
  void OnProbeError(const std::string& reason) override;

  // The probe configuration made from the STUN servers and settings; empty
  // (all fields zero) when fewer than two distinct IPs or ports are known.
  static nat_probe::NatProbeConfig BuildNatProbeConfig(
      const std::set<std::pair<std::string, int32_t>>& stun_servers, uint16_t start_port,
      uint16_t end_port, uint32_t timeout_ms);
  // "{[..],[..],[..],[..]}" of the four quality windows.
  std::string NetworkProbeInfo() const { return windows_.ToString(); }

  // Views for diagnostics and tests (session queue).
  int32_t state() const { return state_; }
  int32_t role() const { return role_; }
  int32_t stop_reason() const { return stop_reason_; }
  uint32_t restart_count() const { return restart_count_; }
  uint32_t restart_delay_ms() const { return restart_delay_ms_; }
  const StartRecord& start_record() const { return record_; }
  const P2PLinkStats& local_p2p_stats() const { return local_p2p_; }
  const P2PLinkStats& local_sfu_stats() const { return local_sfu_; }
  bool nat_results_known() const { return mapping_known_ && filter_known_; }
  const nat_probe::NatProbeResult& mapping_result() const { return mapping_result_; }
  const nat_probe::NatProbeResult& filter_result() const { return filter_result_; }
  size_t cached_candidate_messages() const;

#if defined(CORVANE_TEST_HOOKS)
  // Test builds only: sessions made afterwards let their port allocator use
  // loopback networks, and their sockets drop this share of the packets
  // they send (0 to 1, changeable at any time).
  static void AllowLoopbackForTesting(bool allow);
  static void SetPacketLossForTesting(double loss);
#endif

 private:
  void Post(std::function<void()> task);
  void PostDelayed(int64_t delay_ms, std::function<void()> task, int64_t task_id);
  void RunOnNetwork(const std::function<void()>& body);
  std::string LogPrefix() const;
  std::string RestartSuffix() const;

  // Channel and candidates.
  void InitPortAllocator();
  void ConnectChannel();
  void CreateIceChannel();
  void ApplyCachedRemoteCandidates();
  void ApplyRemoteCandidates(const std::vector<std::string>& texts,
                             const std::string& fingerprint);
  void HandleCandidate(const std::string& conn_id, cricket::Candidate candidate);
  void HandleIceConnectionChange(const std::string& conn_id, int32_t state);
  void OnIceConnected();
  void GatherRemoteCandidateType();
  void OnNetworkRouteChanged(cricket::IceTransportInternal* transport,
                             const cricket::Candidate& candidate);
  void OnNetworksChangedSignal();
  void OnNetworksChanged();
  // Names and addresses of the networks the manager reports now.
  std::string NetworksSignature();
  bool CheckP2PNetworkFailed();
  cricket::IceTransportInternal* IceTransportOf(ICEChannelInterface* channel);

  // State, restart, stop.
  void SetState(int32_t state);
  void UpdateSelectableChannel();
  void ScheduleNegotiationTimeout(uint32_t extra_ms);
  void OnNegotiationTimeout(const std::string& connection_id);
  void OnRestartP2P(int32_t reason);
  void NewConnectionId(int32_t reason);
  void ResetToSfu();
  void CloseChannel();
  void ReportStopStatus(int32_t reason);

  // Messages.
  void SendDirectMessage(int32_t kind);
  void SendControlMessage(int32_t kind, const std::vector<std::string>& candidates);
  void SendReportMessage(const std::string& status, const std::string& detail, int32_t code);
  void HandleDataChannelMessage(const std::string& conn_id, const std::string& bytes);
  void OnP2PDirectMessage(const SignalingFrame& frame);
  void OnInternalCustomMessage(const Json::Value& json);
  void OnConnectionControlMessage(const Json::Value& json);
  void OnDirectMessageRecvNotifyChange();

  // Scoring and switching.
  int32_t NegotiatedVersion() const;
  bool QualitySwitchToP2PUsable() const;
  bool ReadLinkStats(ICEChannelInterface* channel, P2PLinkStats& stats);
  void GetStatsAndCalculateQuality();
  // Extra connectivity checks every `interval_ms` on both channels' ICE
  // transports, or off (network thread, synchronously).
  void SetTransportProbing(bool on, uint32_t interval_ms);
  void StartSfuToP2PProbe();
  void OnSfuToP2PProbeTick(uint32_t interval_ms);
  void MaybeSwitchToP2P();
  void SwitchToP2P();
  bool NotifyJsepSwitchTransport(ICEChannelInterface* from, ICEChannelInterface* to,
                                 int32_t kind);
  void OnTransportSwitched(bool to_p2p);
  void StartP2PToSfuProbe();
  void OnP2PToSfuProbeTick(uint32_t interval_ms);
  void MaybeSwitchToSfu();

  // NAT probing and reports.
  void MaybeStartNatProbe();
  bool InitNatProber();
  void CheckNatProbeComplete();
  void ReportNatProbeResults();
  void LogSignaling(int32_t event, int32_t type, const std::string& message, int64_t result,
                    int32_t direction);
  void LogConnectionStatus(int32_t state);
  void LogConnectClosed(bool selected_once);
  P2PReportCommon ReportCommon() const;

  // Resources of the owner.
  std::shared_ptr<EngineContext> engine_context_;
  rtc::Thread* network_thread_;
  std::shared_ptr<TaskQueue> queue_;
  rtc::NetworkManager* network_manager_;
  ICEChannelFactory* channel_factory_;
  KcpSession* kcp_session_;
  P2PSessionConfig config_;

  // Owned.
  std::unique_ptr<rtc::PacketSocketFactory> socket_factory_;
  std::unique_ptr<cricket::BasicPortAllocator> port_allocator_;
  std::unique_ptr<nat_probe::NatProber> prober_;
  SignalingMessageCodec codec_;

  P2PSessionObserver* observer_ = nullptr;
  std::shared_ptr<ICEChannelInterface> channel_;
  std::shared_ptr<ICEChannelInterface> sfu_channel_;
  std::string channel_id_;

  StartRecord record_;
  int32_t role_ = kChannelIceRoleUnset;
  int32_t state_ = kP2PStateClosed;
  int32_t stop_reason_ = kP2PStopUnknown;
  int32_t restart_reason_ = kP2PRestartUnknown;
  uint32_t restart_count_ = 0;
  uint32_t restart_delay_ms_ = 300;
  int64_t start_time_ms_ = 0;
  uint32_t local_version_ = 3;
  uint32_t peer_version_ = 3;
  bool peer_smooth_switch_ = false;
  bool peer_switch_p2p_ = false;
  bool peer_switch_sfu_ = false;
  bool smooth_on_network_change_ = false;
  bool first_remote_candidates_ = true;
  bool first_local_candidate_ = true;
  bool stopped_by_user_ = true;
  bool ping_received_ = false;
  bool selectable_ = false;
  // The channel a media section may take, copied on the queue whenever the
  // state, the channel or `selectable_` changes, so that
  // `TrySelectP2PTransport` answers on any thread without waiting for it.
  std::mutex selectable_mutex_;
  std::shared_ptr<ICEChannelInterface> selectable_channel_;
  bool ipv6_candidate_ = false;
  bool ipv6_pair_ = false;
  bool ipv4_pair_ = false;
  bool selected_once_ = false;
  bool deferred_channel_ = false;
  bool nat_probe_needed_ = true;
  bool notify_while_selected_ = false;
  bool mapping_known_ = true;
  bool filter_known_ = true;
  nat_probe::NatProbeResult mapping_result_;
  nat_probe::NatProbeResult filter_result_;
  std::string remote_candidate_type_;
  std::string networks_signature_;
  // This attempt's local credentials (never logged).
  std::string local_ufrag_;
  std::string local_pwd_;

  // Scoring.
  P2PLinkStats local_p2p_{0, 0.0, 1};
  P2PLinkStats local_sfu_{1000, 1.0, 11};
  P2PLinkStats peer_p2p_{0, 0.0, 1};
  P2PLinkStats peer_sfu_{1000, 1.0, 11};
  P2PQualityWindows windows_;
  int64_t probe_start_ms_ = 0;
  bool weak_mode_ = false;
  int64_t weak_start_ms_ = 0;
  int64_t selected_since_ms_ = 0;
  int64_t selected_total_ms_ = 0;

  int64_t restart_task_id_;
  int64_t negotiation_task_id_;
  int64_t sfu_to_p2p_task_id_;
  int64_t p2p_to_sfu_task_id_;

  std::map<std::string, std::vector<P2PControlMessage>> candidate_cache_;
};

// The factory the connection manager uses by default.
class DefaultP2PSessionFactory : public P2PSessionFactory {
 public:
  std::unique_ptr<P2PSessionInterface> Create(const P2PSessionDeps& deps,
                                              const P2PSessionConfig& config) override;
};

}  // namespace vedodado
