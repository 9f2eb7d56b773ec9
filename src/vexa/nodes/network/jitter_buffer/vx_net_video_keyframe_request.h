#pragma once

// When the video jitter-buffer node asks the sender for a key frame: after a
// pull that ended without a decodable frame while packets still arrive, on a
// fixed schedule, and when too much was buffered. Pure rules over the packet
// buffers' receive state; the node sends the request.
//
// Thread: the node's pull thread, under its packet-buffer lock.

#include <array>
#include <cstdint>

namespace vexa {

namespace video_coding {
class PacketBuffer;
}  // namespace video_coding

// Receive state of the stream's packet buffers at a pull.
struct VXVideoPacketArrival {
  int64_t since_packet_ms = 0;      // now - newest packet of any buffer
  int64_t last_key_packet_ms = 0;   // newest key-frame packet of that buffer
  bool healthy = false;
};

// Walks the four packet buffers in index order: the buffer with the newest
// packet gives the times; every buffer that raised the newest time so far
// must be healthy (gap `health_max_gap_ms`, 3 missing packets, 1 incomplete
// frame). `healthy` starts as `waiting_continuous_pframes`, so without that
// switch the stream never counts as healthy.
VXVideoPacketArrival VideoPacketArrival(
    const std::array<video_coding::PacketBuffer*, 4>& buffers, int64_t now_ms,
    int64_t health_max_gap_ms, bool waiting_continuous_pframes);

struct VXVideoKeyFrameRule {
  int64_t wait_ms = 0;  // the pull's wait (already stretched in LTR recovery)
  int32_t health_max_gap_ms = 200;
  bool have_network_statistics = false;
  float loss = 0;          // loss fraction, with network statistics
  int32_t frame_rate = 0;  // received frames per second, with network statistics
  int32_t keyframe_requests = 0;
  bool enable_ltr = false;
  bool use_normal_wait = true;
  float pli_multi_factor = 2.0f;
};

struct VXVideoKeyFrameDecision {
  bool request = false;
  int64_t threshold_ms = 0;
};

// After a pull without a frame: request when a packet came within 5000 ms and
// the newest key-frame packet is at least the threshold old, or the packet
// buffers are not healthy. A quiet, loss-free low-rate stream that already
// asked twice waits at least `health_max_gap_ms`.
VXVideoKeyFrameDecision VideoKeyFrameAfterEmptyPull(const VXVideoKeyFrameRule& rule,
                                                    const VXVideoPacketArrival& arrival,
                                                    int64_t now_ms);

// The fixed schedule (after a released frame): due when the interval is on,
// packets still arrive and the newest key-frame packet is that old.
bool VideoFixedKeyFrameDue(int64_t fixed_interval_ms, const VXVideoPacketArrival& arrival,
                           int64_t now_ms);

// Too much buffered: the span limit is on and below both the buffered
// receive span and the time since the last such request.
bool VideoAccumulationKeyFrameDue(int64_t limit_ms, int64_t buffered_span_ms, int64_t now_ms,
                                  int64_t last_request_ms);

}  // namespace vexa
