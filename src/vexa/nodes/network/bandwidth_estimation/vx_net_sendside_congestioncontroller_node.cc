#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <future>
#include <utility>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr int32_t kSsccPortPipelineId = 0;
constexpr int32_t kSsccPortSimulcastIndex = 1;
constexpr int32_t kSsccPortScreen = 4001;
constexpr int64_t kSsccActiveLayerMs = 5000;

uint32_t SsccPortU32(const VXPort* port, int32_t key, uint32_t fallback, bool* present) {
  const VXMessageValue* v = port != nullptr ? port->find_property(key) : nullptr;
  if (present != nullptr) *present = v != nullptr;
  return v != nullptr ? v->as_u32() : fallback;
}

uint32_t SsccPropertyU32(const VXPortProperties& properties, int32_t key, uint32_t fallback,
                         bool* present) {
  auto it = properties.find(key);
  if (present != nullptr) *present = it != properties.end();
  return it != properties.end() ? it->second.as_u32() : fallback;
}

bool SsccPropertyBool(const VXPortProperties& properties, int32_t key) {
  auto it = properties.find(key);
  return it != properties.end() && it->second.as_bool();
}

int32_t SsccStreamKind(int32_t media_type, bool screen) {
  if (media_type == 1) return screen ? 5 : 1;
  return screen ? 4 : 2;
}

// The category value of a stream kind's media packets (categories 0 audio,
// 3 video, 6 screen).
uint8_t SsccCategoryValue(NetSenderSideCongestionController& controller, int32_t kind) {
  const int32_t media_category = (kind == 1 || kind == 5) ? 0 : (kind == 4 ? 6 : 3);
  const std::map<int32_t, int32_t> priorities = controller.category_priorities();
  auto it = priorities.find(media_category);
  return static_cast<uint8_t>(it == priorities.end() ? 0 : it->second);
}

}  // namespace

VXNetSenderSideCongestionControllerNode::VXNetSenderSideCongestionControllerNode(
    const VXClock* clock, const Settings& settings)
    : clock_(clock),
      settings_(settings),
      pacer_enabled_(settings.pacer_enable),
      detector_mode_(settings.max_bitrate_kbps > 0) {
  if (settings_.pacer_period_ms == 0) settings_.pacer_period_ms = 5;
}

VXNetSenderSideCongestionControllerNode::~VXNetSenderSideCongestionControllerNode() {
  StopPacer();
  stats_task_.Stop();
  // The network queue outlives the node: wait until the work posted there
  // (and a statistics run in progress) is done.
  if (settings_.network_queue && !settings_.network_queue->is_current()) {
    std::promise<void> drained;
    std::future<void> done = drained.get_future();
    PostToNetwork([&drained]() { drained.set_value(); });
    done.wait();
  }
  { std::unique_lock<std::shared_mutex> guard(controller_lock_); }
  settings_.network_queue.reset();
}

std::shared_ptr<NetSenderSideCongestionController>
VXNetSenderSideCongestionControllerNode::controller() {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  return controller_;
}

size_t VXNetSenderSideCongestionControllerNode::layer_count() {
  std::lock_guard<std::mutex> guard(stream_lock_);
  return layers_.size();
}

void VXNetSenderSideCongestionControllerNode::PostToNetwork(std::function<void()> task) {
  if (!settings_.network_queue) {
    task();
    return;
  }
  std::unique_ptr<VXQueuedTask> owned = MakeVXClosureTask(std::move(task));
  settings_.network_queue->post_closure(owned);
}

// ---- states ----

int32_t VXNetSenderSideCongestionControllerNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    create_message_queue(1, 1);
    for (int32_t type : {kMsgRouteChanged, kMsgFramesAcknowledged, kMsgAddressedCopy}) {
      const int32_t ret = subscribe(VXMessageFilter(type));
      if (ret != 0) {
        RTC_LOG(LS_WARNING) << "handler(" << name()
                            << ") message_filter subscribe error, msg_type: " << type
                            << ", ret: " << ret;
      }
    }
    if (StartController() != 0) return 1;
  } else if (to == kVXStatePlaying && channel_profile_ == 3) {
    if (StartController() != 0) return 1;
  }
  if (to == kVXStatePlaying) {
    std::shared_lock<std::shared_mutex> shared(controller_lock_);
    std::lock_guard<std::mutex> guard(stream_lock_);
    for (const auto& [key, layer] : layers_) {
      ApplyStreamSettings(static_cast<uint32_t>(key), layer.media_ssrc);
    }
  }
  if (to == kVXStateNull) StopPacer();
  return 0;
}

int32_t VXNetSenderSideCongestionControllerNode::StartController() {
  StopPacer();
  std::unique_lock<std::shared_mutex> guard(controller_lock_);
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (pipeline() == nullptr) RTC_LOG(LS_ERROR) << "no pipeline when try to get global context";
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "no global context when ready to play";
    return 1;
  }
  SendSideConfigs configs = SendSideConfigsFromSettings(context->settings().network);
  if (detector_mode_) configs.rates.max_bps = int64_t{settings_.max_bitrate_kbps} * 1000;
  controller_ = std::make_shared<NetSenderSideCongestionController>(
      configs.congestion, configs.pacer, configs.feature, clock_, configs.rates,
      BandwidthAllocationConfig(), channel_profile_, detector_mode_);
  controller_->SetSendPacketCallback([this](std::unique_ptr<VXNetRtpPacket> packet, int32_t kind,
                                            int32_t type, uint32_t id, int32_t value) {
    OnPacketSent(std::move(packet), kind, type, id, value);
  });
  controller_->SetPostTaskCallback([this](std::function<void()> task) { PostToNetwork(std::move(task)); });
  const bool air_play = configs.congestion.air_play.value_or(false) && channel_profile_ == 3;

  if (!settings_.period_task) {
    RTC_LOG(LS_WARNING) << "no period task for pacedsender!";
    pacer_enabled_ = false;
  } else if (pacer_enabled_) {
    if (air_play && !detector_mode_) {
      RTC_LOG(LS_INFO) << "use air play policy, we no need pacedsender!";
    } else {
      pacer_queue_ = CreateVXTaskQueue("VXPacedQueue", 0);
      StartPeriodicTasks();
    }
  }
  return 0;
}

void VXNetSenderSideCongestionControllerNode::StartPeriodicTasks() {
  pacer_task_ = RepeatingTaskHandle::Start(pacer_queue_.get(), [this]() -> int32_t {
    std::shared_lock<std::shared_mutex> guard(controller_lock_);
    const int64_t period = settings_.pacer_period_ms;
    if (!controller_) return static_cast<int32_t>(period);
    return static_cast<int32_t>(std::clamp<int64_t>(controller_->Process(), 0, period));
  });
  if (detector_mode_ || !settings_.network_queue) return;
  stats_task_.Stop();
  // The rate update of the statistics tick: the controller's estimate goes to
  // its pacer every 100 ms.
  stats_task_ = RepeatingTaskHandle::Start(settings_.network_queue.get(), [this]() -> int32_t {
    std::shared_lock<std::shared_mutex> guard(controller_lock_);
    if (controller_) {
      controller_->OnProcessInterval(NowMs());
      // The receive side reads the estimate for its low-bandwidth feedback.
      VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
      if (context != nullptr) context->send_side_estimate_bps = controller_->last_target_bps();
    }
    return static_cast<int32_t>(kStatsPeriodMs);
  });
}

void VXNetSenderSideCongestionControllerNode::StopPacer() {
  pacer_task_.Stop();
  pacer_queue_.reset();
}

// ---- messages ----

bool VXNetSenderSideCongestionControllerNode::handle_message(const VXMessage& message) {
  switch (message.type()) {
    case kMsgRouteChanged: {
      if (state() != kVXStatePlaying) return false;
      NetworkRouteRecord record;
      RateConstraints& r = record.constraints;
      r.at_time_us = NowMs() * 1000;
      r.min_bps = 200000;
      r.max_bps = 5000000;
      r.start_bps = 2000000;
      bool peer_to_peer = false;
      VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
      if (context != nullptr) {
        const RateConstraints configured =
            SendSideConfigsFromSettings(context->settings().network).rates;
        if (configured.min_bps) r.min_bps = configured.min_bps;
        if (configured.max_bps) r.max_bps = configured.max_bps;
        if (configured.start_bps) r.start_bps = configured.start_bps;
        peer_to_peer = context->enable_screen_cast_p2p.load() && context->is_p2p_connected.load();
      }
      if (peer_to_peer) r.start_bps = r.max_bps;
      record.route_flag = peer_to_peer ? 1 : 0;
      PostToNetwork([this, record]() {
        std::shared_lock<std::shared_mutex> guard(controller_lock_);
        if (controller_) controller_->OnNetworkRouteReport(record);
      });
      return true;
    }
    case kMsgFramesAcknowledged: {
      const uint32_t id = message.get_u32(3).value_or(0);
      if (id == 0) return false;
      const VXMessageValue* ids = nullptr;
      auto field = message.fields().find(1025);
      if (field != message.fields().end()) ids = &field->second;
      if (ids == nullptr || ids->data() == nullptr) return false;
      const uint32_t ssrc = message.get_u32(1006).value_or(0);
      const auto* bytes = static_cast<const uint8_t*>(ids->data());
      std::vector<uint16_t> frame_ids;
      for (uint64_t i = 0; i + 1 < ids->size(); i += 2) {
        uint16_t frame_id = 0;
        std::memcpy(&frame_id, bytes + i, sizeof(frame_id));
        frame_ids.push_back(frame_id);
      }
      std::shared_lock<std::shared_mutex> guard(controller_lock_);
      if (!frame_ids.empty() && controller_) {
        controller_->OnFramesAcknowledged(id, ssrc, frame_ids);
      }
      return true;
    }
    case kMsgAddressedCopy:
      return queue_if_addressed(message);
    default:
      return false;
  }
}

// ---- stream registry ----

VXInputPort* VXNetSenderSideCongestionControllerNode::request_new_input_port(
    const VXPortProperties& properties) {
  bool has_id = false;
  const uint32_t id = SsccPropertyU32(properties, kSsccPortPipelineId, 0, &has_id);
  if (!has_id) {
    RTC_LOG(LS_ERROR) << "error! new input port but not provide pipeline_id value";
    return nullptr;
  }
  const uint32_t index = SsccPropertyU32(properties, kSsccPortSimulcastIndex, 0, nullptr);
  const bool screen = SsccPropertyBool(properties, kSsccPortScreen);
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "get global_context null pointer";
    return nullptr;
  }
  VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(id));
  if (track == nullptr) {
    RTC_LOG(LS_ERROR) << "no find pipeline id " << id << " in global ctx";
    return nullptr;
  }
  if (index >= track->media_ssrcs.size()) {
    RTC_LOG(LS_ERROR) << "no media ssrc for subid: " << id << ", simid: " << index;
    return nullptr;
  }
  const uint32_t ssrc = static_cast<uint32_t>(track->media_ssrcs[index]);
  RTC_LOG(LS_INFO) << "subid: " << id << ", simid: " << index << ", media_ssrc: " << ssrc;
  {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    std::lock_guard<std::mutex> guard(stream_lock_);
    layers_.emplace(LayerKey(id, index), Layer{ssrc, SsccStreamKind(track->media_type, screen)});
    RTC_LOG(LS_INFO) << " playing subid: " << id << ", simid: " << index
                     << ", media_type: " << track->media_type;
    ApplyStreamSettings(id, layers_[LayerKey(id, index)].media_ssrc);
  }
  VXInputPort* port = VXNode::request_new_input_port(properties);
  {
    std::shared_lock<std::shared_mutex> shared(controller_lock_);
    ApplyStreamSettings(id, ssrc);
  }
  const int32_t kind = SsccStreamKind(track->media_type, screen);
  PostToNetwork([this, id, kind]() {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    if (!controller_) return;
    controller_->AddPipeline(id, SsccCategoryValue(*controller_, kind), kind);
  });
  return port;
}

void VXNetSenderSideCongestionControllerNode::ApplyStreamSettings(uint32_t id, uint32_t ssrc) {
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "get global_context null pointer";
    return;
  }
  VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(id));
  if (track == nullptr || !controller_) return;
  for (const auto& e : track->rtp_extensions) {
    controller_->SetHeaderExtension(id, ssrc, static_cast<uint8_t>(e.type), e.id);
  }
  bool payload_type_set = false;
  for (const auto& [media_pt, rtx_pt] : track->rtx_payload_types) {
    controller_->SetRtxPayloadType(id, rtx_pt, media_pt);
    payload_type_set = payload_type_set || rtx_pt != 0;
  }
  bool no_zero_ssrc = true;
  for (const auto& [media, rtx] : track->rtx_ssrcs) {
    controller_->SetRtxSsrc(id, rtx, media);
    no_zero_ssrc = no_zero_ssrc && rtx != 0;
  }
  controller_->SetRtxStatus(id, ssrc, payload_type_set && no_zero_ssrc ? 3 : 0);
  if (!track->mid.empty()) controller_->SetMid(id, ssrc, track->mid);
  if (!track->rid.empty()) controller_->SetRepairedRid(id, ssrc, track->rid);
}

void VXNetSenderSideCongestionControllerNode::remove_input_port(VXInputPort* port) {
  bool has_id = false;
  const uint32_t id = SsccPortU32(port, kSsccPortPipelineId, 0, &has_id);
  if (!has_id) {
    RTC_LOG(LS_ERROR) << "error! new input port but not provide sublinepipe_id value";
    return;
  }
  const uint32_t index = SsccPortU32(port, kSsccPortSimulcastIndex, 0, nullptr);
  {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    RemoveLayer(id, index);
  }
  VXNode::remove_input_port(port);
}

void VXNetSenderSideCongestionControllerNode::release_input_port_by_pipeline_id(uint32_t id) {
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  VXTrackStreamInfo* track =
      context != nullptr ? context->find_track_info(static_cast<int32_t>(id)) : nullptr;
  const size_t layers = track != nullptr ? track->media_ssrcs.size() : 0;
  for (size_t index = 0; index < layers; ++index) {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    RemoveLayer(id, static_cast<uint32_t>(index));
  }
  PostToNetwork([this, id]() {
    std::shared_lock<std::shared_mutex> shared(controller_lock_);
    if (controller_) controller_->RemovePipeline(id);
  });
  VXNode::release_input_port_by_pipeline_id(id);
}

void VXNetSenderSideCongestionControllerNode::RemoveLayer(uint32_t id, uint32_t index) {
  VXGlobalContext* context = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "get global_context null pointer";
    return;
  }
  VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(id));
  if (track == nullptr) {
    RTC_LOG(LS_ERROR) << "no find pipeline id " << id << " in global ctx";
    return;
  }
  if (index >= track->media_ssrcs.size()) return;
  const uint32_t ssrc = static_cast<uint32_t>(track->media_ssrcs[index]);
  const uint32_t fec_ssrc = index < track->fec_ssrcs.size() ? track->fec_ssrcs[index] : 0;
  RTC_LOG(LS_INFO) << "pipelineId: " << id << ", simid: " << index << ", media_ssrc: " << ssrc
                   << ", fec_ssrc: " << fec_ssrc;
  size_t left = 0;
  bool registered = false;
  {
    std::lock_guard<std::mutex> guard(stream_lock_);
    const uint64_t key = LayerKey(id, index);
    if (active_layers_.erase(key) != 0) {
      RTC_LOG(LS_INFO) << " remove active simulsubid map ssrc: " << ssrc << ", subid: " << id
                       << ", simid: " << index;
    }
    registered = layers_.erase(key) != 0;
    left = layers_.size();
  }
  // The pipeline releases a sub-pipeline once per port: later rounds find
  // the layers gone and must not announce the route change again.
  if (!controller_ || !registered) return;
  controller_->RemoveStream(id, ssrc, fec_ssrc);
  if (notify_when_empty_ && left == 0) {
    PostToNetwork([this]() {
      std::shared_lock<std::shared_mutex> guard(controller_lock_);
      if (controller_) controller_->OnRouteChange();
    });
  }
}

// ---- packets ----

int32_t VXNetSenderSideCongestionControllerNode::on_push_buffer(VXInputPort* port,
                                                                std::unique_ptr<VXBuffer> buffer) {
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "error! state is not playing! not process input packet";
    return kRefused;
  }
  std::shared_lock<std::shared_mutex> shared(controller_lock_);
  const int64_t now = NowMs();
  bool has_id = false;
  const uint32_t id = SsccPortU32(port, kSsccPortPipelineId, 0, &has_id);
  if (!has_id) {
    RTC_LOG(LS_ERROR) << "error! input port has not pipeline_id property";
    return kRefused;
  }
  const uint32_t index = SsccPortU32(port, kSsccPortSimulcastIndex, 0, nullptr);
  const uint64_t key = LayerKey(id, index);
  uint32_t media_ssrc = 0;
  int32_t kind = 0;
  {
    std::lock_guard<std::mutex> guard(stream_lock_);
    auto layer = layers_.find(key);
    if (layer == layers_.end()) {
      RTC_LOG(LS_ERROR) << "error! input port has not registered media_type property";
      return kRefused;
    }
    media_ssrc = layer->second.media_ssrc;
    kind = layer->second.kind;
    active_layers_[key] = now;
    for (auto it = active_layers_.begin(); it != active_layers_.end();) {
      it = now >= it->second + kSsccActiveLayerMs ? active_layers_.erase(it) : std::next(it);
    }
  }
  if (!controller_ || !buffer) return 0;
  const VXRtpMeta* meta = buffer->rtp_meta();
  const int32_t media_type = meta != nullptr ? meta->media_type : 0;
  const int32_t packet_type = meta != nullptr ? meta->packet_type : 0;
  const VXMessageValue* screen_value = port != nullptr ? port->find_property(kSsccPortScreen) : nullptr;
  const bool screen = screen_value != nullptr && screen_value->as_bool();
  controller_->OnRtpPacket(id, media_ssrc, media_type, packet_type,
                           std::make_unique<VXNetRtpPacket>(std::move(buffer)), screen);
  // The controller keeps an existing registration.
  controller_->AddPipeline(id, SsccCategoryValue(*controller_, kind), kind);
  return 0;
}

int32_t VXNetSenderSideCongestionControllerNode::on_push_buffers(VXInputPort* port,
                                                                 VXBufferBatch* batch) {
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "error! state is not playing! not process input packet";
    return kRefused;
  }
  if (batch == nullptr) return 0;
  const size_t total = batch->buffers.size();
  for (size_t i = 0; i < total; ++i) {
    const int32_t result = on_push_buffer(port, std::move(batch->buffers[i]));
    if (result != 0) {
      RTC_LOG(LS_ERROR) << "error! process push buffer once fail!" << " push_num: " << i + 1
                        << " total: " << total;
      return result;
    }
  }
  return 0;
}

void VXNetSenderSideCongestionControllerNode::OnPacketSent(std::unique_ptr<VXNetRtpPacket> packet,
                                                           int32_t /*kind*/, int32_t packet_type,
                                                           uint32_t /*sub_pipeline_id*/,
                                                           int32_t /*value*/) {
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "error! state is not playing! not process output packet";
    return;
  }
  if (!packet) {
    RTC_LOG(LS_ERROR) << "rtp packet null pointer";
    return;
  }
  if (VXRtpMeta* meta = packet->meta()) meta->packet_type = packet_type;
  VXOutputPort* output = first_output_port();
  if (output != nullptr) output->push_buffer(packet->Release());
}

// ---- feedback ----

void VXNetSenderSideCongestionControllerNode::on_send_over(bool sent, int64_t transport_seq,
                                                           int64_t send_time_ms) {
  if (!sent) return;
  PostToNetwork([this, transport_seq, send_time_ms]() {
    std::shared_lock<std::shared_mutex> guard(controller_lock_);
    if (!controller_) return;
    SentPacketNotice notice;
    notice.packet_id = static_cast<uint16_t>(transport_seq);
    notice.send_time_ms = send_time_ms;
    controller_->OnSentPacket(notice);
  });
}

void VXNetSenderSideCongestionControllerNode::on_qos_feedback(const VXNetQoSFeedbackInfo& info,
                                                              int64_t /*time_ms*/) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnQosFeedback(info);
}

void VXNetSenderSideCongestionControllerNode::on_nack(
    uint32_t sub_pipeline_id, uint32_t media_ssrc, const std::vector<uint16_t>& sequence_numbers) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnNack(sub_pipeline_id, media_ssrc, sequence_numbers);
}

void VXNetSenderSideCongestionControllerNode::on_rtcp_feedback(uint32_t /*unused*/,
                                                               uint32_t bitrate_bps,
                                                               int64_t time_ms) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnRemoteBitrate(bitrate_bps, time_ms);
}

void VXNetSenderSideCongestionControllerNode::on_packet_loss_feedback(uint8_t, uint8_t, uint8_t,
                                                                      int64_t, uint32_t) {
  // The network controller takes no remote quality figures.
}

void VXNetSenderSideCongestionControllerNode::on_report_blocks(std::list<VXNetReportBlock>&& blocks,
                                                               int64_t rtt_ms, int64_t time_ms,
                                                               uint32_t value) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) {
    controller_->OnReportBlocks(blocks, static_cast<uint64_t>(std::max<int64_t>(rtt_ms, 0)),
                                time_ms, value);
  }
}

void VXNetSenderSideCongestionControllerNode::on_transport_feedback(
    const std::vector<uint8_t>& packet, int64_t receive_ms) {
  const uint16_t length = static_cast<uint16_t>(packet.size());
  if (packet.empty() || length == 0) return;
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnTransportFeedbackData(packet.data(), length, receive_ms);
}

// ---- factory ----

std::unique_ptr<VXNode> VXNetSenderSideCongestionControllerNodeFactory::create(
    VXNodeConfig* config) {
  static const VXSystemClock kSsccClock;
  VXNetSenderSideCongestionControllerNode::Settings settings;
  if (auto* c = dynamic_cast<VXNetSenderSideCongestionControllerConfig*>(config)) {
    settings.pacer_enable = c->switch_a != 0;
    settings.pacer_period_ms = c->count;
    settings.period_task = c->switch_b != 0;
    settings.max_bitrate_kbps = c->probe_value;
    settings.network_queue = c->task_queue;
  }
  return std::make_unique<VXNetSenderSideCongestionControllerNode>(&kSsccClock, settings);
}

}  // namespace vexa
