// Doubles of the RTP-level transport tests: a packet transport that records
// what is sent and delivers what a test injects (optionally linked to a
// peer), a sink that records delivered packets, and RTP/RTCP builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/p2p/base/packet_transport_internal.h"

namespace corvane_test {

class FakePacketTransport : public rtc::PacketTransportInternal {
 public:
  explicit FakePacketTransport(std::string name) : name_(std::move(name)) {}

  // Packets sent here are delivered to `peer` at once.
  void LinkTo(FakePacketTransport* peer) { peer_ = peer; }
  void SetWritable(bool writable) {
    writable_ = writable;
    SignalWritableState(this);
    if (writable) SignalReadyToSend(this);
  }
  void SetError(int error) { error_ = error; }
  void FailSends(bool fail) { fail_sends_ = fail; }
  void Receive(const std::vector<uint8_t>& bytes, int64_t packet_time_us) {
    SignalReadPacket(this, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                     packet_time_us, 0);
  }

  const std::string& transport_name() const override { return name_; }
  bool writable() const override { return writable_; }
  bool receiving() const override { return true; }
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions& options,
                 int flags) override {
    if (fail_sends_) return -1;
    sent_.emplace_back(reinterpret_cast<const uint8_t*>(data),
                       reinterpret_cast<const uint8_t*>(data) + len);
    sent_flags_.push_back(flags);
    sent_ids_.push_back(options.packet_id);
    if (peer_) peer_->Receive(sent_.back(), -1);
    return static_cast<int>(len);
  }
  int SetOption(rtc::Socket::Option, int) override { return 0; }
  int GetError() override { return error_; }
  std::optional<rtc::NetworkRoute> network_route() const override { return route_; }
  void SetRoute(std::optional<rtc::NetworkRoute> route) {
    route_ = route;
    SignalNetworkRouteChanged(route);
  }

  const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }
  const std::vector<int>& sent_flags() const { return sent_flags_; }
  const std::vector<int64_t>& sent_ids() const { return sent_ids_; }

 private:
  std::string name_;
  FakePacketTransport* peer_ = nullptr;
  bool writable_ = false;
  bool fail_sends_ = false;
  int error_ = 0;
  std::optional<rtc::NetworkRoute> route_;
  std::vector<std::vector<uint8_t>> sent_;
  std::vector<int> sent_flags_;
  std::vector<int64_t> sent_ids_;
};

// Records delivered packets; its readiness stands for a linked pipeline.
class RecordingSink : public vexa::RtpPacketSinkInterface {
 public:
  void OnRtpPacket(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet) override {
    seqs.push_back(packet->SequenceNumber());
    ssrcs.push_back(packet->Ssrc());
    payloads.emplace_back(packet->payload(), packet->payload() + packet->payload_size());
  }
  bool AcceptsSsrc(uint32_t) const override { return ready; }

  bool ready = true;
  std::vector<uint16_t> seqs;
  std::vector<uint32_t> ssrcs;
  std::vector<std::vector<uint8_t>> payloads;
};

inline std::vector<uint8_t> MakeRtpPacket(uint16_t seq, uint32_t ssrc, size_t payload_size = 20,
                                          uint8_t fill = 0x42) {
  std::vector<uint8_t> p = {0x80, 96, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                            0, 0, 0x10, 0, static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  p.insert(p.end(), payload_size, fill);
  return p;
}

inline std::vector<uint8_t> MakeRtcpSenderReport(uint32_t ssrc) {
  std::vector<uint8_t> p = {0x80, 200, 0x00, 0x06, static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  p.insert(p.end(), 20, 0x11);
  return p;
}

inline vexa::RtpDemuxerCriteria SsrcCriteria(uint32_t ssrc) {
  vexa::RtpDemuxerCriteria c;
  c.ssrcs.insert(ssrc);
  return c;
}

// Audio and video under BUNDLE, each with the given ICE credentials, role
// and the certificate's fingerprint, as a description carries them.
inline std::unique_ptr<cricket::SessionDescription> BundledAudioVideoDescription(
    const std::string& ufrag, const std::string& pwd, cricket::ConnectionRole role,
    const rtc::RTCCertificate& cert) {
  auto d = std::make_unique<cricket::SessionDescription>();
  cricket::ContentGroup bundle(cricket::GROUP_TYPE_BUNDLE);
  for (const char* mid : {"audio", "video"}) {
    std::unique_ptr<cricket::MediaContentDescription> media;
    if (std::string(mid) == "audio") {
      media = std::make_unique<cricket::AudioContentDescription>();
    } else {
      media = std::make_unique<cricket::VideoContentDescription>();
    }
    media->set_rtcp_mux(true);
    d->AddContent(mid, cricket::MediaProtocolType::kRtp, false, std::move(media));
    cricket::TransportDescription td;
    td.ice_ufrag = ufrag;
    td.ice_pwd = pwd;
    td.connection_role = role;
    td.identity_fingerprint = rtc::SSLFingerprint::CreateFromCertificate(cert);
    d->AddTransportInfo(cricket::TransportInfo(mid, td));
    bundle.AddContentName(mid);
  }
  d->AddGroup(bundle);
  return d;
}

}  // namespace corvane_test
