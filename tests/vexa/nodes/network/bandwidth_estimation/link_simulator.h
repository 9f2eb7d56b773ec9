#pragma once

// Deterministic link simulation on a fake clock: one sender driven by the
// network controller, a bottleneck queue with capacity, delay, jitter and
// random loss, and a receiver that sends transport-wide feedback and loss
// reports back. The receiver is the receive side's estimator proxy, so the
// feedback makes the round trip through both sides. No sockets, no wall
// clock.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/remote_estimator_proxy.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa::sim {

class FakeClock : public VXClock {
 public:
  int64_t now() const override { return now_ns_; }
  void set_us(int64_t us) { now_ns_ = us * 1000; }

 private:
  int64_t now_ns_ = 0;
};

struct LinkConfig {
  // Capacity in bps as a function of simulated time in us.
  std::function<int64_t(int64_t)> capacity_bps = [](int64_t) { return 1000000; };
  int64_t one_way_delay_us = 40000;
  int64_t jitter_us = 0;          // uniform extra delay 0..jitter, order kept
  double loss_rate = 0.0;         // random loss after the queue
  int64_t queue_limit_us = 500000;  // drop-tail at this much queued time
  int64_t cross_traffic_bps = 0;  // unresponsive competing flow
  // A second sender with its own controller and receiver (a responsive
  // competing flow) starts at this time; -1: none.
  int64_t second_flow_start_us = -1;
  uint32_t seed = 1;
  // Media leaves at target x the controller's pacing gain instead of at the
  // target: a source that always has data queued, so the pacer's rate is the
  // send rate. Meant for the active prober with its own gains.
  bool send_at_pacing_gain = false;
};

struct Sample {
  int64_t at_us;
  int64_t target_bps;  // the target the controller last answered
  int64_t capacity_bps;
};

struct SimResult {
  std::vector<Sample> samples;       // every 100 ms
  std::vector<Sample> second_flow_samples;  // every 100 ms once it runs
  std::vector<int64_t> queue_delay_us;  // per delivered packet of the flow, with send time
  std::vector<int64_t> queue_delay_at_us;
  std::vector<std::pair<int64_t, int64_t>> delivered;  // (arrival us, bytes) of the flow
};

class LinkSimulation {
 public:
  LinkSimulation(const LinkConfig& link, const VexaNetworkControllerSettings& settings);
  SimResult run(int64_t duration_us);

  // Bytes per second of the flow delivered between two times over the
  // capacity left by the competing flow.
  static double utilisation(const SimResult& r, const LinkConfig& link, int64_t from_us,
                            int64_t to_us);
  static int64_t p95_queue_delay_us(const SimResult& r, int64_t from_us, int64_t to_us);

 private:
  struct Packet {
    uint16_t seq;
    int64_t send_us;
    int64_t size;
    int flow;  // -1: cross traffic
  };
  struct Arrival {
    uint16_t seq;
    int64_t arrival_us;
  };
  struct InTransit {
    int64_t deliver_us;
    TransportFeedbackRecord fb;
    int32_t lost;
    int32_t expected;
  };
  struct PendingProbe {
    int64_t at_us;
    int64_t size;
    PacingInfo pacing;
  };
  struct Flow;
  struct FeedbackSender : TransportFeedbackSenderInterface {
    bool send_transport_feedback(const TransportFeedbackRecord& packet) override;
    Flow* flow = nullptr;
  };
  // One sender with its controller and its receiver.
  struct Flow {
    Flow(LinkSimulation* sim, int index, const VexaNetworkControllerSettings& settings);
    LinkSimulation* sim;
    int index;
    TransportFeedbackAdapter adapter;
    VexaNetworkController controller;
    int64_t target_bps = 0;
    int32_t cycle_index = -1;   // stamped into media packets, as the pacer does
    double pacing_gain = 1.0;
    uint16_t next_seq = 1;
    int32_t next_cluster_id = 0;
    double media_credit_bytes = 0;
    std::deque<PendingProbe> probes;
    std::deque<InTransit> feedback_in_transit;
    int32_t lost_since_report = 0;
    int32_t expected_since_report = 0;
    RemoteEstimatorProxy proxy;
    FeedbackSender feedback_sender;
    int64_t last_arrival_us = 0;
    std::deque<std::pair<int64_t, Arrival>> in_flight;  // (deliver at, arrival)
  };

  void apply(Flow& f, const VXNetworkControlUpdate& update);
  void send_packet(Flow& f, int64_t now_us, int64_t size, const PacingInfo& pacing);
  void step_flow(Flow& f, int64_t t, bool process, bool loss_report);
  void enqueue(const Packet& p, int64_t now_us);
  void drain(int64_t now_us);

  LinkConfig link_;
  VexaNetworkControllerSettings settings_;
  FakeClock clock_;
  std::mt19937 rng_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  std::vector<std::unique_ptr<Flow>> flows_;
  double cross_credit_bytes_ = 0;
  std::deque<Packet> queue_;
  int64_t queue_bytes_ = 0;
  double link_budget_bits_ = 0;
  SimResult result_;
};

}  // namespace vexa::sim
