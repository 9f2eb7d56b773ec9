#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_keyframe_request.h"

#include <algorithm>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"

namespace vexa {

namespace {
constexpr int64_t kVideoKeyFrameActiveMs = 5000;
}  // namespace

VXVideoPacketArrival VideoPacketArrival(
    const std::array<video_coding::PacketBuffer*, 4>& buffers, int64_t now_ms,
    int64_t health_max_gap_ms, bool waiting_continuous_pframes) {
  VXVideoPacketArrival arrival;
  arrival.healthy = waiting_continuous_pframes;
  int64_t latest = 0;
  for (video_coding::PacketBuffer* buffer : buffers) {
    if (buffer == nullptr) continue;
    const int64_t last = buffer->LastReceivedPacketMs();
    if (last <= latest) continue;
    latest = last;
    arrival.last_key_packet_ms = buffer->LastReceivedKeyframePacketMs();
    arrival.healthy = arrival.healthy && buffer->IsHealthy(now_ms, health_max_gap_ms, 3, 1);
  }
  arrival.since_packet_ms = now_ms - latest;
  return arrival;
}

VXVideoKeyFrameDecision VideoKeyFrameAfterEmptyPull(const VXVideoKeyFrameRule& rule,
                                                    const VXVideoPacketArrival& arrival,
                                                    int64_t now_ms) {
  const float loss = rule.have_network_statistics ? rule.loss : 0.0f;
  const int32_t rate = rule.have_network_statistics ? rule.frame_rate : 15;
  VXVideoKeyFrameDecision decision;
  decision.threshold_ms = rule.wait_ms;
  if (loss < 0.001f && rate >= 1 && rate <= 4 && rule.keyframe_requests >= 2) {
    decision.threshold_ms = std::max<int64_t>(rule.health_max_gap_ms, rule.wait_ms);
    if (rule.enable_ltr && !rule.use_normal_wait) {
      decision.threshold_ms = static_cast<int64_t>(static_cast<double>(decision.threshold_ms) *
                                                   rule.pli_multi_factor);
    }
  }
  decision.request = arrival.since_packet_ms < kVideoKeyFrameActiveMs &&
                     (now_ms - arrival.last_key_packet_ms >= decision.threshold_ms ||
                      !arrival.healthy);
  return decision;
}

bool VideoFixedKeyFrameDue(int64_t fixed_interval_ms, const VXVideoPacketArrival& arrival,
                           int64_t now_ms) {
  return fixed_interval_ms > 0 && arrival.since_packet_ms < kVideoKeyFrameActiveMs &&
         now_ms - arrival.last_key_packet_ms >= fixed_interval_ms;
}

bool VideoAccumulationKeyFrameDue(int64_t limit_ms, int64_t buffered_span_ms, int64_t now_ms,
                                  int64_t last_request_ms) {
  return limit_ms != 0 && limit_ms < buffered_span_ms && limit_ms < now_ms - last_request_ms;
}

}  // namespace vexa
