#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"

#include <chrono>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <utility>

#include "rtc/util/base64.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/webrtc/pc/audio_level_stats.h"
#include "src/vexa/engine/webrtc/pc/stream_stats_producers.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {

std::unique_ptr<RTCCodecStats> CodecStatsFromCodecParameters(int64_t timestamp_us,
                                                             const std::string& id_part,
                                                             bool inbound,
                                                             const RtpCodecParameters& codec) {
  auto stats = std::make_unique<RTCCodecStats>(
      "RTCCodec_" + id_part + (inbound ? "_Inbound_" : "_Outbound_") +
          std::to_string(static_cast<uint32_t>(codec.payload_type)),
      timestamp_us);
  stats->payloadType = static_cast<uint32_t>(codec.payload_type);
  stats->mimeType = cricket::MediaTypeToString(codec.kind) + "/" + codec.name;
  if (codec.clock_rate) stats->clockRate = static_cast<uint32_t>(*codec.clock_rate);
  return stats;
}

std::optional<std::string> CandidateTypeName(const std::string& type) {
  if (type == "local") return std::string("host");
  if (type == "stun") return std::string("srflx");
  if (type == "prflx") return std::string("prflx");
  if (type == "relay") return std::string("relay");
  return std::nullopt;
}

std::optional<std::string> DataChannelStateName(int state) {
  static const char* const kNames[] = {"connecting", "open", "closing", "closed"};
  if (state < 0 || state > 3) return std::nullopt;
  return std::string(kNames[state]);
}

std::string TrackStatsId(const std::string& direction, uint32_t number) {
  return "RTCMediaStreamTrack_" + direction + "_" + std::to_string(number);
}

uint32_t PackDecimalQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return ((((a / 10) % 999) * 100 + (b / 10) % 99) * 100 + (c / 10) % 99) * 100 + d % 99;
}

std::unique_ptr<CertificateChainEntry> CertificateChainStats(const rtc::SSLCertChain* chain) {
  if (chain == nullptr) return nullptr;
  std::unique_ptr<CertificateChainEntry> head;
  CertificateChainEntry* last = nullptr;
  for (size_t i = 0; i < chain->GetSize(); ++i) {
    const rtc::SSLCertificate& certificate = chain->Get(i);
    std::string algorithm;
    if (!certificate.GetSignatureDigestAlgorithm(&algorithm)) algorithm = "sha-256";
    std::unique_ptr<rtc::SSLFingerprint> fingerprint =
        rtc::SSLFingerprint::Create(algorithm, certificate);
    if (fingerprint == nullptr) break;
    auto entry = std::make_unique<CertificateChainEntry>();
    entry->fingerprint = fingerprint->GetRfc4572Fingerprint();
    entry->fingerprint_algorithm = algorithm;
    const std::vector<uint8_t> der = certificate.ToDER();
    entry->base64_certificate = vedodado::Base64Encode(
        std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
    CertificateChainEntry* raw = entry.get();
    if (last == nullptr) {
      head = std::move(entry);
    } else {
      last->issuer = std::move(entry);
    }
    last = raw;
  }
  return head;
}

namespace {

// The certificate statistics of every named transport, in name order.
std::map<std::string, CertificateStatsPair> CollectorCertificatesByTransport(
    RTCStatsCollectorHost* host, const std::map<std::string, cricket::TransportStats>& transports) {
  std::map<std::string, CertificateStatsPair> out;
  for (const auto& [name, unused] : transports) {
    (void)unused;
    CertificateStatsPair& pair = out[name];
    rtc::scoped_refptr<rtc::RTCCertificate> local;
    if (host->GetLocalCertificate(name, &local) && local != nullptr) {
      rtc::SSLCertChain chain(local->GetSSLCertificate().Clone());
      pair.local = CertificateChainStats(&chain);
    }
    std::unique_ptr<rtc::SSLCertChain> remote = host->GetRemoteSSLCertChain(name);
    pair.remote = CertificateChainStats(remote.get());
  }
  return out;
}

std::string CollectorTransportId(const std::string& name, int component) {
  return "RTCTransport_" + name + "_" + std::to_string(static_cast<uint32_t>(component));
}

std::string CollectorPairId(const cricket::ConnectionInfo& connection) {
  return "RTCIceCandidatePair_" + connection.local_candidate.id() + "_" +
         connection.remote_candidate.id();
}

const char* CollectorNetworkTypeName(rtc::AdapterType type) {
  switch (type) {
    case rtc::ADAPTER_TYPE_ETHERNET: return "ethernet";
    case rtc::ADAPTER_TYPE_WIFI: return "wifi";
    case rtc::ADAPTER_TYPE_CELLULAR: return "cellular";
    case rtc::ADAPTER_TYPE_VPN: return "vpn";
    default: return "unknown";
  }
}

// The candidate's record id; the record is made by the first pair naming it.
std::string CollectorCandidateStats(const cricket::Candidate& candidate, bool local,
                                    const std::string& transport_id, int64_t timestamp_us,
                                    RTCStatsReport* report) {
  const std::string id = "RTCIceCandidate_" + candidate.id();
  if (report->Get(id) != nullptr) return id;
  std::unique_ptr<RTCIceCandidateStats> stats;
  if (local) {
    stats = std::make_unique<RTCLocalIceCandidateStats>(id, timestamp_us);
  } else {
    stats = std::make_unique<RTCRemoteIceCandidateStats>(id, timestamp_us);
  }
  stats->transportId = transport_id;
  if (local) {
    stats->networkType = std::string(CollectorNetworkTypeName(candidate.network_type()));
    if (candidate.type() == "relay") stats->relayProtocol = candidate.relay_protocol();
  }
  const rtc::SocketAddress& address = candidate.address();
  const int family = address.family();
  stats->ip = (family == AF_INET || family == AF_INET6) ? address.ipaddr().ToString()
                                                        : std::string();
  stats->port = static_cast<int32_t>(address.port());
  stats->protocol = candidate.protocol();
  if (std::optional<std::string> name = CandidateTypeName(candidate.type())) {
    stats->candidateType = *name;
  }
  stats->priority = static_cast<int32_t>(candidate.priority());
  report->AddStats(std::move(stats));
  return id;
}

}  // namespace

rtc::scoped_refptr<RTCStatsCollector> RTCStatsCollector::Create(
    RTCStatsCollectorHost* peer_connection, int64_t cache_lifetime_us) {
  return rtc::scoped_refptr<RTCStatsCollector>(
      new rtc::RefCountedObject<RTCStatsCollector>(peer_connection, cache_lifetime_us));
}

RTCStatsCollector::RTCStatsCollector(RTCStatsCollectorHost* peer_connection,
                                     int64_t cache_lifetime_us)
    : peer_connection_(peer_connection),
      signaling_thread_(peer_connection->signaling_thread()),
      worker_thread_(peer_connection->worker_thread()),
      network_thread_(peer_connection->network_thread()),
      cache_lifetime_us_(cache_lifetime_us) {
  peer_connection_->SignalDataChannelOpened.connect(this,
                                                    &RTCStatsCollector::CountDataChannelOpened);
  peer_connection_->SignalDataChannelClosed.connect(this,
                                                    &RTCStatsCollector::CountDataChannelClosed);
}

RTCStatsCollector::~RTCStatsCollector() = default;

int64_t RTCStatsCollector::MonotonicMicros() const { return rtc::TimeMicros(); }

int64_t RTCStatsCollector::WallClockMicros() const { return rtc::TimeUTCMillis() * 1000; }

bool RTCStatsCollector::AnsweredWithoutReportManager(
    const rtc::scoped_refptr<RTCStatsCollectorCallback>& callback, const Snapshot& snapshot) {
  if (snapshot.report_manager != nullptr) return false;
  if (callback) {
    callback->OnStatsReady(RTCStatsReport::Create(WallClockMicros()));
  }
  return true;
}

void RTCStatsCollector::StoreSnapshot(Snapshot snapshot) {
  // The network pass reads the snapshot while a gathering runs.
  if (num_pending_partial_reports_ == 0) snapshot_ = std::move(snapshot);
}

bool RTCStatsCollector::AcceptRequest(RequestInfo* request, Snapshot snapshot) {
  if (AnsweredWithoutReportManager(request->callback, snapshot)) return false;
  StoreSnapshot(std::move(snapshot));
  return true;
}

void RTCStatsCollector::GetStatsReport(rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                                       Snapshot snapshot) {
  RequestInfo request;
  request.filter = kAll;
  request.callback = std::move(callback);
  if (AcceptRequest(&request, std::move(snapshot))) GetStatsReportInternal(std::move(request));
}

void RTCStatsCollector::GetStatsReportForSender(rtc::scoped_refptr<RtpSenderInternal> sender,
                                                rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                                                Snapshot snapshot) {
  RequestInfo request;
  request.filter = kBySender;
  request.callback = std::move(callback);
  request.sender = std::move(sender);
  if (AcceptRequest(&request, std::move(snapshot))) GetStatsReportInternal(std::move(request));
}

void RTCStatsCollector::GetStatsReportForReceiver(
    rtc::scoped_refptr<RtpReceiverInternal> receiver,
    rtc::scoped_refptr<RTCStatsCollectorCallback> callback, Snapshot snapshot) {
  RequestInfo request;
  request.filter = kByReceiver;
  request.callback = std::move(callback);
  request.receiver = std::move(receiver);
  if (AcceptRequest(&request, std::move(snapshot))) GetStatsReportInternal(std::move(request));
}

void RTCStatsCollector::GetQuillStatsReport(const std::string& kind,
                                            rtc::scoped_refptr<RTCStatsCollectorCallback> callback,
                                            Snapshot snapshot) {
  RequestInfo request;
  request.filter = kAll;
  request.callback = std::move(callback);
  if (!AcceptRequest(&request, std::move(snapshot))) return;
  if (kind == "audio-level") {
    GetQuillAudioLevelReportInternal(false, std::move(request));
  } else if (kind == "local-audio-level") {
    GetQuillAudioLevelReportInternal(true, std::move(request));
  }
}

void RTCStatsCollector::ClearCachedReport() { cached_report_ = nullptr; }

void RTCStatsCollector::WaitForPendingGathering() {
  if (num_pending_partial_reports_ == 0) return;
  signaling_thread_->ProcessMessages(0);
  while (num_pending_partial_reports_ != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    signaling_thread_->ProcessMessages(0);
  }
}

void RTCStatsCollector::GetStatsReportInternal(RequestInfo request) {
  requests_.push_back(std::move(request));
  const int64_t now = MonotonicMicros();
  if (cached_report_ != nullptr && now - cache_timestamp_us_ <= cache_lifetime_us_) {
    std::vector<RequestInfo> requests;
    requests.swap(requests_);
    rtc::scoped_refptr<RTCStatsCollector> self(this);
    rtc::scoped_refptr<const RTCStatsReport> report = cached_report_;
    // Cached answers never run inside the request call.
    invoker_.AsyncInvoke<void>(RTC_FROM_HERE, signaling_thread_,
                               [self, report, requests = std::move(requests)]() mutable {
                                 self->DeliverReport(report, std::move(requests));
                               });
    return;
  }
  if (num_pending_partial_reports_ != 0) return;
  const int64_t timestamp_us = WallClockMicros();
  num_pending_partial_reports_ = 2;
  partial_report_timestamp_us_ = now;
  transport_names_ = peer_connection_->GetTransportNamesInternal();
  rtc::scoped_refptr<RTCStatsCollector> self(this);
  invoker_.AsyncInvoke<void>(RTC_FROM_HERE, network_thread_, [self, timestamp_us]() {
    self->ProduceNetworkThreadStats(timestamp_us);
  });
  ProduceSignalingThreadStats(timestamp_us);
}

void RTCStatsCollector::GetQuillAudioLevelReportInternal(bool local_only, RequestInfo request) {
  std::vector<RequestInfo> requests;
  requests.push_back(std::move(request));
  rtc::scoped_refptr<RTCStatsReport> report = RTCStatsReport::Create(WallClockMicros());
  ProduceQuillAudioLevelStats(local_only, report->timestamp_us(), report.get());
  rtc::scoped_refptr<RTCStatsCollector> self(this);
  rtc::scoped_refptr<const RTCStatsReport> done = report;
  invoker_.AsyncInvoke<void>(RTC_FROM_HERE, signaling_thread_,
                             [self, done, requests = std::move(requests)]() mutable {
                               self->DeliverReport(done, std::move(requests));
                             });
}

void RTCStatsCollector::AddPartialResults(const rtc::scoped_refptr<RTCStatsReport>& partial_report) {
  if (signaling_thread_->IsCurrent()) {
    MergePartialResults(partial_report);
    return;
  }
  rtc::scoped_refptr<RTCStatsCollector> self(this);
  invoker_.AsyncInvoke<void>(RTC_FROM_HERE, signaling_thread_, [self, partial_report]() {
    self->MergePartialResults(partial_report);
  });
}

void RTCStatsCollector::MergePartialResults(
    const rtc::scoped_refptr<RTCStatsReport>& partial_report) {
  if (partial_report_ == nullptr) {
    partial_report_ = partial_report;
  } else {
    partial_report_->TakeMembersFrom(partial_report);
  }
  if (--num_pending_partial_reports_ != 0) return;
  cache_timestamp_us_ = partial_report_timestamp_us_;
  cached_report_ = partial_report_;
  partial_report_ = nullptr;
  // The JSON text is built only while the category is traced.
  TRACE_EVENT_INSTANT1("webrtc_stats", "webrtc_stats", "report", cached_report_->ToJson());
  std::vector<RequestInfo> requests;
  requests.swap(requests_);
  DeliverReport(cached_report_, std::move(requests));
}

void RTCStatsCollector::DeliverReport(rtc::scoped_refptr<const RTCStatsReport> report,
                                      std::vector<RequestInfo> requests) {
  for (RequestInfo& request : requests) {
    if (!request.callback) continue;
    if (request.filter == kAll) {
      request.callback->OnStatsReady(report);
    } else {
      request.callback->OnStatsReady(FilterReportBySelector(
          request.filter == kBySender, report, request.sender, request.receiver));
    }
  }
}

rtc::scoped_refptr<RTCStatsReport> RTCStatsCollector::FilterReportBySelector(
    bool sender_side, const rtc::scoped_refptr<const RTCStatsReport>& report,
    const rtc::scoped_refptr<RtpSenderInternal>& sender,
    const rtc::scoped_refptr<RtpReceiverInternal>& receiver) const {
  std::vector<std::string> ids;
  std::string track_id;
  const char* type = nullptr;
  // The track records are named by the engine's track id, so the selection
  // is too.
  if (sender_side && sender) {
    track_id = TrackStatsId("sender", sender->track_id());
    type = RTCOutboundRTPStreamStats::kType;
  } else if (!sender_side && receiver) {
    track_id = TrackStatsId("receiver", receiver->track_id());
    type = RTCInboundRTPStreamStats::kType;
  }
  if (type != nullptr) {
    for (const RTCStats& stats : *report) {
      if (std::string_view(stats.type()) != type) continue;
      const auto& rtp = static_cast<const RTCRTPStreamStats&>(stats);
      if (rtp.trackId.is_defined() && *rtp.trackId == track_id) ids.push_back(stats.id());
    }
  }
  if (ids.empty()) return RTCStatsReport::Create(report->timestamp_us());
  return TakeReferencedStats(report->Copy(), ids);
}

void RTCStatsCollector::ProduceQuillAudioLevelStats(bool local_only, int64_t timestamp_us,
                                                    RTCStatsReport* report) {
  if (snapshot_.report_manager == nullptr) return;
  webrtc::ProduceQuillAudioLevelStats(*snapshot_.report_manager, snapshot_.local_audio_tracks,
                                      snapshot_.remote_audio_tracks, local_only, timestamp_us,
                                      report);
}

void RTCStatsCollector::CountDataChannelOpened(DataChannelInterface* channel) {
  if (opened_data_channels_.insert(reinterpret_cast<uintptr_t>(channel)).second) {
    ++data_channels_opened_;
  }
}

void RTCStatsCollector::CountDataChannelClosed(DataChannelInterface* channel) {
  if (opened_data_channels_.erase(reinterpret_cast<uintptr_t>(channel)) == 0) return;
  ++data_channels_closed_;
}

// ---- the two production passes ----

void RTCStatsCollector::ProduceSignalingThreadStats(int64_t timestamp_us) {
  rtc::scoped_refptr<RTCStatsReport> report = RTCStatsReport::Create(timestamp_us);
  for (const rtc::scoped_refptr<DataChannelInterface>& channel :
       peer_connection_->ListDataChannels()) {
    auto stats = std::make_unique<RTCDataChannelStats>(
        "RTCDataChannel_" + std::to_string(channel->id()), timestamp_us);
    stats->label = channel->label();
    stats->protocol = channel->protocol();
    stats->datachannelid = channel->id();
    if (std::optional<std::string> state = DataChannelStateName(static_cast<int>(channel->state()))) {
      stats->state = *state;
    }
    stats->messagesSent = channel->messages_sent();
    stats->bytesSent = channel->bytes_sent();
    stats->messagesReceived = channel->messages_received();
    stats->bytesReceived = channel->bytes_received();
    report->AddStats(std::move(stats));
  }
  // Media streams: the track ids of every entry, grouped by stream id.
  std::map<std::string, std::vector<std::string>> streams;
  auto group = [&streams](const std::vector<StreamInfoEntry>& entries, const char* direction) {
    for (const StreamInfoEntry& entry : entries) {
      streams[entry.stream_id].push_back(TrackStatsId(direction, entry.track_id));
    }
  };
  group(snapshot_.local_audio_tracks, "sender");
  group(snapshot_.local_video_tracks, "sender");
  group(snapshot_.remote_audio_tracks, "receiver");
  group(snapshot_.remote_video_tracks, "receiver");
  for (auto& [stream_id, track_ids] : streams) {
    auto stats = std::make_unique<RTCMediaStreamStats>("RTCMediaStream_" + stream_id, timestamp_us);
    stats->streamIdentifier = stream_id;
    stats->trackIds = std::move(track_ids);
    report->AddStats(std::move(stats));
  }
  if (const vexa::VXReportManager* store = snapshot_.report_manager) {
    StreamStatsList tracks;
    ProduceLocalAudioTrackStats(*store, snapshot_.local_audio_tracks, timestamp_us, &tracks);
    ProduceLocalVideoTrackStats(*store, snapshot_.local_video_tracks, timestamp_us, &tracks);
    ProduceRemoteAudioTrackStats(*store, snapshot_.remote_audio_tracks, timestamp_us, &tracks);
    ProduceRemoteVideoTrackStats(*store, snapshot_.remote_video_tracks, timestamp_us, &tracks);
    for (std::unique_ptr<RTCStats>& stats : tracks) report->AddStats(std::move(stats));
  }
  auto connection = std::make_unique<RTCPeerConnectionStats>("RTCPeerConnection", timestamp_us);
  connection->dataChannelsOpened = data_channels_opened_;
  connection->dataChannelsClosed = data_channels_closed_;
  report->AddStats(std::move(connection));
  AddPartialResults(report);
}

void RTCStatsCollector::ProduceNetworkThreadStats(int64_t timestamp_us) {
  rtc::scoped_refptr<RTCStatsReport> report = RTCStatsReport::Create(timestamp_us);
  const std::map<std::string, cricket::TransportStats> transports =
      peer_connection_->GetTransportStatsByNames(transport_names_);
  const std::map<std::string, CertificateStatsPair> certificates =
      CollectorCertificatesByTransport(peer_connection_, transports);
  for (const auto& [name, pair] : certificates) {
    (void)name;
    ProduceCertificateChain(pair.local.get(), timestamp_us, report.get());
    ProduceCertificateChain(pair.remote.get(), timestamp_us, report.get());
  }
  ProduceCodecStats(timestamp_us, report.get());
  if (const vexa::VXReportManager* store = snapshot_.report_manager) {
    const vexa::MachineLoadSnapshot load = store->GetMachineLoad();
    auto machine = std::make_unique<RTCPerformanceStats>("RTCPerformance", timestamp_us);
#define VEDODADO_COLLECTOR_MACHINE_LOAD(kind, member, name) machine->member = load.member;
    RTC_PERFORMANCE_STATS_MEMBERS(VEDODADO_COLLECTOR_MACHINE_LOAD)
#undef VEDODADO_COLLECTOR_MACHINE_LOAD
    report->AddStats(std::move(machine));
    const vexa::PerfControllerStateSnapshot state = store->GetPerfControllerState();
    auto controller = std::make_unique<RTCPerfControllerStats>("RTCPerfController", timestamp_us);
    controller->unit_limit_state = state.unit_limit_state;
    controller->unit_global_state = state.unit_global_state;
    controller->unit_local_state = state.unit_local_state;
    report->AddStats(std::move(controller));
  }
  ProduceCandidatePairStats(transports, timestamp_us, report.get());
  if (const vexa::VXReportManager* store = snapshot_.report_manager) {
    StreamStatsList streams;
    ProduceOutboundAudioStreamStats(*store, snapshot_.local_audio_tracks, timestamp_us, &streams);
    ProduceOutboundVideoStreamStats(*store, snapshot_.local_video_tracks, timestamp_us, &streams);
    ProduceInboundAudioStreamStats(*store, snapshot_.remote_audio_tracks, timestamp_us, &streams);
    ProduceInboundVideoStreamStats(*store, snapshot_.remote_video_tracks, timestamp_us, &streams);
    for (std::unique_ptr<RTCStats>& stats : streams) report->AddStats(std::move(stats));
  }
  ProduceTransportStats(transports, certificates, timestamp_us, report.get());
  AddPartialResults(report);
}

void RTCStatsCollector::ProduceCertificateChain(const CertificateChainEntry* leaf,
                                                int64_t timestamp_us,
                                                RTCStatsReport* report) const {
  RTCCertificateStats* previous = nullptr;
  std::unique_ptr<RTCCertificateStats> pending;
  for (const CertificateChainEntry* entry = leaf; entry != nullptr; entry = entry->issuer.get()) {
    const std::string id = "RTCCertificate_" + entry->fingerprint;
    if (report->Get(id) != nullptr) break;
    auto stats = std::make_unique<RTCCertificateStats>(id, timestamp_us);
    stats->fingerprint = entry->fingerprint;
    stats->fingerprintAlgorithm = entry->fingerprint_algorithm;
    stats->base64Certificate = entry->base64_certificate;
    if (previous != nullptr) previous->issuerCertificateId = id;
    // A record is added once its issuer link is known.
    if (pending) report->AddStats(std::move(pending));
    previous = stats.get();
    pending = std::move(stats);
  }
  if (pending) report->AddStats(std::move(pending));
}

void RTCStatsCollector::ProduceCodecStats(int64_t timestamp_us, RTCStatsReport* report) const {
  const vexa::VXReportManager* store = snapshot_.report_manager;
  if (store == nullptr) return;
  auto add = [&](const std::vector<RtpCodecParameters>& codecs, const std::string& id_part,
                 bool inbound) {
    for (const RtpCodecParameters& codec : codecs) {
      report->AddStats(CodecStatsFromCodecParameters(timestamp_us, id_part, inbound, codec));
    }
  };
  for (const StreamInfoEntry& entry : snapshot_.local_audio_tracks) {
    vexa::AudioSendStreamSnapshot s;
    if (store->GetAudioSendSnapshot(entry.track_id, &s)) {
      add(s.codecs, "audio_sender" + std::to_string(entry.track_id), false);
    }
  }
  // A video send snapshot keeps no codec list (its layers name their
  // codecs), so local video streams make no codec record.
  for (const StreamInfoEntry& entry : snapshot_.remote_audio_tracks) {
    vexa::AudioReceiveStreamSnapshot s;
    if (store->GetAudioRecvSnapshot(entry.track_id, &s)) {
      add(s.codecs, "audio_receiver" + std::to_string(entry.track_id), true);
    }
  }
  for (const StreamInfoEntry& entry : snapshot_.remote_video_tracks) {
    vexa::VideoReceiveStreamSnapshot s;
    if (store->GetVideoRecvSnapshot(entry.track_id, &s)) {
      add(s.codecs, "video_receiver" + std::to_string(entry.track_id), true);
    }
  }
}

void RTCStatsCollector::ProduceCandidatePairStats(
    const std::map<std::string, cricket::TransportStats>& transports, int64_t timestamp_us,
    RTCStatsReport* report) const {
  static const char* const kStates[] = {"waiting", "in-progress", "succeeded", "failed"};
  for (const auto& [name, transport] : transports) {
    for (const cricket::TransportChannelStats& channel : transport.channel_stats) {
      const std::string transport_id = CollectorTransportId(name, channel.component);
      for (const cricket::ConnectionInfo& info : channel.connection_infos) {
        auto pair = std::make_unique<RTCIceCandidatePairStats>(CollectorPairId(info), timestamp_us);
        pair->transportId = transport_id;
        pair->localCandidateId =
            CollectorCandidateStats(info.local_candidate, true, transport_id, timestamp_us, report);
        pair->remoteCandidateId = CollectorCandidateStats(info.remote_candidate, false,
                                                          transport_id, timestamp_us, report);
        const int state = static_cast<int>(info.state);
        if (state >= 0 && state <= 3) pair->state = std::string(kStates[state]);
        pair->priority = info.priority;
        pair->nominated = info.nominated;
        pair->writable = info.writable;
        pair->bytesSent = info.sent_total_bytes;
        pair->bytesReceived = info.recv_total_bytes;
        pair->totalRoundTripTime = static_cast<double>(info.total_round_trip_time_ms) / 1000.0;
        if (info.current_round_trip_time_ms) {
          pair->currentRoundTripTime = static_cast<double>(*info.current_round_trip_time_ms) / 1000.0;
        }
        pair->requestsReceived = info.recv_ping_requests;
        pair->requestsSent = info.sent_ping_requests_before_first_response;
        pair->responsesReceived = info.recv_ping_responses;
        pair->responsesSent = info.sent_ping_responses;
        pair->consentRequestsSent =
            info.sent_ping_requests_total - info.sent_ping_requests_before_first_response;
        pair->bestConnection = info.best_connection;
        pair->standby_connection = info.standby_connection;
        if (snapshot_.report_manager != nullptr) {
          pair->is_p2p = snapshot_.report_manager->GetTransportSnapshot().is_p2p;
        }
        report->AddStats(std::move(pair));
      }
    }
  }
}

void RTCStatsCollector::ProduceTransportStats(
    const std::map<std::string, cricket::TransportStats>& transports,
    const std::map<std::string, CertificateStatsPair>& certificates, int64_t timestamp_us,
    RTCStatsReport* report) const {
  static const char* const kDtlsStates[] = {"new", "connecting", "connected", "closed", "failed"};
  for (const auto& [name, transport] : transports) {
    std::string rtcp_id;
    for (const cricket::TransportChannelStats& channel : transport.channel_stats) {
      if (channel.component == 2) {
        rtcp_id = CollectorTransportId(name, channel.component);
        break;
      }
    }
    std::string local_cert_id;
    std::string remote_cert_id;
    auto certs = certificates.find(name);
    if (certs != certificates.end()) {
      if (certs->second.local) local_cert_id = "RTCCertificate_" + certs->second.local->fingerprint;
      if (certs->second.remote) {
        remote_cert_id = "RTCCertificate_" + certs->second.remote->fingerprint;
      }
    }
    for (const cricket::TransportChannelStats& channel : transport.channel_stats) {
      auto stats = std::make_unique<RTCTransportStats>(CollectorTransportId(name, channel.component),
                                                       timestamp_us);
      uint64_t bytes_sent = 0;
      uint64_t bytes_received = 0;
      uint32_t tx_cellular = 0;
      uint32_t rx_cellular = 0;
      if (channel.dtls_state >= 0 && channel.dtls_state <= 4) {
        stats->dtlsState = std::string(kDtlsStates[channel.dtls_state]);
      }
      stats->dtlsClientHellos = static_cast<uint32_t>(channel.dtls_client_hellos);
      stats->dtlsServerHellos = static_cast<uint32_t>(channel.dtls_server_hellos);
      stats->dtlsClientKeyExchanges = static_cast<uint32_t>(channel.dtls_client_key_exchanges);
      stats->dtlsServerKeyExchanges = static_cast<uint32_t>(channel.dtls_server_key_exchanges);
      stats->session_tickets = static_cast<uint32_t>(channel.session_tickets);
      for (const cricket::ConnectionInfo& info : channel.connection_infos) {
        bytes_sent += info.sent_total_bytes;
        bytes_received += info.recv_total_bytes;
        if (info.best_connection) {
          stats->selectedCandidatePairId = CollectorPairId(info);
          stats->transport_type = info.local_candidate.protocol();
        }
        if (info.local_candidate.network_type() == rtc::ADAPTER_TYPE_CELLULAR) {
          tx_cellular += static_cast<uint32_t>((info.sent_bytes_second * 8) / 1024);
          rx_cellular += static_cast<uint32_t>((info.recv_bytes_second * 8) / 1024);
        }
      }
      stats->bytesSent = bytes_sent;
      stats->bytesReceived = bytes_received;
      stats->tx_cellular_kbitrate = tx_cellular;
      stats->rx_cellular_kbitrate = rx_cellular;
      if (channel.component != 2 && !rtcp_id.empty()) stats->rtcpTransportStatsId = rtcp_id;
      if (!local_cert_id.empty()) stats->localCertificateId = local_cert_id;
      if (!remote_cert_id.empty()) stats->remoteCertificateId = remote_cert_id;
      report->AddStats(std::move(stats));
    }
  }
}

}  // namespace webrtc
