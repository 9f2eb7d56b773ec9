#pragma once

// The receive-side congestion-control node: it sits between the transport
// node and one receiving sub-pipeline ("NRCC" + pipeline id). Every received
// RTP packet is fed to a receive-side estimator chosen when the node starts
// playing: the transport-wide feedback proxy (shared by every node on one RTP
// transport when transport feedback is switched on) or the absolute-send-time
// estimator. Their output leaves as engine messages for the RTCP send node:
// 1005 transport feedback, 1004 receive-bitrate report, 1013 request for the
// engine's network feedback. Packets go on to the output port once the
// sub-pipeline plays; until then at most 500 are held.
//
// Threads: packets run one at a time on the configuration's task queue (on
// the pushing thread when none is given); state changes, messages and
// transport updates come from the pipeline's control thread. `lock_` guards the estimators against their replacement; the
// factory's lock comes after it, the proxy's own lock last. Feedback leaves
// while both the proxy's and the node's locks are held (both re-entrant).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/nodes/network/bandwidth_estimation/remote_bitrate_estimator_abs_send_time.h"
#include "src/vexa/nodes/network/bandwidth_estimation/remote_estimator_proxy.h"

namespace vexa {

class VXGlobalContext;
class VXRtpTransportInterface;
class VXNetRemoteCongestionControllerNodeFactory;
struct VXNetRemoteConestionControllerCfg;

class VXNetRemoteCongestionControllerNode : public VXNode,
                                            public TransportFeedbackSenderInterface,
                                            public RemoteBitrateObserver {
 public:
  static constexpr int32_t kMsgReceiveBitrate = 1004;
  static constexpr int32_t kMsgTransportFeedback = 1005;
  static constexpr int32_t kMsgNetFeedbackRequest = 1013;
  static constexpr int32_t kMsgConfigChanged = 4000;
  static constexpr size_t kMaxPendingBuffers = 500;
  static constexpr size_t kMaxFeedbackBytes = 1450;
  static constexpr int64_t kReportIntervalMs = 200;
  static constexpr int64_t kDefaultMaxBitrateBps = 20000000;

  using BitrateCallback = std::function<void(int64_t bitrate, const std::vector<uint32_t>& ssrcs)>;
  using FeedbackCallback = std::function<bool(const std::vector<uint8_t>& bytes)>;

  // `config` may be null (its defaults); `factory` keeps the shared proxies.
  VXNetRemoteCongestionControllerNode(const VXNetRemoteConestionControllerCfg* config,
                                      VXNetRemoteCongestionControllerNodeFactory* factory,
                                      const VXClock* clock);
  ~VXNetRemoteCongestionControllerNode() override;

  bool handle_message(const VXMessage& message) override;
  void on_queued_message(std::unique_ptr<VXMessage> message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;

  void set_forwarding(bool forwarding);
  void update_rtp_transport(VXRtpTransportInterface* transport);
  void set_bitrate_callback(BitrateCallback callback);
  void set_feedback_callback(FeedbackCallback callback);
  void request_net_feedback();

  void on_receive_bitrate_changed(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) override;
  bool send_transport_feedback(const TransportFeedbackRecord& packet) override;

  // Read-outs for tests.
  bool sendside_bwe() const;
  VXRtpTransportInterface* rtp_transport() const;
  std::shared_ptr<RemoteEstimatorProxy> proxy();
  bool has_abs_send_time_estimator();
  size_t pending_count();

 private:
  void process_packet(std::unique_ptr<VXBuffer> buffer);
  bool incoming_packet(uint32_t ssrc, std::optional<uint16_t> transport_seq,
                       std::optional<uint32_t> abs_send_time, uint64_t size, bool media_ssrc);
  void send_remb_message(uint32_t bitrate, const std::vector<uint32_t>& ssrcs);
  void send_net_feedback_request();
  void read_feedback_settings(const VXGlobalContext& context);
  VXGlobalContext* context_or_log() const;
  int64_t now_ms() const { return clock_->now() / 1000000; }

  // Copy of the configuration (not owned by the base).
  bool sendside_bwe_ = false;
  uint32_t min_bitrate_bps_ = 200000;
  VXRtpTransportInterface* rtp_transport_ = nullptr;
  uint32_t pipeline_id_ = 0;
  std::shared_ptr<VXTaskQueue> task_queue_;

  VXNetRemoteCongestionControllerNodeFactory* factory_;
  BitrateCallback bitrate_callback_;
  FeedbackCallback feedback_callback_;
  // Also guards the settings read at play and on configuration notices.
  mutable std::recursive_mutex lock_;
  std::shared_ptr<RemoteEstimatorProxy> proxy_;
  std::unique_ptr<RemoteBitrateEstimatorAbsSendTime> abs_send_time_estimator_;
  const VXClock* clock_;
  uint32_t last_remb_time_ms_;
  uint32_t last_sent_bitrate_bps_ = 0;
  uint32_t last_received_bitrate_bps_ = 0;
  int64_t max_bitrate_bps_ = kDefaultMaxBitrateBps;
  int64_t last_net_feedback_time_ms_;
  bool net_feedback_enabled_ = false;
  int32_t net_feedback_interval_ms_ = 0;
  uint32_t low_bandwidth_threshold_bps_ = 0;
  bool feedback_control_enabled_ = false;
  bool extreme_low_bandwidth_support_ = false;
  bool tcc_feedback_enabled_ = false;
  std::vector<uint32_t> media_ssrcs_;
  std::mutex pending_lock_;
  std::list<std::unique_ptr<VXBuffer>> pending_buffers_;
  // Posted packets run only while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class VXNetRemoteCongestionControllerNodeFactory : public VXNodeFactory {
 public:
  // Nodes and shared proxies run on `clock`; null: the engine's steady clock.
  explicit VXNetRemoteCongestionControllerNodeFactory(const VXClock* clock = nullptr);
  ~VXNetRemoteCongestionControllerNodeFactory() override;

  // Reads a VXNetRemoteConestionControllerCfg (its defaults without one).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
  std::unique_ptr<VXNode> create_with_clock(VXNodeConfig* config, const VXClock* clock);

  // The proxy shared by every node on `transport`, made on first use.
  std::shared_ptr<RemoteEstimatorProxy> acquire_proxy(uint32_t pipeline_id,
                                                      VXRtpTransportInterface* transport);
  // The registry drops the proxy when its last user leaves.
  void release_proxy(uint32_t pipeline_id, VXRtpTransportInterface* transport);
  size_t registry_size();

 private:
  struct Entry {
    std::shared_ptr<RemoteEstimatorProxy> proxy;
    VXRtpTransportInterface* transport;
  };
  std::mutex lock_;
  std::vector<Entry> registry_;
  VXSystemClock system_clock_;
  const VXClock* clock_;
};

}  // namespace vexa
