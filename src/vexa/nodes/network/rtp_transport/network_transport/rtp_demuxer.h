#pragma once

// Chooses the sink of an incoming RTP packet by its mid, RTP stream id, SSRC
// and payload type. Sinks are not owned. Every table is bounded: SSRC
// bindings and the mids and stream ids learned from packets.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

class RtpPacketSinkInterface {
 public:
  virtual ~RtpPacketSinkInterface() = default;
  virtual void OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived> packet) = 0;
  virtual bool AcceptsSsrc(uint32_t ssrc) const = 0;
};

struct RtpDemuxerCriteria {
  std::string mid;
  std::string rsid;
  std::set<uint32_t> ssrcs;
  std::set<uint8_t> payload_types;
};

class RtpDemuxer {
 public:
  static constexpr size_t kMaxSsrcBindings = 1000;
  // Bound of each table of mids and stream ids learned from packets.
  static constexpr size_t kMaxLearnedSsrcs = 1000;

  RtpDemuxer() = default;

  bool AddSink(const RtpDemuxerCriteria& criteria, RtpPacketSinkInterface* sink);
  bool AddSink(const std::string& mid, RtpPacketSinkInterface* sink);
  bool AddSink(uint32_t ssrc, RtpPacketSinkInterface* sink);
  bool RemoveSink(const RtpPacketSinkInterface* sink);
  bool OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived> packet);
  bool AcceptsSsrc(uint32_t ssrc) const;
  RtpPacketSinkInterface* SinkBySsrc(uint32_t ssrc) const;
  uint32_t SsrcOfSink(const RtpPacketSinkInterface* sink) const;
  RtpPacketSinkInterface* SinkByMid(const std::string& mid, uint32_t ssrc);
  RtpPacketSinkInterface* SinkByMidAndRsid(const std::string& mid, const std::string& rsid,
                                           uint32_t ssrc);
  RtpPacketSinkInterface* SinkByRsid(const std::string& rsid, uint32_t ssrc);
  RtpPacketSinkInterface* SinkByPayloadType(uint8_t payload_type, uint32_t ssrc);
  RtpPacketSinkInterface* SinkForPacket(const VXNetRtpPacketReceived& packet);
  void set_mid_matching(bool on) { mid_matching_ = on; }
  // Packets destroyed by OnRtpPacket for want of a sink.
  uint64_t packets_without_sink() const { return packets_without_sink_; }

 private:
  bool WouldConflict(const RtpDemuxerCriteria& criteria) const;
  void RefreshKnownMids();
  void NoteSsrcBinding(uint32_t ssrc, RtpPacketSinkInterface* sink);
  template <class Map>
  static void Learn(Map& table, uint32_t ssrc, const std::string& value);

  std::map<std::string, RtpPacketSinkInterface*> sinks_by_mid_;
  std::map<uint32_t, RtpPacketSinkInterface*> sinks_by_ssrc_;
  std::multimap<uint8_t, RtpPacketSinkInterface*> sinks_by_payload_type_;
  std::map<std::pair<std::string, std::string>, RtpPacketSinkInterface*> sinks_by_mid_and_rsid_;
  std::map<std::string, RtpPacketSinkInterface*> sinks_by_rsid_;
  std::set<std::string> known_mids_;
  std::map<uint32_t, std::string> mid_by_ssrc_;
  std::map<uint32_t, std::string> rsid_by_ssrc_;
  bool mid_matching_ = true;
  uint64_t packets_without_sink_ = 0;
};

}  // namespace vexa
