#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

template <class Map>
bool EraseSinkEntries(Map& table, const RtpPacketSinkInterface* sink) {
  bool removed = false;
  for (auto it = table.begin(); it != table.end();) {
    if (it->second == sink) {
      it = table.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

template <class Map, class Key>
RtpPacketSinkInterface* Lookup(const Map& table, const Key& key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

bool RtpDemuxer::WouldConflict(const RtpDemuxerCriteria& criteria) const {
  if (!criteria.mid.empty()) {
    if (!criteria.rsid.empty()) {
      if (sinks_by_mid_and_rsid_.count({criteria.mid, criteria.rsid}) != 0) return true;
      if (sinks_by_mid_.count(criteria.mid) != 0) return true;
    } else if (known_mids_.count(criteria.mid) != 0) {
      return true;
    }
  }
  for (uint32_t ssrc : criteria.ssrcs) {
    if (sinks_by_ssrc_.count(ssrc) != 0) return true;
  }
  return false;
}

bool RtpDemuxer::AddSink(const RtpDemuxerCriteria& criteria, RtpPacketSinkInterface* sink) {
  if (sink == nullptr || WouldConflict(criteria)) return false;
  if (sinks_by_ssrc_.size() + criteria.ssrcs.size() > kMaxSsrcBindings) return false;
  if (!criteria.mid.empty() && !criteria.rsid.empty()) {
    sinks_by_mid_and_rsid_[{criteria.mid, criteria.rsid}] = sink;
  } else if (!criteria.mid.empty()) {
    sinks_by_mid_[criteria.mid] = sink;
  } else if (!criteria.rsid.empty()) {
    sinks_by_rsid_[criteria.rsid] = sink;
  }
  for (uint32_t ssrc : criteria.ssrcs) sinks_by_ssrc_[ssrc] = sink;
  for (uint8_t pt : criteria.payload_types) sinks_by_payload_type_.emplace(pt, sink);
  RefreshKnownMids();
  return true;
}

bool RtpDemuxer::AddSink(const std::string& mid, RtpPacketSinkInterface* sink) {
  RtpDemuxerCriteria criteria;
  criteria.mid = mid;
  return AddSink(criteria, sink);
}

bool RtpDemuxer::AddSink(uint32_t ssrc, RtpPacketSinkInterface* sink) {
  RtpDemuxerCriteria criteria;
  criteria.ssrcs.insert(ssrc);
  return AddSink(criteria, sink);
}

bool RtpDemuxer::RemoveSink(const RtpPacketSinkInterface* sink) {
  bool removed = EraseSinkEntries(sinks_by_mid_, sink);
  removed |= EraseSinkEntries(sinks_by_ssrc_, sink);
  removed |= EraseSinkEntries(sinks_by_payload_type_, sink);
  removed |= EraseSinkEntries(sinks_by_mid_and_rsid_, sink);
  removed |= EraseSinkEntries(sinks_by_rsid_, sink);
  RefreshKnownMids();
  return removed;
}

void RtpDemuxer::RefreshKnownMids() {
  known_mids_.clear();
  for (const auto& [mid, sink] : sinks_by_mid_) known_mids_.insert(mid);
  for (const auto& [key, sink] : sinks_by_mid_and_rsid_) known_mids_.insert(key.first);
}

bool RtpDemuxer::OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived> packet) {
  if (!packet || packet->dropped()) return false;
  RtpPacketSinkInterface* sink = SinkForPacket(*packet);
  if (sink == nullptr) {
    ++packets_without_sink_;
    return false;
  }
  sink->OnRtpPacket(std::move(packet));
  return true;
}

bool RtpDemuxer::AcceptsSsrc(uint32_t ssrc) const {
  RtpPacketSinkInterface* sink = SinkBySsrc(ssrc);
  return sink != nullptr && sink->AcceptsSsrc(ssrc);
}

RtpPacketSinkInterface* RtpDemuxer::SinkBySsrc(uint32_t ssrc) const {
  return Lookup(sinks_by_ssrc_, ssrc);
}

uint32_t RtpDemuxer::SsrcOfSink(const RtpPacketSinkInterface* sink) const {
  for (const auto& [ssrc, bound] : sinks_by_ssrc_) {
    if (bound == sink) return ssrc;  // the map is ordered: the smallest first
  }
  return 0;
}

void RtpDemuxer::NoteSsrcBinding(uint32_t ssrc, RtpPacketSinkInterface* sink) {
  (void)sink;
  if (sinks_by_ssrc_.size() >= kMaxSsrcBindings) {
    RTC_LOG(LS_WARNING) << "New SSRC=" << ssrc << " sink binding ignored; limit of "
                        << kMaxSsrcBindings << " bindings has been reached.";
  }
}

RtpPacketSinkInterface* RtpDemuxer::SinkByMid(const std::string& mid, uint32_t ssrc) {
  RtpPacketSinkInterface* sink = Lookup(sinks_by_mid_, mid);
  if (sink != nullptr) NoteSsrcBinding(ssrc, sink);
  return sink;
}

RtpPacketSinkInterface* RtpDemuxer::SinkByMidAndRsid(const std::string& mid,
                                                     const std::string& rsid, uint32_t ssrc) {
  RtpPacketSinkInterface* sink = Lookup(sinks_by_mid_and_rsid_, std::make_pair(mid, rsid));
  if (sink != nullptr) NoteSsrcBinding(ssrc, sink);
  return sink;
}

RtpPacketSinkInterface* RtpDemuxer::SinkByRsid(const std::string& rsid, uint32_t ssrc) {
  RtpPacketSinkInterface* sink = Lookup(sinks_by_rsid_, rsid);
  if (sink != nullptr) NoteSsrcBinding(ssrc, sink);
  return sink;
}

RtpPacketSinkInterface* RtpDemuxer::SinkByPayloadType(uint8_t payload_type, uint32_t ssrc) {
  auto [first, last] = sinks_by_payload_type_.equal_range(payload_type);
  if (first == last || std::next(first) != last) return nullptr;
  NoteSsrcBinding(ssrc, first->second);
  return first->second;
}

template <class Map>
void RtpDemuxer::Learn(Map& table, uint32_t ssrc, const std::string& value) {
  auto it = table.find(ssrc);
  if (it != table.end()) {
    it->second = value;
  } else if (table.size() < kMaxLearnedSsrcs) {
    table.emplace(ssrc, value);
  }
}

RtpPacketSinkInterface* RtpDemuxer::SinkForPacket(const VXNetRtpPacketReceived& packet) {
  std::string mid;
  if (mid_matching_) packet.GetMid(mid);
  std::string rsid;
  if (!packet.GetRepairedRsid(rsid)) packet.GetRsid(rsid);
  const uint32_t ssrc = packet.Ssrc();

  if (!mid.empty()) {
    if (known_mids_.count(mid) == 0) return nullptr;
    Learn(mid_by_ssrc_, ssrc, mid);
  } else if (auto it = mid_by_ssrc_.find(ssrc); it != mid_by_ssrc_.end()) {
    mid = it->second;
  }
  if (!rsid.empty()) {
    Learn(rsid_by_ssrc_, ssrc, rsid);
  } else if (auto it = rsid_by_ssrc_.find(ssrc); it != rsid_by_ssrc_.end()) {
    rsid = it->second;
  }
  if (!mid.empty()) {
    if (RtpPacketSinkInterface* sink = SinkByMid(mid, ssrc)) return sink;
    if (!rsid.empty()) return SinkByMidAndRsid(mid, rsid, ssrc);
    return nullptr;
  }
  if (!rsid.empty()) {
    if (RtpPacketSinkInterface* sink = SinkByRsid(rsid, ssrc)) return sink;
  }
  return SinkBySsrc(ssrc);
}

}  // namespace vexa
