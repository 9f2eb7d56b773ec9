#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"

#include <algorithm>
#include <array>
#include <any>
#include <cstring>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/core/vx_stall_counter.h"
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
// The packet category of a stream kind's media packets: 0 audio (and the
// third kind), 3 video, 6 screen and any other kind.
int32_t SsccMediaCategory(int32_t kind) {
  if (kind == 1 || kind == 3 || kind == 5) return 0;
  return kind == 2 ? 3 : 6;
}

uint8_t SsccCategoryValue(NetSenderSideCongestionController& controller, int32_t kind) {
  const int32_t media_category = SsccMediaCategory(kind);
  const std::map<int32_t, int32_t> priorities = controller.category_priorities();
  auto it = priorities.find(media_category);
  return static_cast<uint8_t>(it == priorities.end() ? 0 : it->second);
}

// The layer a sent packet counts for: audio 0; video media, FEC and
// retransmission packets the position of their media stream in the
// record's lists; -1 for any other packet.
int32_t SsccSentLayerIndex(const VXTrackStreamInfo& track, int32_t media_class,
                           int32_t packet_type, uint32_t ssrc) {
  if (media_class == 1) return 0;
  if (media_class != 2) return -1;
  uint32_t media_ssrc = ssrc;
  if (packet_type == 1) {
    for (size_t i = 0; i < track.fec_ssrcs.size(); ++i) {
      if (track.fec_ssrcs[i] == ssrc) return static_cast<int32_t>(i);
    }
    return -1;
  }
  if (packet_type == 2) {
    bool listed = false;
    for (const auto& [media, rtx] : track.rtx_ssrcs) {
      if (rtx == ssrc) {
        media_ssrc = media;
        listed = true;
        break;
      }
    }
    if (!listed) return -1;
  } else if (packet_type != 4) {
    return -1;
  }
  for (size_t i = 0; i < track.media_ssrcs.size(); ++i) {
    if (static_cast<uint32_t>(track.media_ssrcs[i]) == media_ssrc) return static_cast<int32_t>(i);
  }
  return -1;
}

// Slot of the per-type send counters: 0 media, 1 FEC, 2 retransmission.
int SsccTypeSlot(int32_t packet_type) {
  switch (packet_type) {
    case 4: return 0;
    case 1: return 1;
    case 2: return 2;
    default: return -1;
  }
}

// The audio send bitrate range of the global context, 58000 bps when unset.
int32_t SsccAudioBitrate(const VXGlobalContext* context, bool maximum) {
  const int32_t value = context == nullptr ? 0
                        : maximum          ? context->audio_max_bitrate_bps.load()
                                           : context->audio_min_bitrate_bps.load();
  return value > 0 ? value : VXNetSenderSideCongestionControllerNode::kDefaultAudioBitrateBps;
}

}  // namespace

VXNetSenderSideCongestionControllerNode::VXNetSenderSideCongestionControllerNode(
    const VXClock* clock, const Settings& settings)
    : clock_(clock),
      settings_(settings),
      pacer_enabled_(settings.pacer_enable),
      detector_mode_(settings.max_bitrate_kbps > 0) {
  if (settings_.pacer_period_ms == 0) settings_.pacer_period_ms = 5;
  last_tick_ms_ = NowMs();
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
  return layer_ssrcs_.size();
}

size_t VXNetSenderSideCongestionControllerNode::active_layer_count() {
  std::lock_guard<std::mutex> guard(stream_lock_);
  return active_layers_.size();
}

bool VXNetSenderSideCongestionControllerNode::has_records(uint32_t sub_pipeline_id) {
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  return track_infos_.count(sub_pipeline_id) != 0 && pipeline_infos_.count(sub_pipeline_id) != 0;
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
    for (const auto& [key, ssrc] : layer_ssrcs_) {
      layer_kinds_.emplace(key, 0);
      ApplyStreamSettings(static_cast<uint32_t>(key), ssrc);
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
  SendSideConfigs configs;
  BandwidthAllocationConfig allocation;
  std::map<int32_t, int32_t> priorities;
  if (!ReadSettings(context, &configs, &allocation, &priorities)) return 1;
  if (detector_mode_) configs.rates.max_bps = int64_t{settings_.max_bitrate_kbps} * 1000;
  controller_ = std::make_shared<NetSenderSideCongestionController>(
      configs.congestion, configs.pacer, configs.feature, clock_, configs.rates, allocation,
      channel_profile_, detector_mode_);
  // The callback belongs to the controller: the controller outlives it.
  NetSenderSideCongestionController* owner = controller_.get();
  controller_->SetSendPacketCallback([this, owner](std::unique_ptr<VXNetRtpPacket> packet,
                                                   int32_t kind, int32_t type, uint32_t id,
                                                   int32_t value) {
    OnPacketSent(owner, std::move(packet), kind, type, id, value);
  });
  controller_->SetPacerControlCallback(
      [this](uint32_t id, uint32_t ssrc, VXPacerControlInfo* info) {
        OnPacerControl(id, ssrc, info);
      });
  controller_->SetFirstQueryCallback(
      [this](uint32_t id, uint32_t ssrc) { return QueryLayerRate(id, ssrc, false); });
  controller_->SetSecondQueryCallback(
      [this](uint32_t id, uint32_t ssrc) { return QueryLayerRate(id, ssrc, true); });
  controller_->SetPriorityByCategory(priorities);
  controller_->SetSendStateCallback([this](uint32_t id, uint32_t ssrc, bool flag, int64_t value) {
    OnSendState(id, ssrc, flag, value);
  });
  controller_->SetPostTaskCallback([this](std::function<void()> task) { PostToNetwork(std::move(task)); });
  if (detector_mode_) {
    controller_->SetDetectorResultCallback([this](uint32_t id, int32_t kbps, float loss,
                                                  int32_t rtt_ms, int32_t jitter_ms,
                                                  int32_t score) {
      OnDetectorResult(id, kbps, loss, rtt_ms, jitter_ms, score);
    });
  }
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

bool VXNetSenderSideCongestionControllerNode::ReadSettings(
    VXGlobalContext* context, SendSideConfigs* configs, BandwidthAllocationConfig* allocation,
    std::map<int32_t, int32_t>* category_priorities) {
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "no global context when ready to play";
    return false;
  }
  const VXNetworkSettings& network = context->settings().network;
  const std::shared_ptr<const VnmConfigure> configure = context->network_configure();
  *configs = SendSideConfigsFromSettings(network, configure.get());
  configs->feature.stats_period_ms = static_cast<int32_t>(kStatsPeriodMs);
  configs->feature.stats_fixed_value = kFeatureFixedValue;
  configs->rates.at_time_us = NowMs() * 1000;
  *allocation = AllocationConfigFromSettings(network, configure.get());
  *category_priorities = network.send_priority;
  pacer_enabled_ = network.enable_pacer;
  bitrate_report_enabled_ =
      configure != nullptr && configure->enable_xr_stream_bitrate_send.value_or(false);
  notify_when_empty_ = network.enable_sendside_reset;
  channel_profile_ = context->channel_profile.load();
  const int32_t min_video_kbps = network.target_video_minbr;
  min_video_bitrate_bps_ = min_video_kbps > 0 ? min_video_kbps * 1000 : kDefaultMinVideoBitrateBps;
  return true;
}

void VXNetSenderSideCongestionControllerNode::on_queued_message(
    std::unique_ptr<VXMessage> /*message*/) {
  PostToNetwork([this]() { Reconfigure(); });
}

void VXNetSenderSideCongestionControllerNode::Reconfigure() {
  std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
  SendSideConfigs configs;
  BandwidthAllocationConfig allocation;
  std::map<int32_t, int32_t> priorities;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    if (context == nullptr || !context->settings().network.enable_network_configure_update) return;
    if (!ReadSettings(context, &configs, &allocation, &priorities)) return;
  }
  if (detector_mode_) configs.rates.max_bps = int64_t{settings_.max_bitrate_kbps} * 1000;
  if (controller_) {
    controller_->UpdateConfig(configs.congestion, configs.pacer, configs.feature, configs.rates,
                              allocation, channel_profile_);
  }
  if (!settings_.period_task) {
    RTC_LOG(LS_WARNING) << "no period task for pacedsender!";
    pacer_enabled_ = false;
  }
  std::lock_guard<std::mutex> guard(stream_lock_);
  if (!controller_) return;
  std::map<int32_t, int32_t> handed = priorities;  // the controller takes the map's entries
  controller_->SetPriorityByCategory(handed);
  int32_t content_mode = 1;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    content_mode = content_mode_;
  }
  for (const auto& [key, kind] : layer_kinds_) {
    const uint32_t id = static_cast<uint32_t>(key);
    controller_->UpdatePipelineAllocation(
        id, kind, kind == 4 ? std::optional<int32_t>(content_mode) : std::nullopt);
    auto priority = priorities.find(SsccMediaCategory(kind));
    if (priority != priorities.end()) {
      controller_->SetPipelineCategory(id, static_cast<uint8_t>(priority->second));
    }
  }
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
  // The statistics tick, at most every 100 ms whoever started the last one.
  stats_task_ = RepeatingTaskHandle::Start(settings_.network_queue.get(), [this]() -> int32_t {
    const int64_t now = NowMs();
    std::shared_lock<std::shared_mutex> guard(controller_lock_);
    if (now - last_stats_ms_.load() >= kStatsPeriodMs) {
      StatsTick(now);
      last_tick_ms_ = now;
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

VXGlobalContext* VXNetSenderSideCongestionControllerNode::GlobalContext() {
  VXPipeline* owner = pipeline();
  if (owner == nullptr) {
    RTC_LOG(LS_ERROR) << "no pipeline when try to get global context";
    return nullptr;
  }
  return owner->global_context();
}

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
  VXInputPort* port = nullptr;
  int32_t kind = 0;
  {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    uint32_t ssrc = 0;
    int32_t media_type = 0;
    {
      std::lock_guard<std::recursive_mutex> registry(registry_lock_);
      VXGlobalContext* context = GlobalContext();
      if (context == nullptr) {
        RTC_LOG(LS_ERROR) << "get global_context null pointer";
        return nullptr;
      }
      const int32_t key = static_cast<int32_t>(id);
      VXTrackStreamInfo* track = context->find_track_info(key);
      if (track == nullptr) {
        RTC_LOG(LS_ERROR) << "no find pipeline id " << id << " in global ctx";
        return nullptr;
      }
      // A layer the record does not list cannot be told apart: refused.
      if (index >= track->media_ssrcs.size()) {
        RTC_LOG(LS_ERROR) << "no media ssrc for subid: " << id << ", simid: " << index;
        return nullptr;
      }
      track_infos_.emplace(id, track);
      pipeline_infos_.emplace(id, context->find_pipeline_info(key));
      ssrc = static_cast<uint32_t>(track->media_ssrcs[index]);
      RTC_LOG(LS_INFO) << "subid: " << id << ", simid: " << index << ", media_ssrc: " << ssrc;
      media_type = track->media_type;
      if (media_type == 2) {
        video_encode_infos_.emplace(id, context->find_video_encode_info(key));
        video_send_infos_.emplace(id, context->find_video_send_info(key));
      } else if (media_type == 1) {
        audio_encode_infos_.emplace(id, context->find_audio_encode_info(key));
        audio_send_infos_.emplace(id, context->find_audio_send_info(key));
      }
    }
    kind = SsccStreamKind(media_type, screen);
    uint32_t stored_ssrc = ssrc;
    {
      std::lock_guard<std::mutex> guard(stream_lock_);
      const uint64_t layer = LayerKey(id, index);
      stored_ssrc = layer_ssrcs_.emplace(layer, ssrc).first->second;
      layer_kinds_.emplace(layer, kind);
      RTC_LOG(LS_INFO) << " playing subid: " << id << ", simid: " << index
                       << ", media_type: " << media_type;
      ApplyStreamSettings(id, stored_ssrc);
    }
    port = VXNode::request_new_input_port(properties);
    ApplyStreamSettings(id, stored_ssrc);
  }
  // Registered with the controller on the network queue (after the
  // exclusive lock: without a queue the closure runs here).
  PostToNetwork([this, id, kind]() {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    if (!controller_) return;
    controller_->AddPipeline(id, SsccCategoryValue(*controller_, kind), kind);
  });
  return port;
}

void VXNetSenderSideCongestionControllerNode::ApplyStreamSettings(uint32_t id, uint32_t ssrc) {
  std::vector<VXRtpMeta::ExtensionMapping> extensions;
  std::map<uint8_t, uint8_t> rtx_payload_types;
  std::map<uint32_t, uint32_t> rtx_ssrcs;
  std::string mid;
  std::string rid;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    if (context == nullptr) {
      RTC_LOG(LS_ERROR) << "get global_context null pointer";
      return;
    }
    const VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(id));
    if (track == nullptr) return;
    extensions = track->rtp_extensions;
    rtx_payload_types = track->rtx_payload_types;
    rtx_ssrcs = track->rtx_ssrcs;
    mid = track->mid;
    rid = track->rid;
  }
  if (!controller_) return;
  for (const auto& e : extensions) {
    controller_->SetHeaderExtension(id, ssrc, static_cast<uint8_t>(e.type), e.id);
  }
  bool payload_type_set = false;
  for (const auto& [media_pt, rtx_pt] : rtx_payload_types) {
    controller_->SetRtxPayloadType(id, rtx_pt, media_pt);
    payload_type_set = payload_type_set || rtx_pt != 0;
  }
  bool no_zero_ssrc = true;
  for (const auto& [media, rtx] : rtx_ssrcs) {
    controller_->SetRtxSsrc(id, rtx, media);
    no_zero_ssrc = no_zero_ssrc && rtx != 0;
  }
  controller_->SetRtxStatus(id, ssrc, payload_type_set && no_zero_ssrc ? 3 : 0);
  if (!mid.empty()) controller_->SetMid(id, ssrc, mid);
  if (!rid.empty()) controller_->SetRepairedRid(id, ssrc, rid);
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
  size_t layers = 0;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    const VXTrackStreamInfo* track =
        context != nullptr ? context->find_track_info(static_cast<int32_t>(id)) : nullptr;
    layers = track != nullptr ? track->media_ssrcs.size() : 0;
  }
  for (size_t index = 0; index < layers; ++index) {
    std::unique_lock<std::shared_mutex> exclusive(controller_lock_);
    RemoveLayer(id, static_cast<uint32_t>(index));
  }
  PostToNetwork([this, id]() {
    std::shared_lock<std::shared_mutex> shared(controller_lock_);
    if (!controller_) return;
    controller_->RemovePipeline(id);
    StatsTick(NowMs());
  });
  VXNode::release_input_port_by_pipeline_id(id);
}

void VXNetSenderSideCongestionControllerNode::RemoveLayer(uint32_t id, uint32_t index) {
  uint32_t ssrc = 0;
  uint32_t fec_ssrc = 0;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    if (context == nullptr) {
      RTC_LOG(LS_ERROR) << "get global_context null pointer";
      return;
    }
    const VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(id));
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "no find pipeline id " << id << " in global ctx";
      return;
    }
    if (index >= track->media_ssrcs.size()) return;
    ssrc = static_cast<uint32_t>(track->media_ssrcs[index]);
    fec_ssrc = index < track->fec_ssrcs.size() ? track->fec_ssrcs[index] : 0;
    track_infos_.erase(id);
    pipeline_infos_.erase(id);
    if (track->media_type == 2) {
      video_encode_infos_.erase(id);
      video_send_infos_.erase(id);
    } else if (track->media_type == 1) {
      audio_encode_infos_.erase(id);
      audio_send_infos_.erase(id);
    }
    content_mode_ = 1;
    RTC_LOG(LS_INFO) << "pipelineId: " << id << ", simid: " << index << ", media_ssrc: " << ssrc
                     << ", fec_ssrc: " << fec_ssrc;
  }
  size_t left = 0;
  bool registered = false;
  {
    std::lock_guard<std::mutex> guard(stream_lock_);
    const uint64_t key = LayerKey(id, index);
    if (active_layers_.erase(key) != 0) {
      RTC_LOG(LS_INFO) << " remove active simulsubid map ssrc: " << ssrc << ", subid: " << id
                       << ", simid: " << index;
    }
    registered = layer_ssrcs_.erase(key) != 0;
    layer_kinds_.erase(key);
    left = layer_ssrcs_.size();
  }
  // The pipeline releases a sub-pipeline once per port: later rounds find
  // the layers gone and must not announce the route change again.
  if (controller_ && registered) {
    controller_->RemoveStream(id, ssrc, fec_ssrc);
    if (notify_when_empty_ && left == 0) {
      PostToNetwork([this]() {
        std::shared_lock<std::shared_mutex> guard(controller_lock_);
        if (controller_) controller_->OnRouteChange();
      });
    }
  }
  {
    std::lock_guard<std::mutex> guard(session_ids_lock_);
    last_session_ids_.erase(id);
  }
  std::lock_guard<std::mutex> guard(marker_session_ids_lock_);
  last_marker_session_ids_.erase(id);
}

void VXNetSenderSideCongestionControllerNode::AfterPacketPushed(uint32_t id, uint8_t category,
                                                                int32_t kind, bool screen,
                                                                const RtpPacketFrameInfo& frame,
                                                                int64_t push_ms) {
  std::shared_lock<std::shared_mutex> shared(controller_lock_);
  if (push_ms >= last_tick_ms_.load() + kStatsPeriodMs) {
    StatsTick(push_ms);
    last_tick_ms_ = push_ms;
  }
  if (!controller_) return;
  controller_->ForwardAllocationRecord(frame, id);
  controller_->AddPipeline(id, category, kind);
  if (!screen) return;
  std::optional<int32_t> changed;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    auto send = video_send_infos_.find(id);
    if (send != video_send_infos_.end() && send->second != nullptr &&
        send->second->content_mode != content_mode_) {
      content_mode_ = send->second->content_mode;
      changed = content_mode_;
    }
  }
  if (changed) controller_->UpdatePipelineAllocation(id, 4, changed);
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
  {
    std::lock_guard<std::mutex> guard(stream_lock_);
    auto layer = layer_ssrcs_.find(key);
    if (layer == layer_ssrcs_.end()) {
      RTC_LOG(LS_ERROR) << "error! input port has not registered media_type property";
      return kRefused;
    }
    media_ssrc = layer->second;
    active_layers_[key] = now;
    for (auto it = active_layers_.begin(); it != active_layers_.end();) {
      it = now >= it->second + kSsccActiveLayerMs ? active_layers_.erase(it) : std::next(it);
    }
  }
  if (!controller_ || !buffer) return 0;
  const VXRtpMeta* meta = buffer->rtp_meta();
  const int32_t media_type = meta != nullptr ? meta->media_type : 0;
  const int32_t packet_type = meta != nullptr ? meta->packet_type : 0;
  int64_t encoder_ns = 0;
  if (buffer->get_property(VXFourCC("venc"), &encoder_ns)) {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    auto encode = video_encode_infos_.find(id);
    if (encode != video_encode_infos_.end() && encode->second != nullptr) {
      VXVideoEncodeInfo& info = *encode->second;
      std::lock_guard<std::mutex> timing(info.send_timing_mutex);
      if (index < info.layer_encode_time_ms.size()) {
        info.layer_encode_time_ms[index] = encoder_ns / 1000000;
      }
    }
  }
  const VXMessageValue* screen_value = port != nullptr ? port->find_property(kSsccPortScreen) : nullptr;
  const bool screen = screen_value != nullptr && screen_value->as_bool();
  const int32_t kind = SsccStreamKind(media_type, screen);
  const uint8_t category = SsccCategoryValue(*controller_, kind);
  auto packet = std::make_unique<VXNetRtpPacket>(std::move(buffer));
  const RtpPacketFrameInfo frame = GetRtpPacketFrameInfo(*packet);
  PostToNetwork([this, id, category, kind, screen, frame, now]() {
    AfterPacketPushed(id, category, kind, screen, frame, now);
  });
  controller_->OnRtpPacket(id, media_ssrc, media_type, packet_type, std::move(packet), screen);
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

bool VXNetSenderSideCongestionControllerNode::IsNewerSessionId(uint16_t id, uint16_t previous) {
  const uint16_t difference = static_cast<uint16_t>(id - previous);
  if (difference == 0x8000) return id > previous;
  return difference != 0 && difference < 0x8000;
}

void VXNetSenderSideCongestionControllerNode::OnPacketSent(
    NetSenderSideCongestionController* controller, std::unique_ptr<VXNetRtpPacket> packet,
    int32_t kind, int32_t packet_type, uint32_t id, int32_t value) {
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "error! state is not playing! not process output packet";
    return;
  }
  if (!packet || packet->dropped()) {
    RTC_LOG(LS_ERROR) << "rtp packet null pointer";
    return;
  }
  const int32_t media_class = StreamKindClass(kind);
  const uint64_t size = packet->size();
  std::optional<uint16_t> session_id;
  const VXConstExtensionView session = packet->FindExtension(kRtpExtStreamEventSessionId);
  if (!session.empty() && session.size >= 2) {
    session_id = static_cast<uint16_t>((session.data[0] << 8) | session.data[1]);
  }
  VXRtpMeta* meta = packet->meta();
  if (meta != nullptr) meta->pipeline_id = id;
  const int64_t pacer_figure = controller != nullptr ? controller->GetPacerQueueFigure() : 0;
  const uint32_t ssrc = packet->Ssrc();
  const uint16_t sequence = packet->SequenceNumber();
  const bool marker = packet->Marker();
  // The frame's capture time, in ns; 0 or less: not known.
  const int64_t capture_ns = meta != nullptr ? meta->reference_time_ns : 0;
  int64_t encoder_ns = 0;
  const bool has_encoder_time = packet->buffer()->get_property(VXFourCC("venc"), &encoder_ns);
  const int64_t now_ns = clock_->now();
  const int64_t now_ms = now_ns / 1000000;

  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  // The transport reports the packet sent under this id (its transport-wide
  // sequence number), which the feedback adapter needs.
  if (meta != nullptr && value >= 0) meta->packet_id = value;
  VXGlobalContext* context = GlobalContext();
  VXPipelineInfo* pipeline_info = nullptr;
  const VXTrackStreamInfo* track = nullptr;
  int32_t layer = -1;
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << "no global context get";
  } else {
    {
      std::lock_guard<std::mutex> guard(context->pacer_queue_mutex);
      context->pacer_queue_window.add(static_cast<int32_t>(
          std::clamp<int64_t>(pacer_figure, 0, std::numeric_limits<int32_t>::max())));
    }
    context->engine_send_rate->update(size * 8);
    auto record = pipeline_infos_.find(id);
    if (record != pipeline_infos_.end()) pipeline_info = record->second;
    if (pipeline_info != nullptr && pipeline_info->send_rate) {
      pipeline_info->send_rate->update(size * 8);
    }
    auto found = track_infos_.find(id);
    if (found != track_infos_.end()) track = found->second;
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "transport_config is null";
    } else {
      layer = SsccSentLayerIndex(*track, media_class, packet_type, ssrc);
      if (pipeline_info != nullptr && layer >= 0) {
        std::lock_guard<std::mutex> guard(pipeline_info->send_stats_mutex);
        if (static_cast<size_t>(layer) < pipeline_info->send_layers.size()) {
          VXSendLayerStats& stats = pipeline_info->send_layers[layer];
          ++stats.packets;
          stats.bytes += size;
          const int type = SsccTypeSlot(packet_type);
          if (type >= 0) {
            ++stats.type_packets[type];
            if (!stats.type_rates[type]) {
              stats.type_rates[type] = std::make_shared<VXRateCounter>(100, 20);
            }
            stats.type_rates[type]->update(size * 8);
            if (stats.last_sequence[type] != -1) {
              const uint16_t step = static_cast<uint16_t>(sequence - stats.last_sequence[type]);
              stats.max_sequence_step[type] = std::max(stats.max_sequence_step[type], step);
            }
            stats.last_sequence[type] = sequence;
          }
        }
      }
    }
  }

  {
    std::lock_guard<std::mutex> guard(session_ids_lock_);
    auto last = last_session_ids_.find(id);
    if (last == last_session_ids_.end() ||
        (session_id && IsNewerSessionId(*session_id, last->second))) {
      VXMessage message(kMsgFirstSessionPacket);
      message.set_u32(3, id).set_u32(8, static_cast<uint32_t>(media_class))
          .set_u16(10, session_id.value_or(0)).set_i64(5, now_ns / 1000);
      send_message(message);
      last_session_ids_[id] = session_id.value_or(0);
    }
  }

  // Capture times of the layers that send this SSRC, and their stalls.
  if (media_class == 2 && capture_ns > 0 && track != nullptr && pipeline_info != nullptr) {
    int32_t threshold = static_cast<int32_t>(context->settings().network.video_stall_threshold);
    auto send = video_send_infos_.find(id);
    if (send != video_send_infos_.end() && send->second != nullptr &&
        send->second->content_mode == 1) {
      threshold = 1500;
    }
    std::lock_guard<std::mutex> guard(pipeline_info->send_stats_mutex);
    for (size_t i = 0; i < track->media_ssrcs.size() && i < pipeline_info->send_layers.size();
         ++i) {
      if (static_cast<uint32_t>(track->media_ssrcs[i]) != ssrc) continue;
      VXSendLayerStats& stats = pipeline_info->send_layers[i];
      if (capture_ns <= stats.last_capture_ns) continue;
      stats.last_capture_ns = capture_ns;
      if (!stats.stall) stats.stall = std::make_shared<VXStallCounter>(threshold);
      stats.stall->set_threshold(threshold);
      stats.stall->on_frame();
    }
  }

  if (media_class == 1 || (media_class == 2 && marker)) {
    std::lock_guard<std::mutex> guard(marker_session_ids_lock_);
    const uint16_t current = session_id.value_or(0);
    auto last = last_marker_session_ids_.find(id);
    if (last == last_marker_session_ids_.end() || last->second != current) {
      VXMessage message(kMsgFirstSessionFrame);
      message.set_u32(3, id).set_u32(8, static_cast<uint32_t>(media_class))
          .set_u16(10, current).set_i64(5, now_ns / 1000);
      send_message(message);
      last_marker_session_ids_[id] = current;
    }
  }

  if (meta != nullptr) meta->packet_type = packet_type;
  VXOutputPort* output = first_output_port();
  if (output != nullptr) output->push_buffer(packet->Release());

  // Capture-to-send delay of media packets, µs.
  if (packet_type != 4 || capture_ns <= 0 || context == nullptr) return;
  const int32_t delay = static_cast<int32_t>((now_ns - capture_ns + 500) / 1000);
  if (media_class == 2 && layer >= 0) {
    auto encode = video_encode_infos_.find(id);
    if (encode == video_encode_infos_.end() || encode->second == nullptr) return;
    VXVideoEncodeInfo& info = *encode->second;
    std::lock_guard<std::mutex> guard(info.send_timing_mutex);
    const size_t i = static_cast<size_t>(layer);
    if (i < info.layer_send_delay.size()) info.layer_send_delay[i].add(delay);
    if (has_encoder_time && i < info.layer_encode_time_ms.size() &&
        info.layer_encode_time_ms[i] != -1 && i < info.layer_encode_to_capture_ms.size() &&
        i < info.layer_encode_to_send_ms.size()) {
      info.layer_encode_to_capture_ms[i] = info.layer_encode_time_ms[i] - encoder_ns / 1000000;
      info.layer_encode_to_send_ms[i] = now_ms - encoder_ns / 1000000;
    }
  } else if (media_class == 1 && pipeline_info != nullptr) {
    std::lock_guard<std::mutex> guard(pipeline_info->send_stats_mutex);
    pipeline_info->send_delay.add(delay);
  }
}

// ---- statistics ----

void VXNetSenderSideCongestionControllerNode::stats_tick(int64_t now_ms) {
  std::shared_lock<std::shared_mutex> shared(controller_lock_);
  StatsTick(now_ms);
}

void VXNetSenderSideCongestionControllerNode::StatsTick(int64_t now_ms) {
  last_stats_ms_ = now_ms;
  if (!controller_) return;
  {
    std::lock_guard<std::mutex> guard(stream_lock_);
    for (const auto& [key, last_active] : active_layers_) {
      auto kind = layer_kinds_.find(key);
      if (kind == layer_kinds_.end()) {
        RTC_LOG(LS_WARNING) << "pipeline_id: " << key << " not register media type";
        continue;
      }
      uint32_t ssrc = 0;
      auto found = layer_ssrcs_.find(key);
      if (found == layer_ssrcs_.end()) {
        RTC_LOG(LS_WARNING) << "pipeline_id: " << key << " not register media ssrc";
      } else {
        ssrc = found->second;
      }
      UpdateLayerStats(StreamKindClass(kind->second), ssrc, static_cast<uint32_t>(key));
    }
  }
  ReportBitrateLimits(now_ms);
  if (bitrate_report_enabled_) ReportStreamBitrates(now_ms);
  WriteAllocations(now_ms);
  ExportControllerStats();
}

void VXNetSenderSideCongestionControllerNode::ExportControllerStats() {
  std::optional<VXNetworkControllerStats> state;
  controller_->GetNetworkControllerState(&state);
  PacerStats pacer;
  controller_->GetPacerStats(&pacer);
  const int64_t queue_bytes = controller_->GetPacerQueueFigure();
  std::map<StreamKey, std::pair<int32_t, int32_t>> histories;
  controller_->GetStreamHistoryStats(&histories);
  std::map<StreamKey, std::array<uint32_t, 7>> frames;
  controller_->GetStreamFrameStats(&frames);
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    if (context == nullptr) return;
    VXNetworkStateRecord& record = context->network_state();
    record.state_valid.store(state.has_value());
    if (state) {
      const VXNetworkControllerStats& st = *state;
      record.available_bitrate_bps.store(static_cast<uint32_t>(std::max(0, st.last_reported_target_bps)));
      record.delay_based_bps.store(st.delay_based_bps);
      record.loss_based_bps.store(st.loss_based_bps);
      record.receiver_estimate_bps.store(st.receiver_estimate_bps);
      record.prober_target_bps.store(st.prober_target_bps);
      record.delay_detector_state.store(st.delay_detector_state);
      record.rtt_ms.store(st.link_quality.rtt_ms);
      record.send_loss_percent.store(
          static_cast<uint32_t>(std::max(0, static_cast<int32_t>(st.link_quality.loss_fraction * 100))));
      record.remote_loss_percent.store(static_cast<uint32_t>(
          std::max(0, static_cast<int32_t>(st.link_quality.remote_quality_b * 100))));
      record.overuse_report.fetch_add(static_cast<uint64_t>(std::max(0, st.overuse_count)));
      record.loss_decrease_count.fetch_add(st.loss_decrease_count);
      record.estimate_decrease_count.fetch_add(st.estimate_decrease_count);
      if (st.link_quality.rtt_ms >= 1 && st.link_quality.rtt_ms <= 999999) {
        std::lock_guard<std::mutex> window(record.rtt_window_mutex);
        record.rtt_window.add(st.link_quality.rtt_ms);
      }
    } else {
      record.available_bitrate_bps.store(0);
    }
    record.pacer_queue_ms.store(pacer.average_queue_time_ms);
    record.pacer_expected_queue_ms.store(pacer.expected_queue_time_ms);
    record.pacer_queue_bytes.store(queue_bytes);
    record.last_update_ms.store(clock_->now() / 1000000);
  }
  std::lock_guard<std::mutex> guard(stream_lock_);
  for (const auto& [layer, last_active] : active_layers_) {
    auto kind = layer_kinds_.find(layer);
    auto found = layer_ssrcs_.find(layer);
    if (kind == layer_kinds_.end() || found == layer_ssrcs_.end()) continue;
    const uint32_t id = static_cast<uint32_t>(layer);
    const size_t index = static_cast<size_t>(layer >> 32);
    const StreamKey key = MakeStreamKey(id, found->second);
    VXSendStreamFigures figures;
    auto history = histories.find(key);
    if (history != histories.end()) {
      figures.history_figures[0] = history->second.first;
      figures.history_figures[1] = history->second.second;
    } else {
      figures.history_figures[0] = pacer.average_queue_time_ms;
      figures.history_figures[1] = pacer.expected_queue_time_ms;
    }
    auto frame = frames.find(key);
    const bool has_frame = frame != frames.end();
    if (has_frame) std::copy(frame->second.begin(), frame->second.end(), figures.frame_stats);
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    const int32_t media_class = StreamKindClass(kind->second);
    if (media_class == 2) {
      auto encode = video_encode_infos_.find(id);
      if (encode == video_encode_infos_.end() || encode->second == nullptr) continue;
      VXVideoEncodeInfo& info = *encode->second;
      std::lock_guard<std::mutex> timing(info.send_timing_mutex);
      if (index >= info.layer_send_figures.size()) continue;
      VXSendStreamFigures& target = info.layer_send_figures[index];
      target.history_figures[0] = figures.history_figures[0];
      target.history_figures[1] = figures.history_figures[1];
      // Frame statistics come every 2000 ms: the last ones stay in between.
      if (has_frame) std::copy(std::begin(figures.frame_stats), std::end(figures.frame_stats),
                               target.frame_stats);
    } else if (media_class == 1) {
      auto encode = audio_encode_infos_.find(id);
      if (encode == audio_encode_infos_.end() || encode->second == nullptr) continue;
      VXAudioEncodeInfo& info = *encode->second;
      std::lock_guard<std::mutex> send(info.send_figures_mutex);
      VXSendStreamFigures& target = info.stream_figures[found->second];
      target.history_figures[0] = figures.history_figures[0];
      target.history_figures[1] = figures.history_figures[1];
      if (has_frame) std::copy(std::begin(figures.frame_stats), std::end(figures.frame_stats),
                               target.frame_stats);
    }
  }
}

// ---- controller callbacks ----

void VXNetSenderSideCongestionControllerNode::OnDetectorResult(uint32_t id, int32_t kbps,
                                                               float loss, int32_t rtt_ms,
                                                               int32_t jitter_ms, int32_t score) {
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  VXGlobalContext* context = GlobalContext();
  if (context == nullptr) return;
  VXPipelineInfo* record = nullptr;
  auto known = pipeline_infos_.find(id);
  record = known != pipeline_infos_.end() ? known->second
                                          : context->find_pipeline_info(static_cast<int32_t>(id));
  if (record != nullptr) {
    std::lock_guard<std::mutex> guard(record->send_stats_mutex);
    record->probe_rtt_ms = rtt_ms;
    record->probe_jitter_ms = jitter_ms;
    record->probe_loss = loss;
    record->probe_bitrate_kbps = kbps;
    record->probe_score = score;
  }
  VXMessage message(kMsgProbeResult);
  message.set_u32(3, id).set_i64(5, clock_->now() / 1000);
  send_message(message);
}

namespace {

// Position of `ssrc` in the record's media SSRCs, or `missing`.
size_t SsccLayerOfSsrc(const VXTrackStreamInfo& track, uint32_t ssrc, size_t missing) {
  for (size_t i = 0; i < track.media_ssrcs.size(); ++i) {
    if (static_cast<uint32_t>(track.media_ssrcs[i]) == ssrc) return i;
  }
  return missing;
}

}  // namespace

void VXNetSenderSideCongestionControllerNode::OnPacerControl(uint32_t id, uint32_t ssrc,
                                                             const VXPacerControlInfo* info) {
  if (info == nullptr) return;
  const int64_t now = NowMs();
  constexpr size_t kNotListed = 0xFFFF;
  size_t index = kNotListed;
  bool known = false;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    auto track = track_infos_.find(id);
    if (track != track_infos_.end() && track->second != nullptr) {
      known = true;
      index = SsccLayerOfSsrc(*track->second, ssrc, kNotListed);
    }
    auto send = video_send_infos_.find(id);
    if (send != video_send_infos_.end() && send->second != nullptr) {
      VXVideoSendInfo& record = *send->second;
      if (info->flag) {
        if (index < record.pacer_flagged.size()) record.pacer_flagged[index] = 1;
        if (index < record.pacer_flag_time_ms.size()) record.pacer_flag_time_ms[index] = now;
        if (index < record.pacer_flag_since_ms.size()) record.pacer_flag_since_ms[index] = now;
      }
      if (index < record.pacer_layers.size()) record.pacer_layers[index].pacer_figure = info->figure;
    }
  }
  // A layer the pacer still has packets of stays active. The refresh takes
  // `stream_lock_`, which this callback must not: it is posted (to the
  // network queue, which outlives every controller restart).
  if (!known || index == kNotListed || info->figure < 1) return;
  const uint64_t key = LayerKey(id, static_cast<uint32_t>(index));
  PostToNetwork([this, key, now]() {
    std::lock_guard<std::mutex> guard(stream_lock_);
    active_layers_[key] = now;
  });
}

int VXNetSenderSideCongestionControllerNode::QueryLayerRate(uint32_t id, uint32_t ssrc,
                                                            bool feedback_rate) {
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  auto track = track_infos_.find(id);
  if (track == track_infos_.end() || track->second == nullptr) {
    return NetSenderSideCongestionController::kQueryUnknownPipeline;
  }
  auto send = video_send_infos_.find(id);
  if (send == video_send_infos_.end() || send->second == nullptr) {
    return NetSenderSideCongestionController::kQueryNoLayer;
  }
  const VXVideoSendInfo& record = *send->second;
  const size_t index = SsccLayerOfSsrc(*track->second, ssrc, record.pacer_layers.size());
  if (index >= record.pacer_layers.size()) return NetSenderSideCongestionController::kQueryNoLayer;
  if (record.pacer_layers[index].enabled == 0) {
    return NetSenderSideCongestionController::kQueryLayerDisabled;
  }
  if (!feedback_rate) return record.pacer_layers[index].pacing_bps;
  if (index >= record.pacer_feedback_kbps.size()) {
    return NetSenderSideCongestionController::kQueryNoLayer;
  }
  return static_cast<int>(std::clamp<int64_t>(int64_t{record.pacer_feedback_kbps[index]} * 1000,
                                              std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

void VXNetSenderSideCongestionControllerNode::OnSendState(uint32_t id, uint32_t ssrc, bool flag,
                                                          int64_t value) {
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  auto track = track_infos_.find(id);
  auto send = video_send_infos_.find(id);
  if (track == track_infos_.end() || track->second == nullptr ||
      send == video_send_infos_.end() || send->second == nullptr) {
    return;
  }
  VXVideoSendInfo& record = *send->second;
  const size_t index = SsccLayerOfSsrc(*track->second, ssrc, record.send_states.size());
  if (index >= record.send_states.size()) return;
  record.send_states[index] = value;
  if (flag && index < record.flagged_send_states.size()) record.flagged_send_states[index] = value;
}

void VXNetSenderSideCongestionControllerNode::UpdateLayerStats(int32_t media_class, uint32_t ssrc,
                                                               uint32_t id) {
  size_t index = 255;
  if (media_class == 1) {
    index = 0;
  } else if (media_class == 2) {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    auto track = track_infos_.find(id);
    if (track != track_infos_.end() && track->second != nullptr) {
      const auto& ssrcs = track->second->media_ssrcs;
      auto at = std::find(ssrcs.begin(), ssrcs.end(), static_cast<int32_t>(ssrc));
      if (at != ssrcs.end()) index = static_cast<size_t>(at - ssrcs.begin());
    }
  }
  int32_t f[5] = {0, 0, 0, 0, 0};
  controller_->GetSessionStats(id, ssrc, &f[0], &f[1], &f[2], &f[3], &f[4]);
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  if (GlobalContext() == nullptr) {
    RTC_LOG(LS_ERROR) << "get global_context null pointer";
    return;
  }
  auto record = pipeline_infos_.find(id);
  if (record == pipeline_infos_.end() || record->second == nullptr) return;
  VXPipelineInfo& info = *record->second;
  std::lock_guard<std::mutex> guard(info.send_stats_mutex);
  if (index >= info.send_layers.size()) return;
  int32_t* figures = info.send_layers[index].send_figures;
  figures[0] = f[2] + f[3];
  figures[1] = f[1];
  figures[2] = f[0];
  figures[3] = f[4];
}

void VXNetSenderSideCongestionControllerNode::ReportBitrateLimits(int64_t now_ms) {
  std::vector<BitrateLimits> limits;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    for (const auto& [id, track] : track_infos_) {
      if (track == nullptr) continue;
      BitrateLimits entry;
      entry.id = id;
      if (!track->windows_a.empty()) {
        VXTrackStreamInfo& record = *track;
        std::lock_guard<std::mutex> packetizer(record.packetizer_mutex);
        entry.figure1 = static_cast<uint32_t>(
            std::max<int64_t>(record.windows_a[0].sum_within(1000) / 100, 0));
        entry.figure2 =
            static_cast<uint32_t>(std::max<int64_t>(record.traffic_window.sum_within(1000), 0));
      }
      if (track->media_type == 1) {
        auto send = audio_send_infos_.find(id);
        if (send == audio_send_infos_.end() || send->second == nullptr) continue;
        entry.value = send->second->muted.load() ? 1 : 0;
        entry.min_bps = static_cast<uint32_t>(SsccAudioBitrate(context, false));
        entry.max_bps = static_cast<uint32_t>(SsccAudioBitrate(context, true));
      } else if (track->media_type == 2) {
        auto send = video_send_infos_.find(id);
        if (send == video_send_infos_.end() || send->second == nullptr) continue;
        entry.value = send->second->muted.load() ? 1 : 0;
        entry.min_bps = static_cast<uint32_t>(
            std::max(send->second->min_bitrate_bps, min_video_bitrate_bps_.load()));
        entry.max_bps = static_cast<uint32_t>(std::max(send->second->max_bitrate_bps, 0));
      } else {
        continue;
      }
      limits.push_back(entry);
    }
  }
  if (!controller_) return;
  for (const BitrateLimits& l : limits) {
    controller_->UpdateSessionObserverState(l.id, l.value, l.min_bps, l.max_bps, l.figure1,
                                            l.figure2, now_ms);
  }
}

void VXNetSenderSideCongestionControllerNode::ReportStreamBitrates(int64_t now_ms) {
  if (now_ms - last_bitrate_report_ms_ <= kBitrateReportPeriodMs - 1) return;
  last_bitrate_report_ms_ = now_ms;
  std::map<uint32_t, VXNetStreamBitrateInfo> report;
  uint32_t first_id = 0;
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    for (const auto& [id, track] : track_infos_) {
      if (first_id == 0) first_id = id;
      if (track == nullptr) continue;
      const std::vector<int32_t> ssrcs = track->media_ssrcs;
      if (track->media_type == 1) {
        const int32_t max_bps = SsccAudioBitrate(context, true);
        const int32_t min_bps = SsccAudioBitrate(context, false);
        for (int32_t ssrc : ssrcs) {
          report.emplace(static_cast<uint32_t>(ssrc), VXNetStreamBitrateInfo{max_bps, min_bps});
        }
      } else if (track->media_type == 2) {
        auto send = video_send_infos_.find(id);
        if (send == video_send_infos_.end() || send->second == nullptr) continue;
        const std::vector<VXLayerBitrateRange> layers = send->second->layer_bitrates;
        for (size_t i = 0; i < ssrcs.size() && i < layers.size(); ++i) {
          report.emplace(static_cast<uint32_t>(ssrcs[i]),
                         VXNetStreamBitrateInfo{layers[i].max_bps, layers[i].min_bps});
        }
      }
    }
  }
  VXMessage message(kMsgStreamBitrates);
  message.set_u32(3, first_id);
  message.set_object(1031, std::any(&report));
  send_message(message);
}

void VXNetSenderSideCongestionControllerNode::WriteAllocations(int64_t now_ms) {
  const std::map<int32_t, AllocationResult> results = controller_->OnProcessInterval(now_ms);
  std::map<uint32_t, VXNetworkBWA::SubPipelineStatus> statuses;
  for (const auto& [key, result] : results) {
    controller_->GetStreamAllocation(&statuses[static_cast<uint32_t>(key)],
                                     static_cast<uint32_t>(key));
  }
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  VXGlobalContext* context = GlobalContext();
  if (context == nullptr) {
    if (pipeline() != nullptr) RTC_LOG(LS_ERROR) << "get global_context null pointer";
    return;
  }
  const auto copy_blocks = [](const AllocationResult& result, std::mutex& mutex,
                              int32_t (&blocks)[2][6]) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      std::copy(std::begin(result.first_protection), std::end(result.first_protection),
                blocks[0]);
    }
    std::lock_guard<std::mutex> guard(mutex);
    std::copy(std::begin(result.second_protection), std::end(result.second_protection),
              blocks[1]);
  };
  for (const auto& [key, result] : results) {
    const uint32_t id = static_cast<uint32_t>(key);
    const int32_t target_bps = static_cast<int32_t>(result.allocated_bps);
    const int32_t send_bps = static_cast<int32_t>(result.final_rate_bps);
    const VXResiliencePercentages& figures = statuses[id].controller;
    auto track = track_infos_.find(id);
    const int32_t media_type =
        track != track_infos_.end() && track->second != nullptr ? track->second->media_type : 0;
    if (media_type == 1) {
      auto send = audio_send_infos_.find(id);
      if (send != audio_send_infos_.end() && send->second != nullptr) {
        send->second->allocated_send_bps = send_bps;
        copy_blocks(result, send->second->allocation_mutex, send->second->allocation_blocks);
      }
      auto encode = audio_encode_infos_.find(id);
      if (encode != audio_encode_infos_.end() && encode->second != nullptr) {
        encode->second->target_bitrate = target_bps;
        std::lock_guard<std::mutex> guard(encode->second->send_figures_mutex);
        encode->second->allocation_figures = figures;
      }
    } else if (media_type == 2) {
      auto send = video_send_infos_.find(id);
      if (send != video_send_infos_.end() && send->second != nullptr) {
        send->second->allocated_send_bps = send_bps;
        copy_blocks(result, send->second->allocation_mutex, send->second->allocation_blocks);
        std::lock_guard<std::mutex> guard(send->second->allocation_mutex);
        send->second->allocation_time_ms = now_ms;
      }
      {
        VXNetworkStateRecord& state = context->network_state();
        std::lock_guard<std::mutex> guard(state.video_send_rate_mutex);
        state.video_send_rate_history.add(send_bps);
      }
      auto encode = video_encode_infos_.find(id);
      if (encode != video_encode_infos_.end() && encode->second != nullptr) {
        encode->second->allocated_target_bps = target_bps;
        std::lock_guard<std::mutex> guard(encode->second->send_timing_mutex);
        encode->second->allocation_figures = figures;
      }
    }
    auto record = pipeline_infos_.find(id);
    if (record != pipeline_infos_.end() && record->second != nullptr) {
      record->second->allocation_block_value = result.first_protection[0];
      record->second->allocated_send_bps = send_bps;
      record->second->allocation_total_bps = target_bps;
    }
  }
  // The receive side reads the estimate for its low-bandwidth feedback.
  context->send_side_estimate_bps = controller_->last_target_bps();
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
  if (!controller_) return;
  controller_->OnQosFeedback(info);
  const int64_t figure = controller_->QosFeedbackFigure();
  std::lock_guard<std::recursive_mutex> registry(registry_lock_);
  VXGlobalContext* context = GlobalContext();
  if (context == nullptr) return;
  context->network_state().qos_feedback_figure.store(figure);
}

void VXNetSenderSideCongestionControllerNode::on_nack(
    uint32_t sub_pipeline_id, uint32_t media_ssrc, const std::vector<uint16_t>& sequence_numbers) {
  {
    std::lock_guard<std::recursive_mutex> registry(registry_lock_);
    VXGlobalContext* context = GlobalContext();
    if (context != nullptr && context->settings().network.disable_nack_in_white_box_test) return;
  }
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnNack(sub_pipeline_id, media_ssrc, sequence_numbers);
}

void VXNetSenderSideCongestionControllerNode::on_rtcp_feedback(uint32_t /*unused*/,
                                                               uint32_t bitrate_bps,
                                                               int64_t time_ms) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnRemoteBitrate(bitrate_bps, time_ms);
}

void VXNetSenderSideCongestionControllerNode::on_packet_loss_feedback(uint8_t a, uint8_t b,
                                                                      uint8_t c, int64_t time_ms,
                                                                      uint32_t d) {
  std::shared_lock<std::shared_mutex> guard(controller_lock_);
  if (controller_) controller_->OnRemoteQualityValues(a, b, c, time_ms, d);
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
