// The statistics collector of one peer connection: it gathers a report in two
// partial reports (one made on the signaling thread, one on the network
// thread), merges them, keeps the result fresh for a short lifetime and
// answers every waiting request with it, whole or cut to one sender or
// receiver. It also answers the engine's audio-level reports and counts the
// data channels that opened and closed.
//
// Threads: every entry point, the merge, the delivery and the callbacks run
// on the signaling thread; the network part is produced on the network
// thread. The collector keeps no lock: its state belongs to the signaling
// thread, except the snapshot and the transport names, which the network
// part reads while a gathering runs (they are replaced only between
// gatherings).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/webrtc/pc/stream_info_entry.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport.h"
#include "webrtc/api/data_channel_interface.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/api/stats/rtc_stats_collector_callback.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/ref_count.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_certificate.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class Thread;
}

namespace vexa {
class VXReportManager;
}

namespace webrtc {

class RtpSenderInternal;
class RtpReceiverInternal;

// What the collector needs of its peer connection.
class RTCStatsCollectorHost {
 public:
  virtual ~RTCStatsCollectorHost() = default;
  virtual rtc::Thread* signaling_thread() const = 0;
  virtual rtc::Thread* worker_thread() const = 0;
  virtual rtc::Thread* network_thread() const = 0;
  // Names of the transports in use (signaling thread).
  virtual std::set<std::string> GetTransportNamesInternal() = 0;
  // Statistics of the named transports (network thread).
  virtual std::map<std::string, cricket::TransportStats> GetTransportStatsByNames(
      const std::set<std::string>& names) = 0;
  virtual bool GetLocalCertificate(const std::string& transport_name,
                                   rtc::scoped_refptr<rtc::RTCCertificate>* certificate) = 0;
  virtual std::unique_ptr<rtc::SSLCertChain> GetRemoteSSLCertChain(
      const std::string& transport_name) = 0;
  // The data channels (signaling thread).
  virtual std::vector<rtc::scoped_refptr<DataChannelInterface>> ListDataChannels() = 0;

  // A data channel reached the open state; one closed.
  sigslot::signal1<DataChannelInterface*> SignalDataChannelOpened;
  sigslot::signal1<DataChannelInterface*> SignalDataChannelClosed;
};

// One certificate of a chain's statistics, leaf first.
struct CertificateChainEntry {
  std::string fingerprint;
  std::string fingerprint_algorithm;
  std::string base64_certificate;
  std::unique_ptr<CertificateChainEntry> issuer;
};

struct CertificateStatsPair {
  std::unique_ptr<CertificateChainEntry> local;
  std::unique_ptr<CertificateChainEntry> remote;
};

// "RTCCodec_" + id part + "_Inbound_" or "_Outbound_" + payload type.
std::unique_ptr<RTCCodecStats> CodecStatsFromCodecParameters(int64_t timestamp_us,
                                                             const std::string& id_part,
                                                             bool inbound,
                                                             const RtpCodecParameters& codec);
// "local" host, "stun" srflx, "prflx", "relay"; none for any other text.
std::optional<std::string> CandidateTypeName(const std::string& type);
// 0 "connecting" … 3 "closed"; none for any other state.
std::optional<std::string> DataChannelStateName(int state);
// "RTCMediaStreamTrack_" + direction + "_" + number.
std::string TrackStatsId(const std::string& direction, uint32_t number);
// ((((a/10) mod 999)*100 + (b/10) mod 99)*100 + (c/10) mod 99)*100 + d mod 99.
uint32_t PackDecimalQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The certificate statistics of a chain, leaf first; none without a chain.
std::unique_ptr<CertificateChainEntry> CertificateChainStats(const rtc::SSLCertChain* chain);

class RTCStatsCollector : public sigslot::has_slots<sigslot::single_threaded>,
                          public virtual rtc::RefCountInterface {
 public:
  enum RequestFilter { kAll = 0, kBySender = 1, kByReceiver = 2 };

  static rtc::scoped_refptr<RTCStatsCollector> Create(RTCStatsCollectorHost* peer_connection,
                                                      int64_t cache_lifetime_us);

  // The snapshot each request hands over.
  struct Snapshot {
    const vexa::VXReportManager* report_manager = nullptr;
    std::vector<StreamInfoEntry> local_audio_tracks;
    std::vector<StreamInfoEntry> local_video_tracks;
    std::vector<StreamInfoEntry> remote_audio_tracks;
    std::vector<StreamInfoEntry> remote_video_tracks;
  };

  void GetStatsReport(rtc::scoped_refptr<RTCStatsCollectorCallback> callback, Snapshot snapshot);
  void GetStatsReportForSender(rtc::scoped_refptr<RtpSenderInternal> sender,
                               rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                               Snapshot snapshot);
  void GetStatsReportForReceiver(rtc::scoped_refptr<RtpReceiverInternal> receiver,
                                 rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                                 Snapshot snapshot);
  // "audio-level" or "local-audio-level"; any other kind is not answered.
  void GetQuillStatsReport(const std::string& kind,
                           rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                           Snapshot snapshot);
  void ClearCachedReport();
  // Returns once no gathering is in progress, serving the signaling
  // thread's queued messages meanwhile.
  void WaitForPendingGathering();
  // Any thread: a producer's partial report.
  void AddPartialResults(const rtc::scoped_refptr<RTCStatsReport>& partial_report);

  uint32_t data_channels_opened() const { return data_channels_opened_; }
  uint32_t data_channels_closed() const { return data_channels_closed_; }

 protected:
  explicit RTCStatsCollector(RTCStatsCollectorHost* peer_connection, int64_t cache_lifetime_us);
  ~RTCStatsCollector() override;

  // The two passes of a gathering; each hands its report to
  // AddPartialResults exactly once.
  virtual void ProduceSignalingThreadStats(int64_t timestamp_us);
  virtual void ProduceNetworkThreadStats(int64_t timestamp_us);
  virtual void ProduceQuillAudioLevelStats(bool local_only, int64_t timestamp_us,
                                           RTCStatsReport* report);

  // Monotonic and wall clocks in µs; tests move them.
  virtual int64_t MonotonicMicros() const;
  virtual int64_t WallClockMicros() const;

  const Snapshot& snapshot() const { return snapshot_; }

 private:
  struct RequestInfo {
    RequestFilter filter = kAll;
    rtc::scoped_refptr<RTCStatsCollectorCallback> callback;
    rtc::scoped_refptr<RtpSenderInternal> sender;
    rtc::scoped_refptr<RtpReceiverInternal> receiver;
  };

  bool AnsweredWithoutReportManager(const rtc::scoped_refptr<RTCStatsCollectorCallback>& callback,
                                    const Snapshot& snapshot);
  void StoreSnapshot(Snapshot snapshot);
  // Answers at once without a statistics store (false); otherwise stores the
  // snapshot for the gathering.
  bool AcceptRequest(RequestInfo* request, Snapshot snapshot);
  void GetStatsReportInternal(RequestInfo request);
  void GetQuillAudioLevelReportInternal(bool local_only, RequestInfo request);
  void MergePartialResults(const rtc::scoped_refptr<RTCStatsReport>& partial_report);
  void DeliverReport(rtc::scoped_refptr<const RTCStatsReport> report,
                     std::vector<RequestInfo> requests);
  rtc::scoped_refptr<RTCStatsReport> FilterReportBySelector(
      bool sender_side, const rtc::scoped_refptr<const RTCStatsReport>& report,
      const rtc::scoped_refptr<RtpSenderInternal>& sender,
      const rtc::scoped_refptr<RtpReceiverInternal>& receiver) const;

  // The network pass's walks.
  void ProduceCertificateChain(const CertificateChainEntry* leaf, int64_t timestamp_us,
                               RTCStatsReport* report) const;
  void ProduceCodecStats(int64_t timestamp_us, RTCStatsReport* report) const;
  void ProduceCandidatePairStats(const std::map<std::string, cricket::TransportStats>& transports,
                                 int64_t timestamp_us, RTCStatsReport* report) const;
  void ProduceTransportStats(const std::map<std::string, cricket::TransportStats>& transports,
                             const std::map<std::string, CertificateStatsPair>& certificates,
                             int64_t timestamp_us, RTCStatsReport* report) const;

  void CountDataChannelOpened(DataChannelInterface* channel);
  void CountDataChannelClosed(DataChannelInterface* channel);

  RTCStatsCollectorHost* const peer_connection_;
  rtc::Thread* const signaling_thread_;
  rtc::Thread* const worker_thread_;
  rtc::Thread* const network_thread_;
  rtc::AsyncInvoker invoker_;
  Snapshot snapshot_;
  int32_t num_pending_partial_reports_ = 0;
  int64_t partial_report_timestamp_us_ = 0;
  rtc::scoped_refptr<RTCStatsReport> partial_report_;
  std::vector<RequestInfo> requests_;
  std::set<std::string> transport_names_;
  int64_t cache_timestamp_us_ = 0;
  const int64_t cache_lifetime_us_;
  rtc::scoped_refptr<const RTCStatsReport> cached_report_;
  uint32_t data_channels_opened_ = 0;
  uint32_t data_channels_closed_ = 0;
  std::set<uintptr_t> opened_data_channels_;
};

}  // namespace webrtc
