#pragma once

// The RTP transport of a peer connection as the network nodes see it: it
// sends serialised RTP and RTCP packets, drives an RTP demuxer with the
// packets it receives and raises its signals on the network thread, where
// every operation below is called. The engine's RTP and SRTP transports
// implement it.

#include <cstdint>

#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace vexa {

// What the media engine hands around for a transport bound to a track.
class VXRtpTransportInterface {
 public:
  virtual ~VXRtpTransportInterface() = default;
};

class VXNetRtpTransportInternal : public VXRtpTransportInterface {
 public:
  // Whether the packet transport that would carry the packet exists and is
  // writable (the RTCP one when `rtcp` is set and RTCP is not multiplexed).
  virtual bool IsWritable(bool rtcp) const = 0;
  virtual bool SendRtpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                             int flags) = 0;
  virtual bool SendRtcpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                              int flags) = 0;
  // A pipeline now exists for `ssrc`: it stops waiting for one.
  virtual void RegisterPipelineSsrc(uint32_t ssrc) = 0;
  // Removes every earlier binding of `sink`, then binds it by `criteria`.
  // The sink is not owned and stays alive until it is unregistered.
  virtual bool RegisterRtpDemuxerSink(const RtpDemuxerCriteria& criteria,
                                      RtpPacketSinkInterface* sink) = 0;
  virtual bool UnregisterRtpDemuxerSink(RtpPacketSinkInterface* sink) = 0;

  sigslot::signal2<rtc::CopyOnWriteBuffer*, int64_t, sigslot::single_threaded>
      SignalRtcpPacketReceived;
  sigslot::signal1<const rtc::SentPacket&, sigslot::single_threaded> SignalSentPacket;
  // Running counts of received packets that failed to unprotect.
  sigslot::signal1<int32_t, sigslot::single_threaded> SignalRtcpUnprotectFailure;
  sigslot::signal1<int32_t, sigslot::single_threaded> SignalRtpUnprotectFailure;
};

}  // namespace vexa
