#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"

#include <algorithm>
#include <string>
#include <utility>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "webrtc/media/base/rtp_utils.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/time_utils.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

// a precedes b: b is newer in 16-bit serial-number arithmetic.
bool RtpTransportSeqPrecedes(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(b - a);
  return (diff != 0 && diff < 0x8000) || (diff == 0x8000 && b > a);
}

std::string RtpTransportExtensionText(const vexa::VXNetRtpPacketReceived& packet,
                                      int32_t type) {
  const vexa::VXConstExtensionView view = packet.FindExtension(type);
  if (view.empty()) return std::string();
  return std::string(reinterpret_cast<const char*>(view.data), view.size);
}

}  // namespace

RtpTransport::RtpTransport(bool rtcp_mux_enabled)
    : rtcp_mux_enabled_(rtcp_mux_enabled), header_extension_map_(DefaultHeaderExtensionMap()) {}

RtpTransport::~RtpTransport() = default;

vexa::VXRtpExtensionMap RtpTransport::DefaultHeaderExtensionMap() {
  const std::pair<const char*, int32_t> rows[] = {
      {RtpExtension::kAudioLevelUri, 1},
      {RtpExtension::kRidUri, 13},
      {RtpExtension::kStreamStartInfoUri, 20},
      {RtpExtension::kTimestampOffsetUri, 2},
      {RtpExtension::kAbsSendTimeUri, 3},
      {RtpExtension::kVideoRotationUri, 4},
      {RtpExtension::kFrameMarkingUri, 10},
      {RtpExtension::kTransportSequenceNumberUri, 5},
      {RtpExtension::kPlayoutDelayUri, 6},
      {RtpExtension::kVideoContentTypeUri, 7},
      {RtpExtension::kVideoTimingUri, 8},
      {RtpExtension::kColorSpaceUri, 12},
  };
  vexa::VXRtpExtensionMap map;
  for (const auto& [uri, id] : rows) {
    vexa::VXRtpMeta::ExtensionMapping m;
    m.type = vexa::RtpExtensionTypeFromUri(uri);
    m.id = id;
    map.push_back(m);
  }
  return map;
}

RTCError RtpTransport::SetParameters(const RtpTransportParameters& parameters) {
  if (parameters_.rtcp.mux && !parameters.rtcp.mux) {
    RTCError error(RTCErrorType::INVALID_STATE, "Disabling RTCP muxing is not allowed.");
    RTC_LOG(LS_ERROR) << error.message() << " (" << ToString(error.type()) << ")";
    return error;
  }
  if (!(parameters_.keepalive == parameters.keepalive)) {
    RTCError error(RTCErrorType::INVALID_MODIFICATION,
                   "RTP keep-alive parameters not supported by this channel.");
    RTC_LOG(LS_ERROR) << error.message() << " (" << ToString(error.type()) << ")";
    return error;
  }
  const std::string cname = parameters_.rtcp.cname;
  parameters_ = parameters;
  if (parameters_.rtcp.cname.empty()) parameters_.rtcp.cname = cname;
  return RTCError::OK();
}

RTCError RtpTransport::SetSrtpSendKey(const cricket::CryptoParams& /*params*/) {
  return RTCError::OK();
}

RTCError RtpTransport::SetSrtpReceiveKey(const cricket::CryptoParams& /*params*/) {
  return RTCError::OK();
}

void RtpTransport::SetRtcpMuxEnabled(bool /*enable*/) { MaybeSignalReadyToSend(); }

void RtpTransport::SetRtpPacketTransport(rtc::PacketTransportInternal* transport) {
  SetPacketTransport(false, transport);
}

void RtpTransport::SetRtcpPacketTransport(rtc::PacketTransportInternal* transport) {
  SetPacketTransport(true, transport);
}

void RtpTransport::SetPacketTransport(bool rtcp, rtc::PacketTransportInternal* transport) {
  rtc::PacketTransportInternal*& slot = rtcp ? rtcp_packet_transport_ : rtp_packet_transport_;
  if (transport == slot) return;
  if (slot) {
    slot->SignalReadyToSend.disconnect(this);
    slot->SignalReadPacket.disconnect(this);
    slot->SignalNetworkRouteChanged.disconnect(this);
    slot->SignalWritableState.disconnect(this);
    slot->SignalSentPacket.disconnect(this);
    SignalNetworkRouteChanged(std::nullopt);
  }
  if (transport) {
    transport->SignalReadyToSend.connect(this, &RtpTransport::OnReadyToSend);
    transport->SignalReadPacket.connect(this, &RtpTransport::OnReadPacket);
    transport->SignalNetworkRouteChanged.connect(this,
                                                 &RtpTransport::OnNetworkRouteChangedSlot);
    transport->SignalWritableState.connect(this, &RtpTransport::OnWritableState);
    transport->SignalSentPacket.connect(this, &RtpTransport::OnSentPacket);
    SignalNetworkRouteChanged(transport->network_route());
  }
  slot = transport;
  SetReadyToSend(rtcp, transport != nullptr && transport->writable());
}

bool RtpTransport::IsWritable(bool rtcp) const {
  rtc::PacketTransportInternal* transport =
      rtcp && !rtcp_mux_enabled_ ? rtcp_packet_transport_ : rtp_packet_transport_;
  return transport != nullptr && transport->writable();
}

bool RtpTransport::IsTransportWritable() const {
  if (rtp_packet_transport_ == nullptr || !rtp_packet_transport_->writable()) return false;
  if (!rtcp_mux_enabled_ && rtcp_packet_transport_ != nullptr) {
    return rtcp_packet_transport_->writable();
  }
  return true;
}

void RtpTransport::SetReadyToSend(bool rtcp, bool ready) {
  (rtcp ? rtcp_ready_to_send_ : rtp_ready_to_send_) = ready;
  MaybeSignalReadyToSend();
}

void RtpTransport::MaybeSignalReadyToSend() {
  const bool ready = rtp_ready_to_send_ && (rtcp_ready_to_send_ || rtcp_mux_enabled_);
  if (ready != ready_to_send_) {
    ready_to_send_ = ready;
    SignalReadyToSend(ready);
  }
}

void RtpTransport::OnReadyToSend(rtc::PacketTransportInternal* transport) {
  SetReadyToSend(transport != nullptr && transport == rtcp_packet_transport_, true);
}

void RtpTransport::OnSentPacket(rtc::PacketTransportInternal* /*transport*/,
                                const rtc::SentPacket& sent_packet) {
  SignalSentPacket(sent_packet);
}

void RtpTransport::OnNetworkRouteChangedSlot(std::optional<rtc::NetworkRoute> route) {
  OnNetworkRouteChanged(std::move(route));
}

void RtpTransport::OnNetworkRouteChanged(std::optional<rtc::NetworkRoute> route) {
  SignalNetworkRouteChanged(std::move(route));
}

void RtpTransport::OnWritableState(rtc::PacketTransportInternal* /*transport*/) {
  SignalWritableState(IsTransportWritable());
}

bool RtpTransport::SendRtpPacket(rtc::CopyOnWriteBuffer* packet,
                                 const rtc::PacketOptions& options, int flags) {
  if (packet_processor_) return SendWithProcessor(packet, options, flags, false);
  return SendPacket(false, packet, options, flags);
}

bool RtpTransport::SendRtcpPacket(rtc::CopyOnWriteBuffer* packet,
                                  const rtc::PacketOptions& options, int flags) {
  if (packet_processor_) return SendWithProcessor(packet, options, flags, true);
  return SendPacket(true, packet, options, flags);
}

bool RtpTransport::SendWithProcessor(rtc::CopyOnWriteBuffer* packet,
                                     const rtc::PacketOptions& options, int flags, bool rtcp) {
  auto wrapped =
      std::make_unique<vexa::VXNetRtpTransportPacket>(*packet, options, flags, rtcp, 0);
  SignalSentPacket(rtc::SentPacket(options.packet_id, rtc::TimeMillis()));
  std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> out =
      packet_processor_->process_outgoing(std::move(wrapped));
  bool ok = true;
  for (auto& p : out) {
    if (!p) continue;
    p->options().packet_id = -1;
    ok = SendPacket(p->is_rtcp(), p->buffer(), p->options(), p->flags()) && ok;
  }
  return ok;
}

bool RtpTransport::SendPacket(bool rtcp, rtc::CopyOnWriteBuffer* packet,
                              const rtc::PacketOptions& options, int flags) {
  rtc::PacketTransportInternal* transport =
      rtcp && !rtcp_mux_enabled_ ? rtcp_packet_transport_ : rtp_packet_transport_;
  if (transport == nullptr || packet == nullptr) return false;
  const int sent = transport->SendPacket(reinterpret_cast<const char*>(packet->cdata()),
                                         packet->size(), options, flags);
  if (sent >= 0 && static_cast<size_t>(sent) == packet->size()) {
    sent_since_not_connected_ = true;
    return true;
  }
  if (transport->GetError() == kSocketNotConnected && sent_since_not_connected_) {
    RTC_LOG(LS_WARNING) << "Got ENOTCONN from transport.";
    sent_since_not_connected_ = false;
    SetReadyToSend(rtcp, false);
  }
  return false;
}

void RtpTransport::UpdateRtpHeaderExtensionMap(const vexa::VXRtpExtensionMap& map) {
  header_extension_map_ = map;
}

void RtpTransport::set_rtp_transport_config(bool cache_until_ready, bool read_stream_start,
                                            bool notify_active_stream) {
  cache_until_ready_ = cache_until_ready;
  read_stream_start_ = read_stream_start;
  notify_active_stream_ = notify_active_stream;
}

void RtpTransport::set_transport_enabled(const bool& enabled) {
  transport_enabled_ = enabled;
  RTC_LOG(LS_WARNING) << "set_transport_enabled: " << static_cast<const void*>(this)
                      << ", to: " << enabled;
}

void RtpTransport::register_pipeline(uint32_t ssrc) {
  auto it = waiting_ssrcs_.find(ssrc);
  if (it == waiting_ssrcs_.end()) return;
  RTC_LOG(LS_WARNING) << "regist pipeline from init, waiting number is " << waiting_ssrcs_.size()
                      << " regist ssrc: " << ssrc;
  waiting_ssrcs_.erase(it);
}

bool RtpTransport::RegisterRtpDemuxerSink(const vexa::RtpDemuxerCriteria& criteria,
                                          vexa::RtpPacketSinkInterface* sink) {
  demuxer_.RemoveSink(sink);
  if (!demuxer_.AddSink(criteria, sink)) {
    RTC_LOG(LS_ERROR) << "Failed to register the sink for RTP demuxer.";
    return false;
  }
  return true;
}

bool RtpTransport::UnregisterRtpDemuxerSink(vexa::RtpPacketSinkInterface* sink) {
  const uint32_t ssrc = demuxer_.SsrcOfSink(sink);
  if (auto it = announced_ssrcs_.find(ssrc); it != announced_ssrcs_.end()) {
    it->second = rtc::TimeMillis();
  }
  if (!demuxer_.RemoveSink(sink)) {
    RTC_LOG(LS_ERROR) << "Failed to unregister the sink for RTP demuxer.";
    return false;
  }
  return true;
}

void RtpTransport::OnReadPacket(rtc::PacketTransportInternal* transport, const char* data,
                                size_t len, const int64_t& packet_time_us, int /*flags*/) {
  TRACE_EVENT0("webrtc", "RtpTransport::OnReadPacket");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  bool rtcp;
  if ((transport != nullptr && transport == rtcp_packet_transport_) ||
      cricket::IsRtcpPacket(bytes, len)) {
    rtcp = true;
  } else if (cricket::IsRtpPacket(bytes, len)) {
    rtcp = false;
  } else {
    return;
  }
  const size_t min_size = rtcp ? cricket::kMinRtcpPacketLen : cricket::kMinRtpPacketLen;
  if (len < min_size || len > kMaxPacketSize) {
    RTC_LOG(LS_ERROR) << "Dropping incoming " << (rtcp ? "RTCP" : "RTP")
                      << " packet: wrong size=" << len;
    return;
  }
  rtc::CopyOnWriteBuffer packet(bytes, len);
  const int64_t packet_time = packet_time_us;
  if (!packet_processor_) {
    if (rtcp) {
      OnRtcpPacketReceived(std::move(packet), packet_time);
    } else {
      OnRtpPacketReceived(std::move(packet), packet_time);
    }
    return;
  }
  auto wrapped = std::make_unique<vexa::VXNetRtpTransportPacket>(packet, rtc::PacketOptions(), 0,
                                                                 rtcp, packet_time);
  std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> out =
      packet_processor_->process_incoming(std::move(wrapped));
  for (auto& p : out) {
    if (!p) continue;
    if (p->is_rtcp()) {
      OnRtcpPacketReceived(*p->buffer(), p->packet_time_us());
    } else {
      OnRtpPacketReceived(*p->buffer(), p->packet_time_us());
    }
  }
}

void RtpTransport::OnRtpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) {
  DemuxPacket(std::move(packet), packet_time_us);
}

void RtpTransport::OnRtcpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) {
  SignalRtcpPacketReceived(&packet, packet_time_us);
}

void RtpTransport::DemuxPacket(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) {
  auto parsed = std::make_unique<vexa::VXNetRtpPacketReceived>(header_extension_map_);
  if (!parsed->Parse(packet.cdata(), packet.size())) {
    RTC_LOG(LS_ERROR) << "Failed to parse the incoming RTP packet before demuxing. Drop it.";
    return;
  }
  int64_t now = parsed->meta() ? parsed->meta()->arrival_time_ms : 0;
  if (packet_time_us != -1) {
    now = (packet_time_us + 500) / 1000;
    if (parsed->meta()) parsed->meta()->arrival_time_ms = now;
  }
  DeliverRtpPacket(std::move(parsed), now);
}

void RtpTransport::DeliverRtpPacket(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet,
                                    int64_t now) {
  const uint32_t ssrc = packet->Ssrc();
  if (first_packet_time_ms_ == 0 || now - first_packet_time_ms_ < 2000) {
    LogFirstPacket(*packet);
    if (first_packet_time_ms_ == 0) first_packet_time_ms_ = now;
  }
  ExpireWaitingSsrcs();

  const bool ready = demuxer_.AcceptsSsrc(ssrc);
  if (!(ready && transport_enabled_)) {
    if (notify_active_stream_ && stream_creator_) {
      auto it = announced_ssrcs_.find(ssrc);
      if (it == announced_ssrcs_.end() || (it->second != -1 && now - it->second > 2000)) {
        stream_creator_->on_packet_active_stream_n(ssrc);
      }
    }
    if (read_stream_start_) ReadStreamStart(*packet, now);
    if (cache_until_ready_ && pending_packets_.size() < kMaxPendingStreams) {
      // (A queue for this SSRC that already exists counts among the 100.)
      PacketQueue& queue = pending_packets_[ssrc];
      queue.push_back(std::move(packet));
      size_t dropped = 0;
      while (!queue.empty()) {
        const int64_t arrival = queue.front()->meta() ? queue.front()->meta()->arrival_time_ms : 0;
        if (queue.size() > kMaxPendingPackets || now - arrival > kMaxPendingAgeMs) {
          queue.pop_front();
          ++dropped;
        } else {
          break;
        }
      }
      if (dropped > 0) {
        RTC_LOG(LS_WARNING) << "drop packet as packet too old, ssrc: " << ssrc
                            << ", count: " << dropped;
      }
      if (queue.empty()) pending_packets_.erase(ssrc);
      return;
    }
  }
  if (cache_until_ready_ && FlushPending(&packet, now)) return;
  if (!demuxer_.OnRtpPacket(std::move(packet))) {
    if (!SignalUnknownPacketDropped.is_empty()) SignalUnknownPacketDropped();
    ++unknown_drop_count_;
    if (unknown_drop_count_ < 500 || unknown_drop_count_ % 100 == 1) {
      RTC_LOG(LS_WARNING) << "drop unknown packet, ssrc: " << ssrc
                          << ", total dropped packets: " << unknown_drop_count_;
    }
  }
}

bool RtpTransport::FlushPending(std::unique_ptr<vexa::VXNetRtpPacketReceived>* packet,
                                int64_t now) {
  const uint32_t ssrc = (*packet)->Ssrc();
  bool delivered_current = false;
  for (auto it = pending_packets_.begin(); it != pending_packets_.end();) {
    PacketQueue& queue = it->second;
    size_t dropped = 0;
    while (!queue.empty()) {
      const int64_t arrival = queue.front()->meta() ? queue.front()->meta()->arrival_time_ms : 0;
      if (now - arrival <= kMaxPendingAgeMs) break;
      queue.pop_front();
      ++dropped;
    }
    if (dropped > 0) {
      RTC_LOG(LS_WARNING) << "drop packet as packet too old" << it->first
                          << ", count: " << dropped;
    }
    if (queue.empty()) {
      it = pending_packets_.erase(it);
      continue;
    }
    const uint32_t first = queue.front()->Ssrc();
    if (!demuxer_.AcceptsSsrc(first) || !transport_enabled_) {
      ++it;
      continue;
    }
    if (first == ssrc && !delivered_current) {
      queue.push_back(std::move(*packet));
      delivered_current = true;
    }
    std::stable_sort(queue.begin(), queue.end(), [](const auto& a, const auto& b) {
      return RtpTransportSeqPrecedes(a->SequenceNumber(), b->SequenceNumber());
    });
    for (auto& held : queue) DeliverOrDropUnknown(std::move(held));
    it = pending_packets_.erase(it);
  }
  return delivered_current;
}

void RtpTransport::DeliverOrDropUnknown(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet) {
  const uint32_t ssrc = packet->Ssrc();
  if (!demuxer_.OnRtpPacket(std::move(packet))) {
    RTC_LOG(LS_WARNING) << "drop unknown packet, ssrc: " << ssrc;
    if (!SignalUnknownPacketDropped.is_empty()) SignalUnknownPacketDropped();
  }
}

void RtpTransport::ReadStreamStart(const vexa::VXNetRtpPacketReceived& packet, int64_t now) {
  const std::string rid = RtpTransportExtensionText(packet, vexa::kRtpExtRtpStreamId);
  const vexa::VXConstExtensionView start = packet.FindExtension(vexa::kRtpExtStreamStartInfo);
  vexa::StreamStartInfo info;
  if (rid.empty() || start.empty() ||
      !vexa::StreamStartInfoExtension::Parse(start.data, start.size, info)) {
    return;
  }
  if (announced_ssrcs_.size() >= kMaxAnnouncedSsrcs) return;
  const uint32_t key = info.entries[1].word1;
  auto it = announced_ssrcs_.find(key);
  if (it != announced_ssrcs_.end() && (it->second == -1 || now - it->second <= 1000)) return;
  announced_ssrcs_[key] = -1;

  const vexa::VXConstExtensionView content = packet.FindExtension(vexa::kRtpExtVideoContentType);
  const bool has_content_type = content.size == 1 && content.data[0] < 64;
  stream_start_records_.clear();
  for (int i : {1, 0}) {
    const vexa::StreamStartEntry& e = info.entries[static_cast<size_t>(i)];
    vexa::VXStreamStartRecord r;
    r.kind = e.field2;
    r.rid = rid;
    r.ssrc = e.word1;
    r.associated_ssrc = e.word1 + 1;
    r.value = e.word2;
    r.has_content_type = has_content_type;
    r.level = e.field3;
    r.flag_set = e.flags != 0;
    r.flag_clear = !r.flag_set;
    stream_start_records_.push_back(r);
  }
  if (!stream_creator_) return;
  for (const vexa::VXStreamStartRecord& r : stream_start_records_) {
    if (r.ssrc != 0 && demuxer_.SinkBySsrc(r.ssrc) != nullptr) continue;
    waiting_ssrcs_.emplace(r.ssrc, rtc::TimeMillis());
    RTC_LOG(LS_WARNING) << "start to wait pipeline to build, wait ssrc: " << r.ssrc;
  }
  stream_creator_->create_receive_stream_n(stream_start_records_);
}

void RtpTransport::LogFirstPacket(const vexa::VXNetRtpPacketReceived& packet) {
  const uint32_t ssrc = packet.Ssrc();
  if (logged_ssrcs_.count(ssrc) != 0) return;
  RTC_LOG(LS_INFO) << "++++rtp transport recv ssrc: " << ssrc << ", tsp: " << packet.Timestamp()
                   << ", seq: " << packet.SequenceNumber() << ", len: " << packet.size()
                   << ", transport enabled: " << transport_enabled_;
  logged_ssrcs_.insert(ssrc);
  if (logged_ssrcs_.size() > kMaxLoggedSsrcs) logged_ssrcs_.erase(logged_ssrcs_.begin());
}

void RtpTransport::ExpireWaitingSsrcs() {
  const int64_t now = rtc::TimeMillis();
  for (auto it = waiting_ssrcs_.begin(); it != waiting_ssrcs_.end();) {
    if (now - it->second > kWaitPipelineTimeoutMs) {
      RTC_LOG(LS_ERROR) << "wait pipeline init too log, waiting number is "
                        << waiting_ssrcs_.size() << " remove ssrc: " << it->first;
      it = waiting_ssrcs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace webrtc
