#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"

#include <algorithm>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_message_queue.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_release_meta.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sprop_parameter_sets.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_quillvc1_vps_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_keyframe_request.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {

namespace {

constexpr uint32_t kVjbNodeEncodedVideoBuffer = 2;
constexpr int32_t kVjbNodeArrivalProperty = 0x764A4252;  // "vJBR"
constexpr size_t kVjbNodeRecentTimestamps = 300;

// Depacketizer kind of a codec type: 0 H.264, 1 QuillVC1, 2 generic.
uint8_t VjbNodeDepacketizerKind(int32_t codec_type) {
  if (codec_type == VXNetVideoJitterBufferNode::kCodecH264) return 0;
  if (codec_type == VXNetVideoJitterBufferNode::kCodecQuillVC1) return 1;
  return 2;
}

// NACK kind from the packet's origin.
int VjbNodeNackKind(int32_t origin) {
  if (origin == 5) return VXNetNackModule::kKindFecRecovered;
  if (origin == 6) return VXNetNackModule::kKindRetransmitted;
  return VXNetNackModule::kKindMedia;
}

bool VjbNodeNewer32(uint32_t a, uint32_t b) {
  return a != b && static_cast<uint32_t>(a - b) < 0x80000000u;
}
bool VjbNodeNewer16(uint16_t a, uint16_t b) {
  return a != b && static_cast<uint16_t>(a - b) < 0x8000u;
}

// Completes the video header from the packet's header extensions; answers
// whether a decoding timestamp was read (only when `want_decoding_timestamp`).
bool VjbNodeReadHeaderExtensions(const VXNetRtpPacket& packet, bool want_decoding_timestamp,
                                 RTPVideoHeader* header, uint32_t decoding_timestamp[2]) {
  int32_t rotation = 0;
  if (GetRtpExtension<VideoOrientationExtension>(packet, rotation)) header->rotation = rotation;
  uint8_t content_type = 0;
  if (GetRtpExtension<VideoContentTypeExtension>(packet, content_type) && content_type < 64) {
    header->content_type = content_type;
  }
  VideoTiming timing;
  if (GetRtpExtension<VideoTimingExtension>(packet, timing)) {
    header->timing_deltas_ms = timing.deltas;
    header->timing_flags = timing.flags;
  }
  PlayoutDelay delay;
  if (GetRtpExtension<PlayoutDelayExtension>(packet, delay)) {
    header->playout_delay_min_ms = delay.min_ms;
    header->playout_delay_max_ms = delay.max_ms;
  }
  bool has_decoding_timestamp = false;
  if (want_decoding_timestamp) {
    uint32_t value = 0;
    if (GetRtpExtension<DecodingTimestampExtension>(packet, value)) {
      // One 32-bit value on the wire; the second stays 0.
      decoding_timestamp[0] = value;
      decoding_timestamp[1] = 0;
      has_decoding_timestamp = true;
    }
  }
  uint32_t reference_timestamp = 0;
  if (GetRtpExtension<ReferenceFrameTimestampExtension>(packet, reference_timestamp)) {
    header->reference_frame_timestamp = reference_timestamp;
  }
  uint16_t first = 0;
  uint16_t last = 0;
  if (GetRtpExtension<FrameSeqRangeExtension>(packet, first, last)) {
    header->frame_first_seq = first;
    header->frame_last_seq = last;
  }
  uint32_t composition = 0;
  if (GetRtpExtension<CompositionTimeExtension>(packet, composition)) {
    header->composition_time_ms = static_cast<int32_t>(composition);
  }
  uint16_t session = 0;
  if (GetRtpExtension<StreamEventSessionIdExtension>(packet, session)) {
    header->stream_event_session_id = session;
  }
  return has_decoding_timestamp;
}

// The jitter buffer's frame descriptor from a parsed frame-descriptor or
// frame-marking extension.
void VjbNodeDescriptorFromMarking(const FrameMarkingInfo& m, bool from_frame_marking,
                                  VXVideoFrameDescriptor* d) {
  d->start_of_frame = m.start_of_frame != 0;
  d->from_frame_marking = from_frame_marking;
  if (from_frame_marking) {
    d->end_of_frame = m.end_of_frame != 0;
    d->bit6_flag = false;
    d->temporal_layer_mode = m.temporal_pattern;
    d->has_simulcast_index = m.layer_id != 255;
  } else {
    // Bit 6 of the first byte marks the end of the frame.
    d->end_of_frame = m.descriptor_bit6 != 0;
    d->bit6_flag = m.descriptor_bit6 != 0;
    d->has_simulcast_index = m.descriptor_bit4 != 0;
  }
  d->simulcast_index = m.layer_id == 255 ? 0 : m.layer_id;
  d->temporal_id = m.temporal_id;
  d->frame_type = m.frame_type;
  d->frame_number = static_cast<uint16_t>(m.frame_number);
  d->model = m.descriptor_lists;
  d->dependencies = m.descriptor_values;
  d->dependency_distance = m.descriptor_number;
  d->has_sequence_number = !from_frame_marking && m.has_trailer != 0;
  d->sequence_number = m.trailer;
}

std::vector<uint8_t> VjbNodeSeqBytes(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size() * 2);
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return bytes;
}

}  // namespace

VXNetVideoJitterBufferNode::VXNetVideoJitterBufferNode(const VXNetVideoJitterBufferConfig& config,
                                                       std::shared_ptr<VXClock> clock)
    : clock_(std::move(clock)),
      video_config_(config),
      pipeline_id_(config.pipeline_id),
      h264_tracker_(std::make_unique<VXNetH264SpsPpsTracker>()),
      quillvc1_tracker_(std::make_unique<VXNetQuillVC1VpsSpsPpsTracker>()) {
  settings_.min_playout_delay_ms = config.min_playout_delay_ms;
  settings_.max_playout_delay_ms = config.max_playout_delay_ms;
  subscribe_event_session_id_ = config.subscribe_event_session_id;
}

VXNetVideoJitterBufferNode::~VXNetVideoJitterBufferNode() {
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    nack_module_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    task_queue_.reset();
  }
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  {
    std::lock_guard<std::recursive_mutex> finder(reference_finder_lock_);
    std::lock_guard<std::recursive_mutex> maps(picture_map_lock_);
    completed_frames_.clear();
    picture_continuous_seq_.clear();
    picture_decoded_seq_.clear();
    reference_finder_.reset();
  }
  frame_buffer_.reset();
  jitter_estimator_.reset();
  timing_.reset();
  for (auto& buffer : packet_buffers_) {
    if (buffer) buffer->Clear();
    buffer.reset();
  }
}

int64_t VXNetVideoJitterBufferNode::NowMs() const { return clock_->now() / 1000000; }

std::unique_ptr<video_coding::VXNetRtpFrameReferenceFinder>
VXNetVideoJitterBufferNode::new_reference_finder() {
  auto finder = std::make_unique<video_coding::VXNetRtpFrameReferenceFinder>(this);
  finder->SetCompositionTimeMode(settings_.enable_skip_bframe);
  finder->SetTsCheck(settings_.jb_ts_check_enabled);
  return finder;
}

void VXNetVideoJitterBufferNode::build_components() {
  {
    // The old frame buffer points at the old timing and jitter estimator.
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    frame_buffer_.reset();
  }
  timing_ = std::make_unique<VXNetVCMTiming>(clock_.get());
  timing_->SetMinPlayoutDelayMs(video_config_.min_playout_delay_ms, false);
  timing_->SetMaxPlayoutDelayMs(video_config_.max_playout_delay_ms);
  {
    std::lock_guard<std::recursive_mutex> lock(reference_finder_lock_);
    reference_finder_ = new_reference_finder();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    frame_delay_estimator_ = std::make_unique<VXNetFrameDelayEstimator>(NowMs());
  }
  jitter_estimator_ = std::make_unique<VXNetVCMJitterEstimator>(clock_.get());
  {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    frame_buffer_ = std::make_unique<video_coding::VXNetFrameBuffer>(
        clock_.get(), jitter_estimator_.get(), timing_.get(), this);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    nack_module_ = std::make_unique<VXNetNackModule>(clock_.get(), this, this);
    nack_module_->SetMaxRetries(video_config_.nack_max_retries);
    nack_module_->SetMaxListAgeMs(video_config_.nack_max_list_age_ms);
    if (recv_info_ != nullptr) recv_info_->network_static.nack_timer_running = true;
  }
  std::lock_guard<std::recursive_mutex> sync(sync_lock_);
  sync_.reset();
}

void VXNetVideoJitterBufferNode::with_jitter_estimator(
    const std::function<void(VXNetVCMJitterEstimator*)>& fn) {
  if (frame_buffer_ != nullptr) {
    frame_buffer_->WithJitterEstimator(fn);
  } else if (jitter_estimator_ != nullptr) {
    fn(jitter_estimator_.get());
  }
}

void VXNetVideoJitterBufferNode::apply_content_settings() {
  const bool screen = is_screen_content_;
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    if (nack_module_) nack_module_->SetScreenShareMode(screen);
  }
  // The settings change under both locks their readers hold.
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  const bool smoothing = settings_.enable_smooth_render_ && !screen;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  {
    std::lock_guard<std::recursive_mutex> sync(sync_lock_);
    if (context != nullptr) {
      ReadVideoJitterBufferContentSets(context->settings().network, &settings_);
    }
    content_settings_ = screen ? settings_.screen : settings_.camera;
    settings_.enable_close_av_sync = content_settings_.enable_close_av_sync;
  }
  configure_frame_delay_estimator(NowMs());
  // The frame buffer gets the set's flexible rendering, its ratios and
  // thresholds and its stall threshold; the timing the smoothing and
  // estimator flags.
  with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
    estimator->set_disable_fps_scaling(smoothing);
    ApplyVideoJitterBufferSettings(settings_, environment_, screen, true, frame_buffer_.get(),
                                   timing_.get(), estimator);
    if (frame_buffer_) frame_buffer_->SetEnableSmoothRender(smoothing);
  });
  update_screen_cast_p2p_settings();
}

void VXNetVideoJitterBufferNode::update_screen_cast_p2p_settings() {
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context == nullptr || timing_ == nullptr || jitter_estimator_ == nullptr) {
    VD_LOGE << "update_screen_cast_p2p_settings error!";
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  const bool screen = is_screen_content_;
  bool connected = false;
  uint16_t initial_min_delay = 0;
  {
    std::lock_guard<std::recursive_mutex> sync(sync_lock_);
    environment_.enable_screen_cast_p2p = context->enable_screen_cast_p2p.load();
    environment_.is_p2p_connected = context->is_p2p_connected.load();
    connected = environment_.is_p2p_connected;
    if (environment_.enable_screen_cast_p2p && connected) {
      settings_.screen_wait_for_pframe_ms = environment_.p2p_screen_wait_for_pframe_ms;
      settings_.screen_wait_for_iframe_ms = environment_.p2p_screen_wait_for_iframe_ms;
      settings_.packet_buffer_max_size = std::max(settings_.packet_buffer_max_size, 8192);
    }
    int32_t min_delay = 0;
    if (screen) {
      min_delay = connected && !content_settings_.enable_frame_delay_estimator ? 50 : 0;
    } else {
      // The engine's own minimum delay.
      min_delay = context->settings().network.min_target_delay;
      if (settings_.large_delay_mode) min_delay = environment_.min_jb_ms_by_sdk;
    }
    settings_.min_delay = static_cast<uint16_t>(std::clamp(min_delay, 0, 65535));
    initial_min_delay = settings_.min_delay;
  }
  timing_->SetInitialMinDelayMs(initial_min_delay);
  with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
    estimator->set_fast_max_frame_decay(screen && connected);
  });
}

bool VXNetVideoJitterBufferNode::change_content_type(int32_t content_type,
                                                     uint32_t rtp_timestamp) {
  if ((content_type != 0 && content_type != 1) || content_type == content_type_) return false;
  if (content_type_timestamp_ >= 0 &&
      !VjbNodeNewer32(rtp_timestamp, static_cast<uint32_t>(content_type_timestamp_))) {
    return false;
  }
  content_type_ = content_type;
  content_type_timestamp_ = rtp_timestamp;
  is_screen_content_ = content_type == 1;
  if (recv_info_ != nullptr) recv_info_->screen_content = is_screen_content_.load();
  apply_content_settings();
  VD_LOGI << "changing to content type: " << content_type;
  return true;
}

bool VXNetVideoJitterBufferNode::update_time_reference(int64_t time_ms, uint32_t rtp_timestamp) {
  std::lock_guard<std::mutex> lock(time_reference_lock_);
  if (time_ms <= reference_time_ms_) return false;
  reference_time_ms_ = time_ms;
  reference_rtp_timestamp_ = rtp_timestamp;
  return true;
}

int64_t VXNetVideoJitterBufferNode::rtp_timestamp_to_ms(uint32_t rtp_timestamp) {
  if (settings_.enable_sr_sync_monitor) {
    std::lock_guard<std::recursive_mutex> lock(sync_lock_);
    int64_t ms = 0;
    return video_estimator_.rtp_to_ntp.Estimate(rtp_timestamp, &ms) ? ms : 0;
  }
  std::lock_guard<std::mutex> lock(time_reference_lock_);
  if (reference_time_ms_ <= 0) return 0;
  const int64_t ticks =
      static_cast<int64_t>(rtp_timestamp) - static_cast<int64_t>(reference_rtp_timestamp_);
  return reference_time_ms_ + ticks / 90;
}

int32_t VXNetVideoJitterBufferNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      if (task_queue_ == nullptr) task_queue_ = CreateVXTaskQueue("video_jb_queue", 1);
    }
    const VXMessageValue five = VXMessageValue::from_u32(5);
    subscribe(VXMessageFilter(2).add_key(9, five));
    subscribe(VXMessageFilter(4).add_key(9, five));
    subscribe(VXMessageFilter(8).add_key(3, VXMessageValue::from_u32(pipeline_id_)));
    create_message_queue(1, kVXQueueDropOldest);
    for (int32_t type : {kMsgNetworkTick, kMsgP2PState, kMsgReconfigure, 1028}) {
      subscribe(VXMessageFilter(type));
    }
    if (pipeline() == nullptr) {
      VD_LOGE << "get vx_pipeline null pointer";
      return 1;
    }
    VXGlobalContext* context = pipeline()->global_context();
    if (context != nullptr) {
      environment_.enable_screen_cast_p2p = context->enable_screen_cast_p2p.load();
      environment_.is_p2p_connected = context->is_p2p_connected.load();
      environment_.min_jb_ms_by_sdk = context->jitter_buffer_minimum_delay.load();
      p2p_connected_ = environment_.is_p2p_connected;
      ReadVideoJitterBufferSettings(context->settings().network, environment_,
                                    is_screen_content_, false, &settings_);
      settings_.recv_stats_param = static_cast<uint16_t>(
          context->settings().audio_receive.recv_stats_param);
      if (context->channel_profile.load() == 4) {
        std::lock_guard<std::recursive_mutex> lock(sync_lock_);
        sei_sync_mode_ = true;
      }
    }
    build_components();
    frame_buffer_->Start();
    frame_buffer_->SetProtectionMode(3);
    VD_LOGI << "video jitter buffer settings, min playout delay: "
            << settings_.min_playout_delay_ms << ", max playout delay: "
            << settings_.max_playout_delay_ms << ", nack max retries: "
            << video_config_.nack_max_retries << ", nack max list age: "
            << video_config_.nack_max_list_age_ms;
    content_settings_ = is_screen_content_ ? settings_.screen : settings_.camera;
    {
      std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
      configure_frame_delay_estimator(NowMs());
    }
    apply_nack_settings();
    VD_LOGI << "quick_av_sync_mode_:" << settings_.quick_av_sync_mode
            << ",quick_av_sync_interval:" << settings_.quick_av_sync_interval
            << ",quick_av_sync_filter_frame_num:" << settings_.quick_av_sync_filter_frame_num
            << ", enable_sync_monitor_:" << settings_.enable_sync_monitor
            << ", enable_sr_sync_monitor_:" << settings_.enable_sr_sync_monitor;
    VD_LOGI << VideoJitterBufferSyncConfigLine(settings_, is_screen_content_);
    if (video_config_.sync_audio_pipeline_id == 0) {
      VD_LOGI << "no sync for video jitter buffer";
    } else if (setup_av_sync(video_config_.sync_audio_pipeline_id, false) != 0) {
      VD_LOGW << "sync audio and video failed";
    }
    if (is_screen_content_) {
      // setup_av_sync gave a screen stream the screen sync deltas.
      VD_LOGI << "sync config in share video, min_screen_sync_delta_ms:"
              << settings_.min_screen_sync_delta_ms
              << " max_screen_sync_delta_delay_ms:" << settings_.max_screen_sync_delta_delay_ms;
    }
    const bool records_found = find_statistics_records();
    with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
      ApplyVideoJitterBufferSettings(settings_, environment_, is_screen_content_, false,
                                     frame_buffer_.get(), timing_.get(), estimator);
    });
    apply_jitter_parameter_set(0);
    if (recv_info_ != nullptr) {
      recv_info_->screen_content = is_screen_content_.load();
      frame_buffer_->SetNetworkStatistics(&recv_info_->network_static);
      frame_buffer_->SetTrackStatistics(&recv_info_->track_statistics);
    }
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    if (recv_info_ != nullptr) recv_info_->network_static.nack_timer_running = true;
    nack_module_->SetScreenShareMode(is_screen_content_);
    install_nack_statistics();
    return records_found ? 0 : 1;
  }
  if (to == kVXStatePlaying) {
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      if (task_queue_ == nullptr) task_queue_ = CreateVXTaskQueue("video_jb_queue", 1);
    }
    subscribe(VXMessageFilter(kMsgNetworkTick));
    if (frame_buffer_) frame_buffer_->Start();
    return 0;
  }
  if (to == kVXStatePaused || to == kVXStateNull) {
    unsubscribe(VXMessageFilter(kMsgNetworkTick));
    std::unique_ptr<VXTaskQueue> queue;
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      queue = std::move(task_queue_);
    }
    queue.reset();
    if (frame_buffer_) frame_buffer_->Stop();
  }
  return 0;
}

bool VXNetVideoJitterBufferNode::handle_message(const VXMessage& message) {
  switch (message.type()) {
    case kMsgAudioRemoved: {
      const std::optional<uint32_t> audio = message.get_u32(3);
      if (!audio.has_value()) {
        VD_LOGW << "pipeline_id not set.";
        return false;
      }
      std::lock_guard<std::recursive_mutex> lock(sync_lock_);
      if (*audio != bound_audio_id_) return false;
      setup_av_sync(0, false);
      return true;
    }
    case kMsgAudioAdded: {
      const std::optional<uint32_t> audio = message.get_u32(3);
      if (!audio.has_value()) {
        VD_LOGW << "audio_pipeline_id not set.";
        return false;
      }
      const std::optional<uint32_t> video = message.get_u32(3005);
      if (!video.has_value()) {
        VD_LOGW << "video_sync_pipeline_id not set.";
        return false;
      }
      if (*video != pipeline_id_) return false;
      return setup_av_sync(*audio, false) == 0;
    }
    case kMsgAvSyncBind: {
      const std::optional<uint32_t> audio = message.get_u32(3);
      const std::optional<uint32_t> video = message.get_u32(3005);
      const std::optional<bool> bind = message.get_bool(3011);
      if (!audio.has_value()) {
        VD_LOGW << "audio_pipeline_id not set.";
        return false;
      }
      if (!video.has_value()) {
        VD_LOGW << "video_sync_pipeline_id not set.";
        return false;
      }
      if (!bind.has_value()) {
        VD_LOGW << "is_bind not set.";
        return false;
      }
      if (pipeline() == nullptr) {
        VD_LOGE << "get vx_pipeline null pointer";
        return false;
      }
      return on_av_sync_bind(*audio, *video, *bind);
    }
    case 8: {
      const std::optional<uint16_t> id = message.get_u16(11);
      if (!id.has_value()) {
        VD_LOGW << "no subscribe_event_session_id in the message!";
        return false;
      }
      subscribe_event_session_id_ = *id;
      return true;
    }
    case kMsgP2PState: {
      {
        std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
        update_screen_cast_p2p_settings();
      }
      VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
      if (context == nullptr) return true;
      const bool now_p2p = context->is_p2p_connected.load();
      const bool was = p2p_connected_.exchange(now_p2p);
      if (was != now_p2p) {
        VD_LOGI << "connection state change from " << (was ? "p2p" : "mcu") << " to "
                << (now_p2p ? "p2p" : "mcu");
        route_change_pending_ = true;
      }
      return true;
    }
    case kMsgNetworkTick: {
      std::lock_guard<std::mutex> lock(queue_lock_);
      if (task_queue_ == nullptr) return false;
      std::unique_ptr<VXQueuedTask> task(
          new VXClosureTask([this]() { run_network_tick(); }));
      task_queue_->post_closure(task);
      return false;
    }
    case kMsgReconfigure:
      queue_if_addressed(message);
      return false;
    default:
      return false;
  }
}

void VXNetVideoJitterBufferNode::on_queued_message(std::unique_ptr<VXMessage> message) {
  if (message == nullptr || message->type() != kMsgReconfigure) return;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context != nullptr && !context->config_present.load()) return;
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  if (frame_buffer_ == nullptr) return;
  if (context != nullptr) {
    std::lock_guard<std::recursive_mutex> sync(sync_lock_);
    ReadVideoJitterBufferSettings(context->settings().network, environment_, is_screen_content_,
                                  true, &settings_);
  }
  with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
    ApplyVideoJitterBufferSettings(settings_, environment_, is_screen_content_, true,
                                   frame_buffer_.get(), timing_.get(), estimator);
  });
  {
    std::lock_guard<std::recursive_mutex> sync(sync_lock_);
    content_settings_ = is_screen_content_ ? settings_.screen : settings_.camera;
  }
  configure_frame_delay_estimator(NowMs());
  apply_jitter_parameter_set(0);
  apply_nack_settings();
  apply_sync_settings();
}

void VXNetVideoJitterBufferNode::apply_nack_settings() {
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  if (nack_module_ == nullptr) return;
  nack_module_->SetMaxRetries(settings_.nack_max_retries);
  nack_module_->SetMinResendIntervalMs(settings_.nack_min_resend_interval_ms);
  nack_module_->SetMaxListAgeMs(settings_.nack_max_list_age_ms);
  nack_module_->SetAdvancedNack(settings_.enable_advanced_nack);
  nack_module_->SetMaxPacketAge(static_cast<uint16_t>(settings_.nack_max_packet_age));
  nack_module_->SetMaxNackListSize(static_cast<size_t>(std::max(settings_.max_nack_nums, 0)));
  nack_module_->SetMaxReorderingSeqNum(settings_.max_reordering_seq_num_);
}

void VXNetVideoJitterBufferNode::run_network_tick() {
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    if (nack_module_ && recv_info_ != nullptr &&
        recv_info_->network_static.nack_timer_running.load()) {
      nack_module_->Process();
    }
  }
  if (settings_.enable_ltr) {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    if (frame_buffer_) frame_buffer_->ResendLtrAck();
  }
  pull_error_budget_ = 100;
}

void VXNetVideoJitterBufferNode::add_receive_codec(
    uint8_t payload_type, int32_t codec_type,
    const std::map<std::string, std::string>& parameters) {
  std::lock_guard<std::mutex> lock(codec_lock_);
  payload_types_[payload_type] = codec_type;
  codec_parameters_[payload_type] = parameters;
}

void VXNetVideoJitterBufferNode::register_payload_type(
    uint8_t payload_type, int32_t codec_kind,
    const std::map<std::string, std::string>& parameters) {
  add_receive_codec(payload_type, codec_kind, parameters);
}

int32_t VXNetVideoJitterBufferNode::on_push_buffer(VXInputPort* /*port*/,
                                                   std::unique_ptr<VXBuffer> buffer) {
  if (state() != kVXStatePlaying || frame_buffer_ == nullptr) {
    VD_LOGW << "error! state is not playing! not process input packet";
    return kNotPlaying;
  }
  return receive_packet(std::move(buffer));
}

int32_t VXNetVideoJitterBufferNode::on_push_buffers(VXInputPort* /*port*/, VXBufferBatch* batch) {
  if (state() != kVXStatePlaying || frame_buffer_ == nullptr) {
    VD_LOGW << "error! state is not playing! not process input packet";
    return kNotPlaying;
  }
  if (batch == nullptr) return 0;
  const size_t total = batch->buffers.size();
  for (size_t i = 0; i < total; ++i) {
    const int32_t result = receive_packet(std::move(batch->buffers[i]));
    if (result != 0) {
      VD_LOGE << "error! process push buffer once fail!" << " push_num: " << i
              << ", total: " << total;
      return result;
    }
  }
  return 0;
}

void VXNetVideoJitterBufferNode::full_reset(int64_t now) {
  {
    std::lock_guard<std::recursive_mutex> lock(reference_finder_lock_);
    reference_finder_ = new_reference_finder();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    frame_buffer_->Clear();
    for (auto& buffer : packet_buffers_) {
      if (buffer) buffer->Clear();
      buffer.reset();
    }
    if (frame_delay_estimator_) frame_delay_estimator_->Reset(now);
  }
  last_descriptor_rtp_timestamp_ = -1;
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  nack_module_->Reset();
}

int32_t VXNetVideoJitterBufferNode::receive_packet(std::unique_ptr<VXBuffer> buffer) {
  if (buffer == nullptr || buffer->rtp_meta() == nullptr) return 0;
  VXNetRtpPacket packet(std::move(buffer));
  if (packet.dropped()) return 0;
  const int64_t now = NowMs();
  bool reset = false;
  if (last_packet_ms_ >= 0 && now - last_packet_ms_ > 30000) {
    full_reset(now);
    VD_LOGI << "packet ssrc: " << packet.Ssrc() << " after " << (now - last_packet_ms_)
            << " ms recvive new packet. reset";
    reset = true;
  } else if (route_change_pending_) {
    if (has_frame_descriptor_) {
      {
        std::lock_guard<std::recursive_mutex> lock(nack_lock_);
        nack_module_->Reset();
      }
      VD_LOGI << "on route change and has frame descriptor only reset nack module";
    } else {
      full_reset(now);
      VD_LOGI << "on route change and no frame descriptor full reset";
      reset = true;
    }
    route_change_pending_ = false;
  }
  if (reset) RequestKeyFrame(false);
  last_packet_ms_ = now;
  if (recv_info_ != nullptr && !recv_info_->network_static.nack_timer_running.load()) {
    VD_LOGI << "receive packet with no nack count running, restart";
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    recv_info_->network_static.nack_timer_running = true;
  }

  // Round-trip time: 100 ms without the network record.
  const int64_t rtt = stream_rtt_ms();
  int64_t jitter = 0;
  if (recv_info_ != nullptr) {
    VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
    jitter = stats.interarrival_jitter.load();
    std::lock_guard<std::mutex> lock(stats.trackers_mutex);
    for (VXResidualLossRing* tracker :
         {&stats.all_packets, &stats.media_packets, &stats.stored_packets}) {
      tracker->set_rtt(static_cast<int32_t>(rtt), settings_.recv_stats_param);
    }
  }
  if (rtt != last_rtt_ms_) {
    {
      std::lock_guard<std::recursive_mutex> lock(nack_lock_);
      nack_module_->SetRtt(std::min<int64_t>(rtt, 500));
    }
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    frame_buffer_->UpdateRtt(std::min<int64_t>(rtt, 500));
    frame_buffer_->UpdateLtrJitter(jitter);
    last_rtt_ms_ = rtt;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    nack_module_->SetJitter(jitter);
  }

  // parse_payload
  feed_sequence_window(packet, now);
  if (packet.payload_size() == 0) {
    on_padding(packet.SequenceNumber(), packet.Timestamp());
    return 0;
  }
  const uint8_t payload_type = packet.PayloadType();
  int32_t codec_type = 0;
  {
    std::lock_guard<std::mutex> lock(codec_lock_);
    auto it = payload_types_.find(payload_type);
    if (it == payload_types_.end()) return 0;
    codec_type = it->second;
  }
  const uint8_t kind =
      video_config_.force_generic_depacketizer ? 2 : VjbNodeDepacketizerKind(codec_type);
  if (!video_config_.force_generic_depacketizer && kind == 2 && codec_type != kCodecGeneric) {
    VD_LOGW << "use unknow type of codec_type when depacketizer VXBuffer";
  }
  std::unique_ptr<VXNetRtpDepacketizer> depacketizer = VXNetRtpDepacketizer::Create(kind);
  ParsedPayload parsed;
  if (!depacketizer->Parse(&parsed, packet.payload(), packet.payload_size())) {
    VD_LOGW << "Failed parsing payload.";
    return 0;
  }
  const int32_t origin = packet.meta()->packet_type;
  RTPVideoHeader header = parsed.video;
  if (parsed.video.h264_header) {
    header.h264_header = std::make_shared<RTPVideoHeaderH264>(*parsed.video.h264_header);
  }
  if (parsed.video.quillvc1_header) {
    header.quillvc1_header =
        std::make_shared<RTPVideoHeaderQuillVC1>(*parsed.video.quillvc1_header);
  }
  if (video_config_.force_generic_depacketizer) header.codec = codec_type;
  header.rotation = 0;
  header.content_type = 5;
  header.is_last_packet_in_frame = packet.Marker();
  int32_t frame_type = parsed.frame_type == 1 ? 3 : 4;
  uint32_t decoding_timestamp[2] = {0, 0};
  const bool has_decoding_timestamp = VjbNodeReadHeaderExtensions(
      packet, sei_sync_mode() && settings_.enable_sr_sync_monitor, &header, decoding_timestamp);
  // Frame descriptor, else frame marking.
  auto descriptor = std::make_shared<VXVideoFrameDescriptor>();
  FrameMarkingInfo marking;
  if (packet.GetFrameDescriptor(marking)) {
    VjbNodeDescriptorFromMarking(marking, false, descriptor.get());
    has_frame_descriptor_ = true;
    if (descriptor->frame_type <= 2) {
      frame_type = 4;
    } else if (descriptor->frame_type == 4 || descriptor->frame_type == 5) {
      frame_type = 3;
    }
    if (descriptor->has_simulcast_index) header.simulcast_index = descriptor->simulcast_index;
    header.generic_descriptor = descriptor;
  } else if (marking = FrameMarkingInfo(), packet.GetFrameMarkingExtension(marking)) {
    VjbNodeDescriptorFromMarking(marking, true, descriptor.get());
    has_frame_descriptor_ = false;
    descriptor->frame_type = frame_type == 3 ? 4 : 0;
    if (descriptor->has_simulcast_index) header.simulcast_index = descriptor->simulcast_index;
    header.generic_descriptor = descriptor;
  } else {
    has_frame_descriptor_ = false;
    header.generic_descriptor.reset();
  }

  // Stream-event session ids.
  const uint16_t packet_session = header.stream_event_session_id;
  bool stored = false;
  if (packet_session != 0 &&
      (!has_session_id_ || VjbNodeNewer16(packet_session, stored_session_id_))) {
    stored_session_id_ = packet_session;
    has_session_id_ = true;
    stored = true;
  }
  const uint16_t subscribe_id = subscribe_event_session_id_;
  if (subscribe_id != 0 && (!has_subscribe_session_id_ ||
                            VjbNodeNewer16(subscribe_id, stored_subscribe_session_id_))) {
    stored_subscribe_session_id_ = subscribe_id;
    has_subscribe_session_id_ = true;
    stored = true;
  }
  if (stored) {
    VXMessage notice(kMsgSessionId);
    notice.set_u32(3, pipeline_id_);
    notice.set_i64(5, clock_->now() / 1000);
    notice.set_u16(10, has_session_id_ ? stored_session_id_ : 0);
    notice.set_u16(11, subscribe_id);
    fill_message_header(notice, true);
    send_message(notice);
  }

  // on_received_payload
  if (state() != kVXStatePlaying) {
    VD_LOGW << "state is not playing! not process input payload";
    return 0;
  }
  VXNetVCMPacket vcm;
  vcm.payload_type = payload_type;
  vcm.timestamp = packet.Timestamp();
  vcm.seq_num = packet.SequenceNumber();
  vcm.rtp_seq_num = packet.SequenceNumber();
  vcm.marker_bit = packet.Marker();
  vcm.frame_type = frame_type;
  vcm.codec = video_config_.force_generic_depacketizer ? kRtpVideoGeneric : header.codec;
  vcm.is_first_packet_in_frame = header.is_first_packet_in_frame;
  vcm.is_last_packet_in_frame = packet.Marker();
  vcm.width = header.width;
  vcm.height = header.height;
  vcm.receive_time_ms = now;
  vcm.arrival_stamp = now;
  vcm.origin = static_cast<uint8_t>(origin == 5 || origin == 6 ? origin : 0);
  vcm.video_header = header;
  const int nack_kind = VjbNodeNackKind(origin);
  {
    std::lock_guard<std::recursive_mutex> lock(nack_lock_);
    vcm.times_nacked =
        nack_module_ ? nack_module_->IncomingPacket(vcm.rtp_seq_num,
                                                    frame_type == 3 && vcm.is_first_packet_in_frame,
                                                    nack_kind, header.frame_first_seq,
                                                    header.frame_last_seq)
                     : -1;
  }
  note_latest_packet(vcm.timestamp, now, has_decoding_timestamp ? decoding_timestamp : nullptr);
  vcm.SetPayload(parsed.payload, parsed.payload_length);

  // The descriptor's own sequence numbers replace the RTP numbers in the
  // packet buffer; an older descriptor timestamp marks an LTR event.
  const std::shared_ptr<VXVideoFrameDescriptor>& packet_descriptor = header.generic_descriptor;
  if (packet_descriptor != nullptr && !packet_descriptor->from_frame_marking) {
    const VXVideoFrameDescriptor& d = *packet_descriptor;
    if (d.has_sequence_number) vcm.seq_num = d.sequence_number;
    if (last_descriptor_rtp_timestamp_ != -1 &&
        VjbNodeNewer32(static_cast<uint32_t>(last_descriptor_rtp_timestamp_), vcm.timestamp)) {
      std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
      frame_buffer_->SetLtrEventTime(now);
    } else {
      last_descriptor_rtp_timestamp_ = vcm.timestamp;
      if (recv_info_ != nullptr) {
        VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
        if (d.start_of_frame) stats.descriptor_frame_number = d.frame_number % 4095;
        stats.descriptor_sequence_number = d.sequence_number;
        stats.descriptor_rtp_timestamp = vcm.timestamp;
      }
    }
  }

  int result = kFixInsert;
  if (codec_type == kCodecH264) {
    if (payload_type != last_payload_type_) {
      last_payload_type_ = payload_type;
      insert_out_of_band_parameter_sets(payload_type);
    }
    result = h264_tracker_->fix_packet_bitstream(&vcm);
  } else if (codec_type == kCodecQuillVC1) {
    last_payload_type_ = payload_type;
    result = quillvc1_tracker_->fix_packet_bitstream(&vcm);
  }
  if (result == kFixDrop) return 0;
  if (result == kFixRequestKeyFrame) {
    RequestKeyFrame(true);
    return 0;
  }
  count_frame_timestamp(vcm.timestamp);
  if (recv_info_ != nullptr) {
    VXVideoReceiveTrackStatistics& group = recv_info_->track_statistics;
    for (int i = 0; i < VXVideoReceiveTrackStatistics::kStallCounters; ++i) {
      if (i == 4) group.stalls[4].set_threshold(video_stall_threshold_ms());
      group.stalls[i].on_packet_received(now);
    }
  }

  bool inserted = false;
  {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    if (active_frame_delay_estimator()) frame_delay_estimator_->OnPacketReceived(vcm.timestamp, now);
    const uint8_t index = header.simulcast_index < 4 ? header.simulcast_index : 0;
    std::shared_ptr<video_coding::PacketBuffer>& buffer = packet_buffers_[index];
    if (buffer == nullptr) {
      buffer = video_coding::PacketBuffer::Create(clock_.get(), 512, 2048, this);
      if (settings_.packet_buffer_max_size > 2048) {
        buffer->SetMaxSize(static_cast<size_t>(settings_.packet_buffer_max_size));
      }
      buffer->SetTsCheck(settings_.jb_ts_check_enabled);
    }
    inserted = buffer->InsertPacket(&vcm, origin);
    // Frames resolved while the packet was inserted.
    insert_completed_frames();
  }
  note_packet_statistics(packet.SequenceNumber(), packet.Timestamp(), origin, inserted, now);
  maybe_run_av_sync(header.is_first_packet_in_frame, now);
  if (settings_.enable_ltr && (last_ltr_check_ms_ < 0 || now - last_ltr_check_ms_ >= 1000)) {
    last_ltr_check_ms_ = now;
    bool recovering = false;
    {
      std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
      recovering = frame_buffer_->InLtrPeriod();
    }
    apply_jitter_parameter_set(recovering ? 1 : 0);
    with_jitter_estimator([recovering](VXNetVCMJitterEstimator* estimator) {
      estimator->set_fast_max_frame_decay(recovering);
    });
  }
  return 0;
}

void VXNetVideoJitterBufferNode::on_padding(uint16_t seq_num, uint32_t rtp_timestamp) {
  {
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    {
      std::lock_guard<std::recursive_mutex> finder(reference_finder_lock_);
      if (reference_finder_) reference_finder_->PaddingReceived(seq_num, rtp_timestamp);
    }
    if (packet_buffers_[0]) packet_buffers_[0]->PaddingReceived(seq_num);
    insert_completed_frames();
  }
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  if (nack_module_) nack_module_->IncomingPacket(seq_num, false, 0, -1, -1);
}

void VXNetVideoJitterBufferNode::insert_out_of_band_parameter_sets(uint8_t payload_type) {
  std::map<std::string, std::string> parameters;
  {
    std::lock_guard<std::mutex> lock(codec_lock_);
    auto it = codec_parameters_.find(payload_type);
    if (it == codec_parameters_.end()) return;
    parameters = it->second;
  }
  VD_LOGI << "Found out of band supplied codec parameters for"
          << " payload type: " << static_cast<int>(payload_type);
  auto sprop = parameters.find("sprop-parameter-sets");
  if (sprop == parameters.end()) return;
  VXNetH264SpropParameterSets sets;
  if (sets.decode_sprop(sprop->second)) {
    h264_tracker_->insert_out_of_band(sets.sps_nalu(), sets.pps_nalu());
  }
}

void VXNetVideoJitterBufferNode::count_frame_timestamp(uint32_t rtp_timestamp) {
  if (std::find(recent_frame_timestamps_.begin(), recent_frame_timestamps_.end(),
                rtp_timestamp) == recent_frame_timestamps_.end()) {
    recent_frame_timestamps_.push_back(rtp_timestamp);
    ++received_frames_;
    if (recv_info_ != nullptr) {
      recv_info_->track_statistics.received_frame_timestamps.fetch_add(1);
      recv_info_->track_statistics.frame_timestamp_rate.update(1);
    }
  }
  while (recent_frame_timestamps_.size() > kVjbNodeRecentTimestamps) {
    recent_frame_timestamps_.pop_front();
  }
}

// Called by a packet buffer without its own lock, under packet_buffer_lock_.
void VXNetVideoJitterBufferNode::OnReceivedFrame(
    std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) {
  const int64_t now = NowMs();
  if (!seen_first_frame_) {
    seen_first_frame_ = true;
    if (frame->frame_type() != 3) {
      RequestKeyFrame(true);
      VD_LOGI << "first frame not I, request fir";
    }
  }
  {
    std::lock_guard<std::recursive_mutex> buffers(packet_buffer_lock_);
    note_assembled_frame(*frame, now);
  }
  run_sei_steps(frame.get(), now);
  std::lock_guard<std::recursive_mutex> lock(reference_finder_lock_);
  if (last_reference_finder_call_ms_ >= 0 && now - last_reference_finder_call_ms_ > 10000) {
    reference_finder_ = new_reference_finder();
    frame_buffer_->Clear();
    VD_LOGI << "Not call reference finder too long. call diff time is "
            << (now - last_reference_finder_call_ms_) << " reset";
  }
  last_reference_finder_call_ms_ = now;
  reference_finder_->ManageFrame(std::move(frame));
}

// Called by the reference finder under reference_finder_lock_; the frame
// waits for the frame buffer until that lock is released.
void VXNetVideoJitterBufferNode::OnCompleteFrame(
    std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) {
  std::shared_ptr<RTPVideoHeader> header = frame->GetRtpVideoHeader();
  const uint8_t index = header ? header->simulcast_index : 0;
  std::lock_guard<std::recursive_mutex> lock(picture_map_lock_);
  picture_continuous_seq_[frame->id.picture_id] = frame->last_rtp_seq_num();
  picture_decoded_seq_[frame->id.picture_id] = {frame->last_seq_num(), index};
  if (index != current_stream_index_ && frame->num_references > 0) {
    VD_LOGI << "a switch between streams occurred: " << static_cast<int>(current_stream_index_)
            << " => " << static_cast<int>(index);
    // packet_buffer_lock_ is already held by this thread (push path).
    std::lock_guard<std::recursive_mutex> buffers(packet_buffer_lock_);
    for (size_t i = 0; i < packet_buffers_.size(); ++i) {
      if (i != index && packet_buffers_[i]) packet_buffers_[i]->Clear();
    }
    frame_buffer_->Clear();
    current_stream_index_ = index;
  } else if (current_stream_index_ == 255) {
    current_stream_index_ = index;
  }
  completed_frames_.push_back(std::move(frame));
}

void VXNetVideoJitterBufferNode::insert_completed_frames() {
  std::vector<std::unique_ptr<video_coding::VXNetRtpFrameObject>> frames;
  {
    std::lock_guard<std::recursive_mutex> lock(picture_map_lock_);
    frames.swap(completed_frames_);
  }
  const int64_t now = NowMs();
  for (auto& frame : frames) {
    if (std::shared_ptr<RTPVideoHeader> header = frame->GetRtpVideoHeader()) {
      const std::shared_ptr<VXVideoFrameDescriptor>& d = header->generic_descriptor;
      if (d && (d->frame_type == 1 || d->frame_type == 2) && d->end_of_frame) {
        ++descriptor_kind_count_;
      }
    }
    if (last_complete_frame_ms_ >= 0 && now - last_complete_frame_ms_ > 600000) {
      frame_buffer_->Clear();
    }
    last_complete_frame_ms_ = now;
    change_content_type(frame->content_type_, frame->rtp_timestamp_);
    if (frame->is_keyframe()) {
      ++complete_key_frames_;
    } else {
      ++complete_delta_frames_;
    }
    bool became_continuous = false;
    const int64_t continuous = frame_buffer_->InsertFrame(std::move(frame), &became_continuous);
    if (became_continuous) {
      VXMessage notice(kMsgFrameContinuous);
      notice.set_u32(3, pipeline_id_);
      send_message(notice);
    }
    if (continuous != -1 && !settings_.enable_video_del_nack_list_on_dec) {
      FrameContinuous(continuous);
    }
    note_complete_frame();
  }
}

void VXNetVideoJitterBufferNode::FrameContinuous(int64_t picture_id) {
  int32_t seq = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(picture_map_lock_);
    auto it = picture_continuous_seq_.find(picture_id);
    if (it == picture_continuous_seq_.end()) return;
    seq = it->second;
    picture_continuous_seq_.erase(picture_continuous_seq_.begin(), std::next(it));
  }
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  if (nack_module_) nack_module_->ForgetUpTo(static_cast<uint16_t>(seq));
  if (recv_info_ != nullptr) recv_info_->network_context.last_continuous_seq = seq;
}

void VXNetVideoJitterBufferNode::FrameDecoded(int64_t picture_id, uint32_t rtp_timestamp) {
  if (settings_.enable_video_del_nack_list_on_dec) FrameContinuous(picture_id);
  uint16_t seq = 0;
  uint8_t index = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(picture_map_lock_);
    auto it = picture_decoded_seq_.find(picture_id);
    if (it == picture_decoded_seq_.end()) return;
    seq = it->second.first;
    index = it->second.second;
    picture_decoded_seq_.erase(picture_decoded_seq_.begin(), std::next(it));
  }
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  if (index < packet_buffers_.size() && packet_buffers_[index]) {
    packet_buffers_[index]->ClearTo(seq);
  }
  if (active_frame_delay_estimator()) frame_delay_estimator_->OnFrameDecoded(rtp_timestamp, NowMs());
  std::lock_guard<std::recursive_mutex> finder(reference_finder_lock_);
  if (reference_finder_) reference_finder_->ClearTo(seq, rtp_timestamp, index);
}

std::array<video_coding::PacketBuffer*, 4> VXNetVideoJitterBufferNode::packet_buffer_pointers() {
  std::array<video_coding::PacketBuffer*, 4> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = packet_buffers_[i].get();
  return out;
}

int64_t VXNetVideoJitterBufferNode::max_wait_time(const VXPullBufferOptions& /*options*/,
                                                  bool want_keyframe) {
  const bool use_normal_wait = !settings_.enable_ltr || frame_buffer_->UseNormalWait();
  return VideoJitterBufferMaxWaitMs(settings_, is_screen_content_,
                                    want_keyframe || keyframe_required_, use_normal_wait);
}

int32_t VXNetVideoJitterBufferNode::on_pull_buffer(VXOutputPort* /*port*/,
                                                   std::unique_ptr<VXBuffer>* buffer_out,
                                                   VXPullBufferOptions* options) {
  VXPullBufferOptions defaults;
  VXPullBufferOptions& opts = options ? *options : defaults;
  if (state() != kVXStatePlaying) {
    if (pull_error_budget_ > 0) {
      VD_LOGW << "pull buffer error! state is not playing! not process input packet";
      --pull_error_budget_;
    }
    return kNotPlaying;
  }
  if (frame_buffer_ == nullptr) {
    VD_LOGW << "pull buffer error! frame buffer is null";
    return kNotPlaying;
  }
  int64_t now = NowMs();
  int64_t wait = 0;
  {
    // The settings the waits come from change under this lock.
    std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
    wait = max_wait_time(opts, opts.want_keyframe);
    apply_frame_delay_estimate(now);
  }
  if (opts.poll && (now < next_pull_time_ms_ || opts.force_wait_query)) {
    opts.next_wait_ms = frame_buffer_->TimeToNextFrame(wait, keyframe_required_);
    next_pull_time_ms_ = now + opts.next_wait_ms;
    if (opts.next_wait_ms > 1) return kNotDue;
  }
  std::unique_ptr<video_coding::VXNetEncodedFrame> frame;
  const int32_t code = frame_buffer_->NextFrame(opts.poll ? 1 : wait, &frame, keyframe_required_);
  std::lock_guard<std::recursive_mutex> lock(packet_buffer_lock_);
  now = NowMs();
  video_coding::LivePacketBuffers live{};
  for (size_t i = 0; i < live.size(); ++i) live[i] = packet_buffers_[i].get();
  if (frame && !frame->ValidatePacketBuffer(live)) frame.reset();
  if (VideoAccumulationKeyFrameDue(settings_.accumulation_time_limit_ms,
                                   frame_buffer_->BufferedReceiveSpanMs(), now,
                                   last_periodic_request_ms_)) {
    RequestKeyFrame(false);
    last_periodic_request_ms_ = now;
  }
  if (code == video_coding::VXNetFrameBuffer::kStopped) return kNotPlaying;
  const VXVideoPacketArrival arrival =
      VideoPacketArrival(packet_buffer_pointers(), now, settings_.health_max_gap_ms,
                         settings_.enable_waiting_continuous_pframes);
  if (frame) {
    auto out = std::make_unique<VXBuffer>(kVjbNodeEncodedVideoBuffer);
    VXVideoStreamMeta* meta = out->video_stream_meta();
    const bool key = frame->is_keyframe();
    if (meta != nullptr) FillReleasedFrameMeta(*frame, &last_sps_size_, meta);
    if (key) keyframe_required_ = false;
    out->set_timestamp(clock_->now());
    out->set_meta_id(frame->stream_event_session_id());
    out->set_meta_sub_id(frame->local_stream_event_session_id());
    const int64_t picture_id = frame->id.picture_id;
    const uint32_t rtp_timestamp = frame->rtp_timestamp_;
    const size_t length = frame->size();
    const bool has_references = frame->num_references > 0;
    if (recv_info_ != nullptr) {
      std::shared_ptr<RTPVideoHeader> header = frame->GetRtpVideoHeader();
      const bool layered = frame->codec_ == kCodecQuillVC1 && header && header->generic_descriptor;
      {
        std::lock_guard<std::mutex> samples(recv_info_->track_statistics.samples_mutex);
        recv_info_->track_statistics.released_layers.add(
            layered ? header->generic_descriptor->temporal_id + 1 : 1);
      }
      recv_info_->network_static.received_bits.update(static_cast<uint64_t>(length) * 8);
    }
    std::unique_ptr<uint8_t[]> bits = frame->ReleaseBitstream();
    if (bits != nullptr) {
      out->add_memory(std::make_shared<VXByteMemory>(bits.release(), length, true, nullptr));
    }
    out->set_property(kVjbNodeArrivalProperty, clock_->now());
    FrameDecoded(picture_id, rtp_timestamp);
    if (VideoFixedKeyFrameDue(settings_.fixed_pli_interval_ms, arrival, now)) {
      VD_LOGI << "Trigger fix pli schedule " << settings_.fixed_pli_interval_ms
              << " ms, requesting keyframe.";
      keyframe_required_ = true;
      RequestKeyFrame(true);
    }
    frame.reset();
    if (opts.poll) {
      const int64_t next_wait = max_wait_time(opts, opts.want_keyframe && has_references);
      opts.next_wait_ms = frame_buffer_->TimeToNextFrame(next_wait, keyframe_required_);
      next_pull_time_ms_ = now + opts.next_wait_ms;
    }
    if (buffer_out) *buffer_out = std::move(out);
    return 0;
  }
  if (recv_info_ != nullptr && settings_.stop_nack_timer_ms != 0 &&
      settings_.stop_nack_timer_ms < arrival.since_packet_ms &&
      recv_info_->network_static.nack_timer_running.load()) {
    VD_LOGI << "stream no longer active, stop nack timer";
    std::lock_guard<std::recursive_mutex> nack(nack_lock_);
    recv_info_->network_static.nack_timer_running = false;
  }
  VXVideoKeyFrameRule rule;
  rule.wait_ms = wait;
  rule.health_max_gap_ms = settings_.health_max_gap_ms;
  if (recv_info_ != nullptr) {
    VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
    rule.have_network_statistics = true;
    {
      std::lock_guard<std::mutex> trackers(stats.trackers_mutex);
      rule.loss = stats.all_packets.loss();
    }
    rule.frame_rate =
        static_cast<int32_t>(recv_info_->track_statistics.frame_timestamp_rate.rate(2000));
  }
  rule.keyframe_requests = keyframe_requests_;
  rule.enable_ltr = settings_.enable_ltr;
  rule.use_normal_wait = !settings_.enable_ltr || frame_buffer_->UseNormalWait();
  rule.pli_multi_factor = settings_.pli_multi_factor;
  const VXVideoKeyFrameDecision decision = VideoKeyFrameAfterEmptyPull(rule, arrival, now);
  if (decision.request) {
    VD_LOGI << "No decodeable frame in " << decision.threshold_ms
            << " ms, requesting keyframe. can pli=" << (rule.use_normal_wait ? 1 : 0)
            << "res=" << code;
    keyframe_required_ = true;
    RequestKeyFrame(false);
  }
  if (opts.poll) {
    opts.next_wait_ms = frame_buffer_->TimeToNextFrame(max_wait_time(opts, opts.want_keyframe),
                                                       keyframe_required_);
    next_pull_time_ms_ = now + opts.next_wait_ms;
  }
  return 0;
}

void VXNetVideoJitterBufferNode::SendNack(const std::vector<uint16_t>& sequence_numbers) {
  if (sequence_numbers.empty()) return;
  if (pipeline() == nullptr) {
    VD_LOGE << "get vx_pipeline null pointer";
    return;
  }
  const std::vector<uint8_t> bytes = VjbNodeSeqBytes(sequence_numbers);
  VXMessage nack(kMsgNack);
  nack.set_u32(3, pipeline_id_);
  nack.set(1001, VXMessageValue::from_bytes(bytes.data(), bytes.size()));
  send_message(nack);
}

void VXNetVideoJitterBufferNode::RequestKeyFrame(bool prefer_fir) {
  ++keyframe_requests_;
  VXMessage request(kMsgKeyFrameRequest);
  request.set_u32(3, pipeline_id_);
  request.set_bool(1012, prefer_fir);
  send_message(request);
}

void VXNetVideoJitterBufferNode::SendFrameAck(int32_t flag_a, bool flag_b,
                                              const std::vector<uint16_t>& frame_ids,
                                              int32_t stream_index) {
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  const std::vector<uint8_t> bytes = VjbNodeSeqBytes(frame_ids);
  VXMessage ack(kMsgFrameAck);
  ack.set_u32(3, pipeline_id_);
  if (nack_module_) ack.set_u16(1027, nack_module_->NewestSeqNum());
  ack.set_bool(1028, flag_b);
  ack.set_bool(1026, flag_a != 0);
  ack.set(1025, VXMessageValue::from_bytes(bytes.data(), bytes.size()));
  ack.set_u32(4, static_cast<uint32_t>(stream_index));
  send_message(ack);
}

void VXNetVideoJitterBufferNode::SendFrameAckUpTo(uint16_t seq_num, int32_t flag_a, bool flag_b,
                                                  const std::vector<uint16_t>& frame_ids,
                                                  int32_t stream_index) {
  if (frame_ids.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(nack_lock_);
  if (nack_module_) nack_module_->ForgetUpTo(seq_num);
  SendFrameAck(flag_a, flag_b, frame_ids, stream_index);
}

std::unique_ptr<VXNode> VXNetVideoJitterBufferNodeFactory::create(VXNodeConfig* config) {
  VXNetVideoJitterBufferConfig defaults;
  auto* video = dynamic_cast<VXNetVideoJitterBufferConfig*>(config);
  const VXNetVideoJitterBufferConfig& c = video ? *video : defaults;
  std::shared_ptr<VXClock> clock = c.clock;
  if (clock == nullptr) clock = std::make_shared<VXSystemClock>();
  return std::make_unique<VXNetVideoJitterBufferNode>(c, std::move(clock));
}

}  // namespace vexa
