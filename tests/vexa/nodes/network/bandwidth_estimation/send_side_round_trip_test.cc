// The send-side controller in the loop on a manual clock, no sockets: an
// encoder that produces at the controller's target, the controller's real
// pacer and send path, a bottleneck queue with capacity and delay, and the
// receive side's estimator proxy, whose transport-wide feedback goes back
// into the controller. The target must follow the capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/remote_estimator_proxy.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

constexpr uint32_t kLoopSub = 3;
constexpr uint32_t kLoopSsrc = 4242;
constexpr int64_t kLoopDelayMs = 40;
constexpr size_t kLoopPayload = 1176;

class SendSideLoop : public TransportFeedbackSenderInterface {
 public:
  explicit SendSideLoop(std::function<int64_t(int64_t)> capacity_bps)
      : capacity_bps_(std::move(capacity_bps)), proxy_(&clock_) {
    CongestionControlConfig config;
    config.delay_based_enabled = true;
    RateConstraints constraints;
    constraints.start_bps = 300000;
    ctl_ = std::make_unique<NetSenderSideCongestionController>(
        config, PacerConfig(), SendSideFeatureConfig(), &clock_, constraints,
        BandwidthAllocationConfig(), 0, false);
    ctl_->SetHeaderExtension(kLoopSub, kLoopSsrc, kRtpExtTransportSequenceNumber, 5);
    ctl_->SetSendPacketCallback([this](std::unique_ptr<VXNetRtpPacket> p, int32_t, int32_t,
                                       uint32_t, int32_t tseq) { OnWire(std::move(p), tseq); });
  }

  bool send_transport_feedback(const TransportFeedbackRecord& packet) override {
    feedback_.push_back({clock_.ms.load() + kLoopDelayMs, packet});
    return true;
  }

  // Runs until `end_ms` (simulated, from 0); samples the target every 100 ms.
  void Run(int64_t end_ms) {
    for (; now_ < end_ms; ++now_) {
      clock_.ms = kStartMs + now_;
      const int64_t t = clock_.ms.load();
      const int64_t target = std::max<int64_t>(ctl_->last_target_bps(), 100000);
      credit_bytes_ += static_cast<double>(std::min<int64_t>(target, 5000000)) / 8000.0;
      while (credit_bytes_ >= 1200) {
        credit_bytes_ -= 1200;
        Encode();
      }
      ctl_->Process();
      Drain(t);
      while (!in_flight_.empty() && in_flight_.front().first <= t) {
        proxy_.incoming_packet(t, 1200, kLoopSsrc, in_flight_.front().second, true, this);
        in_flight_.pop_front();
      }
      while (!feedback_.empty() && feedback_.front().first <= t) {
        ctl_->OnTransportFeedback(feedback_.front().second, t);
        feedback_.pop_front();
      }
      if (now_ % 100 == 0) {
        ctl_->OnProcessInterval(t);
        samples_.push_back({now_, static_cast<int64_t>(ctl_->last_target_bps())});
      }
    }
  }

  // Lowest and highest target over [from, to), relative to the capacity.
  std::pair<double, double> Band(int64_t from_ms, int64_t to_ms) const {
    double lo = 1e9;
    double hi = 0;
    for (const auto& [at, bps] : samples_) {
      if (at < from_ms || at >= to_ms) continue;
      const double r = static_cast<double>(bps) / static_cast<double>(capacity_bps_(at));
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    return {lo, hi};
  }
  NetSenderSideCongestionController& ctl() { return *ctl_; }
  int64_t delivered_bytes() const { return delivered_bytes_; }

 private:
  static constexpr int64_t kStartMs = 1000;

  void Encode() {
    VXRtpExtensionMap map = {{kRtpExtTransportSequenceNumber, 5}};
    auto p = std::make_unique<VXNetRtpPacket>(map);
    p->SetSsrc(kLoopSsrc);
    p->SetSequenceNumber(rtp_seq_++);
    p->SetPayloadType(96);
    p->AllocateExtension(kRtpExtTransportSequenceNumber, 2);
    p->AllocatePayload(kLoopPayload - 8);
    ctl_->OnRtpPacket(kLoopSub, kLoopSsrc, 2, kVXPacketMedia, std::move(p), false);
  }

  void OnWire(std::unique_ptr<VXNetRtpPacket> p, int32_t tseq) {
    if (tseq < 0) return;
    const int64_t bytes = static_cast<int64_t>(p->size());
    // The transport reports the packet as sent, as the node passes it on.
    SentPacketNotice notice;
    notice.packet_id = tseq;
    notice.send_time_ms = clock_.ms.load();
    notice.included_in_feedback = true;
    notice.size = static_cast<uint64_t>(bytes);
    ctl_->OnSentPacket(notice);
    const int64_t capacity = std::max<int64_t>(1, capacity_bps_(now_));
    if ((queue_bytes_ + bytes) * 8 * 1000 / capacity > 500) return;  // drop-tail at 500 ms
    queue_.push_back({bytes, static_cast<uint16_t>(tseq)});
    queue_bytes_ += bytes;
  }

  void Drain(int64_t t) {
    if (queue_.empty()) {
      link_bits_ = 0;
      return;
    }
    link_bits_ += static_cast<double>(capacity_bps_(now_)) / 1000.0;
    while (!queue_.empty() && link_bits_ >= static_cast<double>(queue_.front().first * 8)) {
      link_bits_ -= static_cast<double>(queue_.front().first * 8);
      queue_bytes_ -= queue_.front().first;
      delivered_bytes_ += queue_.front().first;
      in_flight_.push_back({t + kLoopDelayMs, queue_.front().second});
      queue_.pop_front();
    }
  }

  corvane_test::ManualVXClock clock_{kStartMs};
  std::function<int64_t(int64_t)> capacity_bps_;
  RemoteEstimatorProxy proxy_;
  std::unique_ptr<NetSenderSideCongestionController> ctl_;
  int64_t now_ = 0;
  double credit_bytes_ = 0;
  uint16_t rtp_seq_ = 1;
  std::deque<std::pair<int64_t, uint16_t>> queue_;  // (bytes, transport seq)
  int64_t queue_bytes_ = 0;
  double link_bits_ = 0;
  int64_t delivered_bytes_ = 0;
  std::deque<std::pair<int64_t, uint16_t>> in_flight_;  // (arrival ms, transport seq)
  std::deque<std::pair<int64_t, TransportFeedbackRecord>> feedback_;
  std::vector<std::pair<int64_t, int64_t>> samples_;
};

TEST(SendSideRoundTrip, TargetFollowsTheBottleneck) {
  struct Row {
    std::string name;
    std::function<int64_t(int64_t)> capacity;
    int64_t duration_ms;
    int64_t band_from_ms;
    double lo;
    double hi;
  };
  const std::vector<Row> rows = {
      {"constant 1 Mbps", [](int64_t) { return 1000000; }, 30000, 12000, 0.6, 1.15},
      {"step down to 500 kbps", [](int64_t t) { return t < 15000 ? 2000000 : 500000; }, 35000,
       25000, 0.5, 1.2},
  };
  for (const Row& r : rows) {
    SendSideLoop loop(r.capacity);
    loop.Run(r.duration_ms);
    const auto [lo, hi] = loop.Band(r.band_from_ms, r.duration_ms);
    EXPECT_GE(lo, r.lo) << r.name;
    EXPECT_LE(hi, r.hi) << r.name;
    // The feedback made the round trip: the delay-based estimate is running.
    EXPECT_GT(loop.ctl().network_controller()->delay_based_bitrate(), 0) << r.name;
  }
}

}  // namespace
}  // namespace vexa
