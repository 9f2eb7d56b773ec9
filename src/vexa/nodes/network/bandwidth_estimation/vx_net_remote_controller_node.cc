#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_remote_controller_node.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <utility>

#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

// The wire form of a proxy's feedback record: absolute receive times rebuilt
// from the reference time and the 250 us deltas.
bool NrccSerializeFeedback(const TransportFeedbackRecord& record, std::vector<uint8_t>* out) {
  TransportFeedback packet;
  packet.SetMediaSsrc(record.media_ssrc);
  int64_t time_us = static_cast<int64_t>(record.reference_time & 0xffffff) *
                    TransportFeedback::kBaseTimeTickUs;
  packet.SetBase(record.base_sequence, time_us);
  packet.SetFeedbackSequence(record.feedback_sequence);
  for (const TransportFeedbackRecord::Received& r : record.received) {
    time_us += int64_t{r.delta_ticks} * TransportFeedback::kDeltaTickUs;
    if (!packet.AddReceivedPacket(r.sequence_number, time_us)) return false;
  }
  uint8_t buffer[VXNetRemoteCongestionControllerNode::kMaxFeedbackBytes];
  size_t index = 0;
  const bool ok = packet.Create(buffer, &index, sizeof(buffer), [](const uint8_t*, size_t) {});
  if (!ok || index == 0) return false;
  out->assign(buffer, buffer + index);
  return true;
}

uint32_t NrccBe24(const uint8_t* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
}

}  // namespace

VXNetRemoteCongestionControllerNode::VXNetRemoteCongestionControllerNode(
    const VXNetRemoteConestionControllerCfg* config,
    VXNetRemoteCongestionControllerNodeFactory* factory, const VXClock* clock)
    : factory_(factory),
      clock_(clock),
      last_remb_time_ms_(static_cast<uint32_t>(clock->now() / 1000000)),
      last_net_feedback_time_ms_(clock->now() / 1000000) {
  if (config != nullptr) {
    sendside_bwe_ = config->sendside_bwe;
    min_bitrate_bps_ = config->min_bitrate_bps;
    rtp_transport_ = config->rtp_transport;
    pipeline_id_ = config->pipeline_id;
    task_queue_ = config->task_queue;
  }
  set_factory(factory);
}

VXNetRemoteCongestionControllerNode::~VXNetRemoteCongestionControllerNode() {
  alive_.reset();
  // Packets already posted must not outlive the node.
  if (task_queue_ && !task_queue_->is_current()) {
    std::promise<void> drained;
    std::future<void> done = drained.get_future();
    std::unique_ptr<VXQueuedTask> task = MakeVXClosureTask([&drained]() { drained.set_value(); });
    task_queue_->post_closure(task);
    done.wait();
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (proxy_ && sendside_bwe_ && tcc_feedback_enabled_ && factory_ != nullptr) {
    proxy_.reset();
    factory_->release_proxy(pipeline_id_, rtp_transport_);
  }
}

VXGlobalContext* VXNetRemoteCongestionControllerNode::context_or_log() const {
  if (pipeline() == nullptr) {
    RTC_LOG(LS_ERROR) << "get vx_pipeline null pointer";
    return nullptr;
  }
  VXGlobalContext* context = pipeline()->global_context();
  if (context == nullptr) RTC_LOG(LS_ERROR) << "get global_context null pointer";
  return context;
}

// ---- packets ----

int32_t VXNetRemoteCongestionControllerNode::on_push_buffer(VXInputPort* /*port*/,
                                                            std::unique_ptr<VXBuffer> buffer) {
  if (buffer == nullptr) return 0;
  if (!task_queue_) {
    process_packet(std::move(buffer));
    return 0;
  }
  std::weak_ptr<int> alive = alive_;
  auto shared = std::make_shared<std::unique_ptr<VXBuffer>>(std::move(buffer));
  std::unique_ptr<VXQueuedTask> task = MakeVXClosureTask([this, alive, shared]() {
    if (alive.lock()) process_packet(std::move(*shared));
  });
  task_queue_->post_closure(task);
  return 0;
}

void VXNetRemoteCongestionControllerNode::process_packet(std::unique_ptr<VXBuffer> buffer) {
  take_queued_message();
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_WARNING) << "remote cc node receive packet when pipeline not playing";
    return;
  }
  {
    VXNetRtpPacket packet(std::move(buffer));
    if (packet.dropped()) return;
    const uint32_t ssrc = packet.Ssrc();
    std::optional<uint16_t> transport_seq;
    std::optional<uint32_t> abs_send_time;
    const VXConstExtensionView seq_view = packet.FindExtension(kRtpExtTransportSequenceNumber);
    if (!seq_view.empty() && seq_view.size >= 2) {
      transport_seq = static_cast<uint16_t>((seq_view.data[0] << 8) | seq_view.data[1]);
    }
    const VXConstExtensionView abs_view = packet.FindExtension(kRtpExtAbsoluteSendTime);
    if (!abs_view.empty() && abs_view.size >= 3) abs_send_time = NrccBe24(abs_view.data);
    const uint64_t size = packet.header_size() + packet.payload_size() + packet.padding_size();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const bool media =
        std::find(media_ssrcs_.begin(), media_ssrcs_.end(), ssrc) != media_ssrcs_.end();
    incoming_packet(ssrc, transport_seq, abs_send_time, size, media);
    buffer = packet.Release();
  }
  VXOutputPort* out = first_output_port();
  std::lock_guard<std::mutex> guard(pending_lock_);
  if (out != nullptr && out->active()) {
    if (!pending_buffers_.empty()) {
      VXBufferBatch batch;
      for (auto& held : pending_buffers_) batch.buffers.push_back(std::move(held));
      pending_buffers_.clear();
      out->push_buffers(&batch);  // what the port did not take goes with the batch
    }
    out->push_buffer(std::move(buffer));
    return;
  }
  pending_buffers_.push_back(std::move(buffer));
  if (pending_buffers_.size() > kMaxPendingBuffers) pending_buffers_.pop_front();
}

bool VXNetRemoteCongestionControllerNode::incoming_packet(uint32_t ssrc,
                                                          std::optional<uint16_t> transport_seq,
                                                          std::optional<uint32_t> abs_send_time,
                                                          uint64_t size, bool media_ssrc) {
  if (sendside_bwe_) {
    if (!transport_seq) return false;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!proxy_) {
      RTC_LOG(LS_WARNING) << "remote estimator proxy is null state is "
                          << VXNodeStateName(state());
      return false;
    }
    VXGlobalContext* context = context_or_log();
    if (context == nullptr) return false;
    const int64_t now = now_ms();
    if (feedback_control_enabled_ && extreme_low_bandwidth_support_) {
      const uint32_t estimate = context->send_side_estimate_bps.load();
      const bool low = estimate != 0 && low_bandwidth_threshold_bps_ != 0 &&
                       estimate < low_bandwidth_threshold_bps_;
      proxy_->set_low_bandwidth_mode(now, low);
    }
    proxy_->incoming_packet(now_ms(), size, ssrc, transport_seq, media_ssrc, this);
    context->transport_seq_tracker.on_packet(*transport_seq, now);
    if (net_feedback_enabled_ && now - last_net_feedback_time_ms_ > net_feedback_interval_ms_) {
      send_net_feedback_request();
      last_net_feedback_time_ms_ = now;
    }
    return true;
  }
  if (!abs_send_time) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!abs_send_time_estimator_) return false;
  abs_send_time_estimator_->incoming_packet(now_ms(), size, ssrc, abs_send_time);
  return true;
}

void VXNetRemoteCongestionControllerNode::set_forwarding(bool forwarding) {
  if (VXOutputPort* out = first_output_port()) out->set_active(forwarding);
}

size_t VXNetRemoteCongestionControllerNode::pending_count() {
  std::lock_guard<std::mutex> guard(pending_lock_);
  return pending_buffers_.size();
}

// ---- estimator output ----

void VXNetRemoteCongestionControllerNode::on_receive_bitrate_changed(
    const std::vector<uint32_t>& ssrcs, uint32_t bitrate) {
  const int64_t now = now_ms();
  if (last_sent_bitrate_bps_ != 0) {
    const uint32_t d = last_sent_bitrate_bps_ - last_received_bitrate_bps_;
    if (uint64_t{bitrate} + d < uint64_t{last_sent_bitrate_bps_} * 97 / 100) {
      last_remb_time_ms_ = static_cast<uint32_t>(now - kReportIntervalMs);
    }
  }
  last_received_bitrate_bps_ = bitrate;
  if (now - static_cast<int64_t>(last_remb_time_ms_) < kReportIntervalMs) return;
  last_remb_time_ms_ = static_cast<uint32_t>(now);
  last_sent_bitrate_bps_ = bitrate;
  const int64_t reported = std::max<int64_t>(std::min<int64_t>(bitrate, max_bitrate_bps_),
                                             int64_t{min_bitrate_bps_});
  VXGlobalContext* context = context_or_log();
  if (context == nullptr) return;
  context->remote_estimated_bitrate_bps = bitrate;
  send_remb_message(static_cast<uint32_t>(reported), ssrcs);
}

void VXNetRemoteCongestionControllerNode::send_remb_message(uint32_t bitrate,
                                                            const std::vector<uint32_t>& ssrcs) {
  VXMessage message(kMsgReceiveBitrate);
  message.set_u32(3, pipeline_id_);
  message.set_i64(1002, bitrate);
  message.set(1003, VXMessageValue::from_bytes(ssrcs.data(), ssrcs.size() * sizeof(uint32_t)));
  send_message(message);
  if (bitrate_callback_) bitrate_callback_(bitrate, ssrcs);
}

bool VXNetRemoteCongestionControllerNode::send_transport_feedback(
    const TransportFeedbackRecord& packet) {
  std::vector<uint8_t> bytes;
  if (!NrccSerializeFeedback(packet, &bytes)) return false;
  VXMessage message(kMsgTransportFeedback);
  message.set_u32(3, pipeline_id_);
  message.set(1004, VXMessageValue::from_bytes(bytes.data(), bytes.size()));
  send_message(message);
  if (!feedback_callback_) return false;
  return feedback_callback_(bytes);
}

void VXNetRemoteCongestionControllerNode::send_net_feedback_request() {
  VXMessage message(kMsgNetFeedbackRequest);
  message.set_u32(3, pipeline_id_);
  send_message(message);
}

void VXNetRemoteCongestionControllerNode::request_net_feedback() { send_net_feedback_request(); }

void VXNetRemoteCongestionControllerNode::set_bitrate_callback(BitrateCallback callback) {
  bitrate_callback_ = std::move(callback);
}

void VXNetRemoteCongestionControllerNode::set_feedback_callback(FeedbackCallback callback) {
  feedback_callback_ = std::move(callback);
}

// ---- states and messages ----

void VXNetRemoteCongestionControllerNode::read_feedback_settings(const VXGlobalContext& context) {
  const VXNetworkSettings& n = context.settings().network;
  tcc_feedback_enabled_ = n.enable_intergrate_tcc;
  net_feedback_enabled_ = n.net_feedback_interval_ms != 0 && n.enable_intergrate_tcc;
  net_feedback_interval_ms_ = n.net_feedback_interval_ms;
}

int32_t VXNetRemoteCongestionControllerNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    create_message_queue(1, 1);
    const int32_t ret = subscribe(VXMessageFilter(kMsgConfigChanged));
    if (ret != 0) {
      RTC_LOG(LS_WARNING) << "handler(" << name() << ") message_filter subscribe error, msg_type:"
                          << kMsgConfigChanged << ", ret:" << ret;
    }
    return 0;
  }
  if (to == kVXStatePlaying) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
    if (context != nullptr) {
      const VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(pipeline_id_));
      if (track != nullptr) {
        sendside_bwe_ = track->use_transport_cc;
        media_ssrcs_ = track->primary_ssrcs;
      }
      read_feedback_settings(*context);
      const VXNetworkSettings& n = context->settings().network;
      low_bandwidth_threshold_bps_ =
          static_cast<uint32_t>(std::max(n.tccfb_control_bandwidth_threshold, 0));
      feedback_control_enabled_ = n.enable_support_low_bandwidth;
      extreme_low_bandwidth_support_ = n.extreme_low_bandwidth_support;
      RemoteEstimatorProxy::set_feedback_interval_defaults(n.tccfb_control_interval_ms,
                                                           n.tccfb_control_interval_factor);
    }
    if (sendside_bwe_) {
      if (tcc_feedback_enabled_ && factory_ != nullptr) {
        proxy_ = factory_->acquire_proxy(pipeline_id_, rtp_transport_);
      } else {
        proxy_ = std::make_shared<RemoteEstimatorProxy>(clock_);
      }
      abs_send_time_estimator_.reset();
    } else {
      abs_send_time_estimator_ = std::make_unique<RemoteBitrateEstimatorAbsSendTime>(this, clock_);
      proxy_.reset();
    }
    return 0;
  }
  if (to == kVXStatePaused) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const bool shared = proxy_ != nullptr && sendside_bwe_ && tcc_feedback_enabled_;
    proxy_.reset();
    if (shared && factory_ != nullptr) factory_->release_proxy(pipeline_id_, rtp_transport_);
  }
  return 0;
}

bool VXNetRemoteCongestionControllerNode::handle_message(const VXMessage& message) {
  if (state() != kVXStatePlaying || message.type() != kMsgConfigChanged) return false;
  return queue_if_addressed(message);
}

void VXNetRemoteCongestionControllerNode::on_queued_message(std::unique_ptr<VXMessage> /*message*/) {
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (context == nullptr || !context->settings().network.enable_network_configure_update) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  read_feedback_settings(*context);
}

void VXNetRemoteCongestionControllerNode::update_rtp_transport(VXRtpTransportInterface* transport) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!sendside_bwe_ || !tcc_feedback_enabled_ || factory_ == nullptr) {
    RTC_LOG(LS_WARNING) << "sendside bwe: " << (sendside_bwe_ ? 1 : 0)
                        << " or tcc feedback: " << (tcc_feedback_enabled_ ? 1 : 0)
                        << " is off, thus rtp_transport in remote congestion controller node "
                           "should not be updated.";
    return;
  }
  proxy_.reset();
  factory_->release_proxy(pipeline_id_, rtp_transport_);
  rtp_transport_ = transport;
  proxy_ = factory_->acquire_proxy(pipeline_id_, rtp_transport_);
}

// ---- read-outs ----

bool VXNetRemoteCongestionControllerNode::sendside_bwe() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sendside_bwe_;
}

VXRtpTransportInterface* VXNetRemoteCongestionControllerNode::rtp_transport() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return rtp_transport_;
}

std::shared_ptr<RemoteEstimatorProxy> VXNetRemoteCongestionControllerNode::proxy() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return proxy_;
}

bool VXNetRemoteCongestionControllerNode::has_abs_send_time_estimator() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return abs_send_time_estimator_ != nullptr;
}

// ---- factory ----

VXNetRemoteCongestionControllerNodeFactory::VXNetRemoteCongestionControllerNodeFactory(
    const VXClock* clock)
    : clock_(clock != nullptr ? clock : &system_clock_) {}

VXNetRemoteCongestionControllerNodeFactory::~VXNetRemoteCongestionControllerNodeFactory() =
    default;

std::unique_ptr<VXNode> VXNetRemoteCongestionControllerNodeFactory::create(VXNodeConfig* config) {
  return create_with_clock(config, clock_);
}

std::unique_ptr<VXNode> VXNetRemoteCongestionControllerNodeFactory::create_with_clock(
    VXNodeConfig* config, const VXClock* clock) {
  const auto* cfg = dynamic_cast<const VXNetRemoteConestionControllerCfg*>(config);
  return std::make_unique<VXNetRemoteCongestionControllerNode>(cfg, this,
                                                               clock != nullptr ? clock : clock_);
}

std::shared_ptr<RemoteEstimatorProxy> VXNetRemoteCongestionControllerNodeFactory::acquire_proxy(
    uint32_t pipeline_id, VXRtpTransportInterface* transport) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(registry_.begin(), registry_.end(),
                         [transport](const Entry& e) { return e.transport == transport; });
  if (it == registry_.end()) {
    registry_.push_back({std::make_shared<RemoteEstimatorProxy>(clock_, transport), transport});
    it = registry_.end() - 1;
  }
  it->proxy->add_user(pipeline_id);
  return it->proxy;
}

void VXNetRemoteCongestionControllerNodeFactory::release_proxy(uint32_t pipeline_id,
                                                               VXRtpTransportInterface* transport) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(registry_.begin(), registry_.end(),
                         [transport](const Entry& e) { return e.transport == transport; });
  if (it == registry_.end()) return;
  it->proxy->remove_user(pipeline_id);
  if (it->proxy->has_no_users()) registry_.erase(it);
}

size_t VXNetRemoteCongestionControllerNodeFactory::registry_size() {
  std::lock_guard<std::mutex> guard(lock_);
  return registry_.size();
}

}  // namespace vexa
