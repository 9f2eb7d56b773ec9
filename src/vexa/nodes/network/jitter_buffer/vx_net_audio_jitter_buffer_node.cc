#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_node.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_message_queue.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/multi_delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/serial_order.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_config.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"

namespace vexa {

namespace {

constexpr int32_t kAjbNodeExtAudioLevel = 2;
constexpr int32_t kAjbNodeExtSessionId = 58;
constexpr int32_t kAjbNodeEncodedAudioBuffer = 4;

std::shared_ptr<VXClock> AjbNodeClock(const VXNetAudioJitterBufferConfig& config) {
  if (config.clock != nullptr) return config.clock;
  return std::make_shared<VXSystemClock>();
}

}  // namespace

VXNetAudioJitterBufferNode::VXNetAudioJitterBufferNode(const VXNetAudioJitterBufferConfig& config)
    : clock_(AjbNodeClock(config)),
      jb_config_(config),
      pipeline_id_(config.pipeline_id),
      last_publish_ms_(clock_->now() / 1000000) {}

VXNetAudioJitterBufferNode::~VXNetAudioJitterBufferNode() {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  nack_stopwatch_.reset();
  core_.reset();
}

void VXNetAudioJitterBufferNode::SubscribeFilters() {
  const VXMessageValue id = VXMessageValue::from_u32(pipeline_id_);
  for (int32_t type : {kMsgSubscribeSessionId, 1017, kMsgSyncEstimator}) {
    if (pipeline() == nullptr) {
      VD_LOGW << "handler(" << name() << ") message_filter subscribe not find subpipelind!";
      continue;
    }
    VXMessageFilter filter(type);
    const int32_t ret = subscribe(filter.add_key(3, id));
    if (ret != 0) {
      VD_LOGW << "handler(" << name() << ") message_filter subscribe error, msg_type:" << type
              << ", ret:" << ret;
    }
  }
  create_message_queue(1, kVXQueueDropOldest);
  for (int32_t type : {kMsgPublishStatistics, kMsgP2PState, kMsgReconfigure}) {
    const int32_t ret = subscribe(VXMessageFilter(type));
    if (ret != 0) {
      VD_LOGW << "handler(" << name() << ") message_filter subscribe error, msg_type:" << type
              << ", ret:" << ret;
    }
  }
}

int32_t VXNetAudioJitterBufferNode::Setup() {
  context_ = pipeline() != nullptr ? pipeline()->global_context() : nullptr;
  if (context_ == nullptr) {
    VD_LOGE << "VXNetAudioJitterBufferNode get global context address failed";
    return 1;
  }
  recv_info_ = context_->find_audio_recv_info(static_cast<int32_t>(pipeline_id_));
  recv_stats_ = context_->find_audio_recv_stats(static_cast<int32_t>(pipeline_id_));
  if (recv_info_ == nullptr || recv_stats_ == nullptr) {
    VD_LOGE << "VXNetAudioJitterBufferNode get global context address failed";
    return 1;
  }
  pipeline_info_ = context_->find_pipeline_info(static_cast<int32_t>(pipeline_id_));
  track_info_ = context_->find_track_info(static_cast<int32_t>(pipeline_id_));
  sample_rate_error_logged_ = false;
  remote_ntp_ = std::make_unique<VXRemoteNtpTimeEstimator>(clock_);
  // The engine's NTP synchronisation settings.
  const VXNetworkSettings& network = context_->settings().network;
  remote_ntp_->set_filter_interval(network.remote_ntp_sync_duration);
  remote_ntp_->set_use_filtered_offset(network.use_stable_remote_ntp_offset != 0);
  const VXAudioReceiveSettings& settings = context_->settings().audio_receive;
  VXAudioJitterBufferEnvironment environment;
  environment.enable_screen_cast_p2p = context_->enable_screen_cast_p2p.load();
  environment.is_p2p_connected = context_->is_p2p_connected.load();
  environment.min_jb_ms_by_sdk = context_->jitter_buffer_minimum_delay.load();
  const bool raised = ApplyAudioJitterBufferSettings(settings, environment, false, &jb_config_);
  min_time_scale_interval_ = settings.min_time_scale_interval;
  const VXNetAudioJitterBufferConfig& c = jb_config_;
  VD_LOGI << "VXNetAudioJitterBufferNode config, min delay: " << c.min_delay
          << ", max delay: " << c.max_delay << ", max packets in buffer: " << c.max_packets_in_buffer
          << ", buffer level: " << c.buffer_level << ", buffer_level_range: " << c.buffer_level_range
          << ", enable_adapt_scale: " << c.enable_adapt_scale
          << ", enable_multi_check_peak: " << c.enable_multi_check_peak
          << " enable_quick_respond_histogram: " << c.enable_quick_respond_histogram
          << " nack_threshold_packets: " << c.nack_threshold_packets
          << " limit_probability: " << c.limit_probability
          << " max_history_ms: " << c.max_history_ms
          << " max_nack_request_times: " << c.max_nack_request_times
          << " enable_jb_hold_in_dtx: " << c.enable_jb_hold_in_dtx
          << " force_play_threshold_ms: " << c.force_play_threshold_ms
          << " is screen audio : " << c.is_screen_audio
          << ", min_time_scale_interval: " << min_time_scale_interval_
          << ", enable_sr_sync_monitor: " << settings.enable_sr_sync_monitor;
  core_ = std::make_unique<AudioJitterBufferCore>(*clock_, jb_config_, min_time_scale_interval_);
  core_->SetSampleRate(16000);
  core_->Setup();
  core_->set_start_min_delay_raised(raised);
  // The negotiated decoders of the stream join those given to the node.
  for (const auto& [type, codec] : recv_info_->decoder_codecs) {
    AudioCodecInfo info;
    info.codec_id = static_cast<int32_t>(codec.codec_type);
    info.sample_rate_hz = static_cast<int32_t>(codec.sample_rate);
    info.channels = static_cast<int32_t>(codec.channels);
    info.audio_object_type = static_cast<int32_t>(codec.aac_aot);
    info.format_parameters = codec.params;
    const bool known = std::any_of(pending_payload_types_.begin(), pending_payload_types_.end(),
                                   [type = type](const auto& entry) { return entry.first == type; });
    if (!known) pending_payload_types_.emplace_back(type, info);
  }
  for (const auto& [type, info] : pending_payload_types_) {
    core_->AddPayloadType(type, info);
    VD_LOGI << "VXNetAudioJitterBufferNode add Deocoder info: " << static_cast<int>(type) << "/"
            << info.codec_id << "/" << info.sample_rate_hz << "/" << info.channels;
  }
  channel_profile_4_ = context_->channel_profile.load() == 4;
  enable_sr_sync_monitor_ = settings.enable_sr_sync_monitor;
  VXGlobalContext* context = context_;
  VXAudioRecvStats* stats = recv_stats_;
  AudioJitterBufferCore::Hooks hooks;
  hooks.concealment_feedback_allowed = [context]() { return context != nullptr; };
  hooks.on_expand = [stats]() {
    std::lock_guard<std::mutex> stats_lock(stats->mutex);
    ++stats->expand_count;
  };
  hooks.stamp = [this](BufferedPacket& record) { StampPresentationTime(record); };
  hooks.pull_statistics = [this](int64_t buffered) { WritePullStatistics(buffered); };
  core_->SetHooks(std::move(hooks));
  nack_stopwatch_ = core_->tick_timer()->GetNewStopwatch();
  return 0;
}

int32_t VXNetAudioJitterBufferNode::on_state_change(int32_t from, int32_t to) {
  // Subscriptions take the message manager's lock: never under the node lock.
  if (from == kVXStateNull && to == kVXStateReady) {
    SubscribeFilters();
    std::lock_guard<std::recursive_mutex> lock(node_lock_);
    const int32_t result = Setup();
    if (result == 0) {
      VD_LOGI << "VXNetAudioJitterBufferNode state changed form NULL to Ready Sucesses";
    } else {
      VD_LOGE << "VXNetAudioJitterBufferNode state changed form NULL to Ready Failed";
    }
    return result;
  }
  if (from == kVXStatePlaying && to == kVXStatePaused) {
    VD_LOGI << "VXNetAudioJitterBufferNode state changed form Playing to Pause";
    return 0;
  }
  if (to == kVXStateNull) unsubscribe(VXMessageFilter(kMsgPublishStatistics));
  return 0;
}

bool VXNetAudioJitterBufferNode::handle_message(const VXMessage& message) {
  switch (message.type()) {
    case kMsgSubscribeSessionId: {
      if (message.get_u32(3).value_or(pipeline_id_ + 1) != pipeline_id_) return false;
      const std::optional<uint16_t> id = message.get_u16(11);
      if (!id.has_value()) {
        VD_LOGW << "no subscribe_event_session_id in the message!";
        return false;
      }
      std::lock_guard<std::recursive_mutex> lock(node_lock_);
      subscribe_event_session_id_ = *id;
      return true;
    }
    case kMsgPublishStatistics: {
      std::lock_guard<std::recursive_mutex> lock(node_lock_);
      PublishStatistics();
      return true;
    }
    case 1017: {
      if (message.get_u32(3).value_or(pipeline_id_ + 1) != pipeline_id_) return false;
      const std::optional<int64_t> pts = message.get_i64(1015);
      const std::optional<int32_t> length = message.get_int(1016);
      auto it = message.fields().find(1017);
      if (!pts || !length || it == message.fields().end()) return false;
      const auto* signature = static_cast<const uint8_t*>(it->second.as_pointer());
      std::lock_guard<std::recursive_mutex> lock(node_lock_);
      OnStreamSyncSei(*pts, *length, signature, signature ? it->second.size() : 0);
      return false;
    }
    case kMsgP2PState: {
      std::lock_guard<std::recursive_mutex> lock(node_lock_);
      if (core_ == nullptr || context_ == nullptr) return false;
      if (core_->nack_tracker() != nullptr) core_->nack_tracker()->Reset();
      DelayManager* dm = core_->delay_manager();
      dm->Reset();
      if (context_->is_p2p_connected.load()) {
        dm->SetMinDeclinedIntervalMs(800);
        dm->SetMaximumDelay(800);
      } else {
        const VXAudioReceiveSettings& s = context_->settings().audio_receive;
        dm->SetMinDeclinedIntervalMs(s.min_declined_interval_ms);
        dm->SetMaximumDelay(s.maxdelay);
      }
      return true;
    }
    case kMsgSyncEstimator: {
      if (message.get_u32(3).value_or(pipeline_id_ + 1) != pipeline_id_) return false;
      auto it = message.fields().find(kKeySyncEstimator);
      if (it == message.fields().end()) return false;
      const auto* estimator =
          std::any_cast<std::shared_ptr<const webrtc::RtpToNtpEstimator>>(&it->second.object());
      if (estimator == nullptr) return false;
      std::lock_guard<std::recursive_mutex> lock(node_lock_);
      sync_estimator_ = *estimator;
      return false;
    }
    case kMsgReconfigure:
      queue_if_addressed(message);
      return false;
    default:
      return false;
  }
}

void VXNetAudioJitterBufferNode::on_queued_message(std::unique_ptr<VXMessage> message) {
  if (message == nullptr || message->type() != kMsgReconfigure) return;
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  if (context_ == nullptr || core_ == nullptr) return;
  VXAudioJitterBufferEnvironment environment;
  environment.enable_screen_cast_p2p = context_->enable_screen_cast_p2p.load();
  environment.is_p2p_connected = context_->is_p2p_connected.load();
  environment.min_jb_ms_by_sdk = context_->jitter_buffer_minimum_delay.load();
  ApplyAudioJitterBufferSettings(context_->settings().audio_receive, environment, true,
                                 &jb_config_);
  jb_config_.padding_redundancy_enabled = core_->config().padding_redundancy_enabled;
  core_->ApplyConfig(jb_config_);
}

void VXNetAudioJitterBufferNode::AddPayloadType(uint8_t payload_type, const AudioCodecInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  for (const auto& entry : pending_payload_types_) {
    if (entry.first == payload_type) return;
  }
  pending_payload_types_.emplace_back(payload_type, info);
  if (core_ != nullptr) core_->AddPayloadType(payload_type, info);
}

std::vector<uint16_t> VXNetAudioJitterBufferNode::NackList(int64_t rtt_ms) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  if (core_ == nullptr || context_ == nullptr) return {};
  return core_->NackList(rtt_ms, 0);
}

int32_t VXNetAudioJitterBufferNode::CurrentDelayMs() {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  return core_ != nullptr ? core_->PublishedDelayMs() : 0;
}

void VXNetAudioJitterBufferNode::SetNackObserver(NackObserver observer) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  nack_observer_ = std::move(observer);
}

bool VXNetAudioJitterBufferNode::has_sync_estimator() {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  return sync_estimator_ != nullptr;
}

void VXNetAudioJitterBufferNode::WithCore(const std::function<void(AudioJitterBufferCore&)>& fn) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  if (core_ != nullptr) fn(*core_);
}

int32_t VXNetAudioJitterBufferNode::ProcessPacket(std::unique_ptr<VXBuffer> buffer) {
  if (buffer == nullptr || buffer->rtp_meta() == nullptr) {
    VD_LOGE << "receive old style vxbuffer";
    return kNotPlaying;
  }
  VXNetRtpPacket packet(std::move(buffer));
  if (packet.dropped()) {
    VD_LOGE << "receive old style vxbuffer";
    return kNotPlaying;
  }
  const VXRtpMeta* meta = packet.meta();
  AudioRtpPacketIn in;
  in.payload_type = packet.PayloadType();
  in.sequence_number = packet.SequenceNumber();
  in.timestamp = packet.Timestamp();
  in.kind = meta->packet_type;
  in.payload = packet.payload_size() > 0 ? packet.payload() : nullptr;
  in.size = packet.payload_size();
  in.arrival_time = in.size > 0 ? static_cast<uint64_t>(meta->arrival_time_ms) * 1000000 : 0;
  const VXConstExtensionView level = packet.FindExtension(kAjbNodeExtAudioLevel);
  if (!level.empty()) in.voice_activity = (level.data[0] & 0x80) != 0 ? 1 : 0;
  uint16_t session_id = 0;
  const VXConstExtensionView session = packet.FindExtension(kAjbNodeExtSessionId);
  if (session.size >= 2) session_id = static_cast<uint16_t>((session.data[0] << 8) | session.data[1]);

  std::unique_lock<std::recursive_mutex> lock(node_lock_);
  // The statistics record's loss tracker gets every packet; the pipeline
  // record's receive trackers the round-trip time.
  if (recv_stats_ != nullptr && pipeline_info_ != nullptr && core_ != nullptr) {
    const uint32_t rtt_ms = pipeline_info_->rtt_ms.load();
    const int32_t rate_khz = core_->sample_rate_hz() / 1000;
    {
      std::lock_guard<std::mutex> stats_lock(recv_stats_->mutex);
      recv_stats_->loss_estimator.update(rtt_ms, in.sequence_number, in.timestamp,
                                         static_cast<uint32_t>(std::max(rate_khz, 0)), NowMs());
    }
    const int32_t param = context_->settings().audio_receive.recv_stats_param;
    std::lock_guard<std::mutex> trackers(pipeline_info_->recv_trackers_mutex);
    for (VXResidualLossRing* tracker :
         {&pipeline_info_->recv_all_packets, &pipeline_info_->recv_media_packets,
          &pipeline_info_->recv_stored_packets}) {
      tracker->set_rtt(static_cast<int32_t>(rtt_ms), param);
    }
  }
  // Decryption: a packet that cannot be decrypted goes on without payload
  // (only its sequence number is taken) and is reported as a failure.
  std::vector<uint8_t> plain;
  bool decrypt_failed = false;
  if (frame_decryptor_ != nullptr || decryption_required_) {
    decrypt_failed = !DecryptPayload(packet, &plain);
    in.payload = plain.empty() ? nullptr : plain.data();
    in.size = plain.size();
  }
  packet_decoding_timestamp_ = 0;
  if (channel_profile_4_ && enable_sr_sync_monitor_) {
    uint32_t value = 0;
    if (GetRtpExtension<DecodingTimestampExtension>(packet, value)) {
      packet_decoding_timestamp_ = value;
    }
  }
  bool changed = false;
  if (session_id != 0 && (newest_session_id_ == 0 || AudioSeqNewer(session_id, newest_session_id_))) {
    newest_session_id_ = session_id;
    changed = true;
  }
  if (subscribe_event_session_id_ != 0 &&
      (newest_subscribe_session_id_ == 0 ||
       AudioSeqNewer(subscribe_event_session_id_, newest_subscribe_session_id_))) {
    newest_subscribe_session_id_ = subscribe_event_session_id_;
    changed = true;
  }
  std::unique_ptr<VXMessage> notice;
  if (changed && pipeline() != nullptr) {
    notice = std::make_unique<VXMessage>(kMsgSessionId);
    notice->set_u32(3, pipeline_id_);
    notice->set_i64(5, clock_->now() / 1000);
    notice->set_u16(10, newest_session_id_);
    notice->set_u16(11, subscribe_event_session_id_);
    fill_message_header(*notice, true);
  }
  if (in.payload == nullptr && in.size == 0) VD_LOGW << "payload data null and size zero!";
  if (in.payload != nullptr && in.size > 0) FeedReceiveTrackers(in);
  const int32_t inserted = core_->InsertPacket(in);
  const int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> times(receive_time_lock_);
    last_rtp_timestamp_ = in.timestamp;
    last_arrival_ms_ = now;
  }
  if (now >= last_publish_ms_ + 100) {
    PublishTiming();
    last_publish_ms_ = now;
  }
  // The long-term mute rule of the next insertions times the local mute.
  core_->SetLocallyMuted(context_->node_flags().local_mute.load());
  lock.unlock();
  // Messages go out without the node lock: dispatch holds the manager's lock
  // while it calls handlers, which take the node lock.
  if (notice != nullptr) send_message(*notice);
  return inserted < 0 || decrypt_failed ? kInsertFailed : 0;
}

void VXNetAudioJitterBufferNode::FeedReceiveTrackers(const AudioRtpPacketIn& in) {
  if (pipeline_info_ == nullptr || core_ == nullptr) return;
  // Media packets count in all three trackers, FEC-recovered ones only as
  // stored, every other kind as media and stored.
  const bool all = in.kind == 4;
  const bool media = in.kind != 5;
  const int32_t rate_khz = std::max(core_->sample_rate_hz() / 1000, 0);
  const int64_t now = NowMs();
  VXPipelineInfo& record = *pipeline_info_;
  std::lock_guard<std::mutex> trackers(record.recv_trackers_mutex);
  if (all) record.recv_all_packets.update(in.sequence_number, in.timestamp, now, rate_khz);
  if (media) record.recv_media_packets.update(in.sequence_number, in.timestamp, now, rate_khz);
  record.recv_stored_packets.update(in.sequence_number, in.timestamp, now, rate_khz);
}

bool VXNetAudioJitterBufferNode::DecryptPayload(const VXNetRtpPacket& packet,
                                                std::vector<uint8_t>* plain) {
  plain->clear();
  if (frame_decryptor_ == nullptr) {
    VD_LOGW << "FrameDecryptor required but not set, dropping packet";
    return false;
  }
  const size_t size = packet.payload_size();
  const std::span<const uint8_t> encrypted(size > 0 ? packet.payload() : nullptr, size);
  const size_t capacity =
      frame_decryptor_->GetMaxPlaintextByteSize(cricket::MEDIA_TYPE_AUDIO, size);
  plain->resize(capacity);
  const std::vector<uint32_t> csrcs = packet.Csrcs();
  const webrtc::FrameDecryptorInterface::Result result = frame_decryptor_->Decrypt(
      cricket::MEDIA_TYPE_AUDIO, csrcs, {}, encrypted, std::span<uint8_t>(*plain));
  // A failed decryption, or one that claims more bytes than it was given
  // room for, drops the payload.
  if (!result.IsOk() || result.bytes_written > capacity) {
    plain->clear();
    return false;
  }
  plain->resize(result.bytes_written);
  return true;
}

void VXNetAudioJitterBufferNode::SetFrameDecryptor(
    rtc::scoped_refptr<webrtc::FrameDecryptorInterface> decryptor, bool required) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  frame_decryptor_ = std::move(decryptor);
  decryption_required_ = required;
}

int64_t VXNetAudioJitterBufferNode::PresentationTimeMs(uint32_t rtp_timestamp) {
  std::lock_guard<std::recursive_mutex> lock(node_lock_);
  const int32_t rate = core_ != nullptr ? core_->sample_rate_hz() : 0;
  if (!anchor_valid_ || rate <= 0) return 0;
  return (static_cast<int64_t>(rtp_timestamp) * 1000 -
          static_cast<int64_t>(anchor_timestamp_) * 1000) /
             rate +
         anchor_pts_ms_;
}

// Under node_lock_, for each record about to be buffered.
void VXNetAudioJitterBufferNode::StampPresentationTime(BufferedPacket& record) {
  if (!channel_profile_4_) return;
  const int32_t rate = core_ != nullptr ? core_->sample_rate_hz() : 0;
  bool stamped = false;
  int64_t pts = 0;
  if (packet_decoding_timestamp_ != 0) {
    pts = packet_decoding_timestamp_;
    stamped = true;
  } else if (sync_estimator_ != nullptr) {
    int64_t ms = 0;
    const uint32_t timestamp =
        core_ != nullptr && core_->he_aac_timestamps() ? record.timestamp / 2 : record.timestamp;
    if (sync_estimator_->Estimate(timestamp, &ms)) pts = ms;
    stamped = true;
  } else if (anchor_valid_) {
    const int64_t diff = static_cast<int64_t>(record.timestamp) -
                         static_cast<int64_t>(anchor_timestamp_);
    pts = rate > 0 ? static_cast<int32_t>(anchor_pts_ms_ + diff * 1000 / rate) : 0;
    stamped = true;
  }
  if (stamped) {
    record.decode_timestamp = static_cast<uint64_t>(std::max<int64_t>(pts, 0));
    std::lock_guard<std::mutex> times(receive_time_lock_);
    last_pts_ms_ = pts;
    last_pts_arrival_ms_ = NowMs();
  }
  if (packet_decoding_timestamp_ != 0 || sync_estimator_ != nullptr) return;
  // A pending stream-sync SEI whose payload tail matches anchors here.
  const size_t length = record.payload.size();
  const size_t tail = std::min<size_t>(length, 20);
  if (anchor_misses_ > 0 && static_cast<int32_t>(length) == pending_length_ &&
      pending_signature_.size() >= tail &&
      std::equal(record.payload.end() - static_cast<std::ptrdiff_t>(tail), record.payload.end(),
                 pending_signature_.begin())) {
    anchor_pts_ms_ = pending_pts_ms_;
    anchor_timestamp_ = record.timestamp;
    anchor_misses_ = 0;
    anchor_valid_ = true;
    record.decode_timestamp = static_cast<uint64_t>(std::max<int64_t>(pending_pts_ms_, 0));
  }
}

// Under node_lock_ (message 1017).
void VXNetAudioJitterBufferNode::OnStreamSyncSei(int64_t presentation_ms, int32_t payload_length,
                                                 const uint8_t* signature,
                                                 size_t signature_length) {
  if (signature == nullptr || signature_length == 0) return;
  if (anchor_valid_ && presentation_ms <= anchor_pts_ms_) return;
  pending_pts_ms_ = presentation_ms;
  pending_length_ = payload_length;
  pending_signature_.assign(signature, signature + std::min<size_t>(signature_length, 20));
  uint32_t timestamp = 0;
  if (core_ != nullptr && core_->packet_buffer() != nullptr &&
      !core_->packet_buffer()->packets().empty() &&
      core_->packet_buffer()->FindTimestampByPayloadTail(pending_signature_.data(),
                                                         &pending_length_, &timestamp)) {
    anchor_pts_ms_ = presentation_ms;
    anchor_timestamp_ = timestamp;
    anchor_misses_ = 0;
    anchor_valid_ = true;
    return;
  }
  ++anchor_misses_;
}

// Under node_lock_, after each pull's statistics.
void VXNetAudioJitterBufferNode::WritePullStatistics(int64_t buffered_samples) {
  if (recv_stats_ == nullptr || core_ == nullptr) return;
  DelayManager* dm = core_->delay_manager();
  const int32_t rate = core_->sample_rate_hz();
  if (dm == nullptr || rate <= 0) return;
  const bool unit_ms = jb_config_.enable_target_level_unit_ms;
  const float packet_ms =
      static_cast<float>(core_->packet_duration_samples()) * 1000.0f / static_cast<float>(rate);
  int32_t peak = 0;
  if (jb_config_.enable_multi_check_peak) {
    if (auto* multi = dynamic_cast<MultiDelayPeakDetector*>(core_->peak_detector())) {
      peak = multi->RecentPeakHeight();
    }
  } else if (auto* single = dynamic_cast<DelayPeakDetector*>(core_->peak_detector())) {
    peak = single->RecentMaxIat();
  }
  const float peak_scale = unit_ms ? static_cast<float>(jb_config_.packet_ms_for_unit_mode)
                                   : packet_ms;
  const int64_t gap =
      jb_config_.jb_share_dtx_constraint_avsync && jb_config_.is_screen_audio ? core_->DtxGapMs()
                                                                              : 0;
  std::lock_guard<std::mutex> stats_lock(recv_stats_->mutex);
  recv_stats_->base_target_delay_ms = dm->BaseTargetDelayMs();
  recv_stats_->current_buffer_ms = static_cast<int32_t>(buffered_samples * 1000 / rate);
  recv_stats_->target_ms = unit_ms ? dm->TargetLevel()
                                   : static_cast<int32_t>(dm->TargetLevel() / 256.0f * packet_ms);
  recv_stats_->base_target_ms = unit_ms ? dm->BaseTargetLevel()
                                        : static_cast<int32_t>(dm->BaseTargetLevel() * packet_ms);
  recv_stats_->peak_height_ms = static_cast<int32_t>(static_cast<float>(peak) * peak_scale);
  recv_stats_->reorder_ms = unit_ms ? dm->ReorderLevel()
                                    : static_cast<int32_t>(dm->ReorderLevel() * packet_ms);
  recv_stats_->minimum_delay_ms = dm->MinimumDelay();
  recv_stats_->packet_duration_samples = core_->packet_duration_samples();
  recv_stats_->audio_gap_ms = gap;
}

// Under node_lock_ (message 11).
void VXNetAudioJitterBufferNode::PublishStatistics() {
  if (core_ == nullptr || recv_stats_ == nullptr) return;
  StatisticsCalculator* calculator = core_->statistics();
  const AudioLifetimeStats lifetime = calculator->LifetimeStatistics();
  const AudioOperationsStats operations = calculator->OperationsStatistics();
  AudioNetworkStats network;
  calculator->TakeNetworkStatistics(
      static_cast<uint32_t>(std::max(core_->packet_duration_samples(), 0)), &network);
  std::lock_guard<std::mutex> stats_lock(recv_stats_->mutex);
  VXAudioRecvStats& r = *recv_stats_;
  r.loss_fraction = network.loss_rate;
  r.packets += static_cast<int64_t>(calculator->inserted_packets());
  r.total_samples_received = lifetime.total_samples_received;
  r.delayed_packet_outage_samples = lifetime.delayed_packet_outage_samples;
  r.jitter_buffer_delay_ms = lifetime.jitter_buffer_delay_ms;
  r.jitter_buffer_emitted_count = lifetime.jitter_buffer_emitted_count;
  r.concealed_samples = lifetime.concealed_samples;
  r.concealed = static_cast<int64_t>(lifetime.concealed_samples);
  r.concealed_ratio = static_cast<float>(static_cast<double>(lifetime.concealed_samples) /
                                         (static_cast<double>(lifetime.total_samples_received) +
                                          0.1));
  r.preemptive_samples = operations.preemptive_samples;
  r.accelerate_samples = operations.accelerate_samples;
  r.full_flushes = operations.full_flushes;
  r.light_flushes = operations.light_flushes;
  r.current_buffer_size_ms = network.current_buffer_size_ms;
  r.preferred_buffer_size_ms = network.preferred_buffer_size_ms;
  r.jitter_peaks_found = network.jitter_peaks_found;
  r.expand_rate = network.expand_rate;
  r.speech_expand_rate = network.speech_expand_rate;
  r.preemptive_rate = network.preemptive_rate;
  r.accelerate_rate = network.accelerate_rate;
  r.late_discard_rate = network.late_discard_rate;
  r.mean_waiting_time_ms = network.mean_waiting_time_ms;
  r.median_waiting_time_ms = network.median_waiting_time_ms;
  r.min_waiting_time_ms = network.min_waiting_time_ms;
  r.max_waiting_time_ms = network.max_waiting_time_ms;
  r.stall_starts = network.stall_starts;
  r.stall_durations = network.stall_durations;
  r.local_mute_long_term = core_->local_mute_long_term();
}

int32_t VXNetAudioJitterBufferNode::on_push_buffer(VXInputPort* /*port*/,
                                                   std::unique_ptr<VXBuffer> buffer) {
  if (state() != kVXStatePlaying || core_ == nullptr) {
    VD_LOGW << "error! state is not playing! not process input packet";
    return kNotPlaying;
  }
  return ProcessPacket(std::move(buffer));
}

int32_t VXNetAudioJitterBufferNode::on_push_buffers(VXInputPort* /*port*/, VXBufferBatch* batch) {
  if (state() != kVXStatePlaying || core_ == nullptr) {
    VD_LOGW << "error! state is not playing! not process input packet";
    return kNotPlaying;
  }
  if (batch == nullptr) return 0;
  const size_t total = batch->buffers.size();
  {
    std::lock_guard<std::recursive_mutex> lock(node_lock_);
    if (jb_config_.enable_jb_hold_in_dtx) {
      std::vector<std::pair<uint16_t, uint32_t>> keys;
      for (const auto& b : batch->buffers) {
        if (b == nullptr || b->rtp_meta() == nullptr) break;
        keys.emplace_back(b->rtp_meta()->sequence_number, b->rtp_meta()->rtp_timestamp);
      }
      core_->ComputeTimestampRatio(keys);
    }
  }
  for (size_t i = 0; i < total; ++i) {
    const int32_t result = ProcessPacket(std::move(batch->buffers[i]));
    if (result != 0) {
      VD_LOGW << "error! process push buffer once fail!" << " push_num: " << (i + 1)
              << ", total: " << total;
      batch->buffers.clear();
      return result;
    }
  }
  batch->buffers.clear();
  return 0;
}

int32_t VXNetAudioJitterBufferNode::PublishTiming() {
  int64_t rtp_timestamp;
  int64_t arrival_ms;
  int64_t pts_ms;
  int64_t pts_arrival_ms;
  {
    std::lock_guard<std::mutex> times(receive_time_lock_);
    rtp_timestamp = last_rtp_timestamp_;
    arrival_ms = last_arrival_ms_;
    pts_ms = last_pts_ms_;
    pts_arrival_ms = last_pts_arrival_ms_;
  }
  if (rtp_timestamp <= 0 || arrival_ms <= 0) {
    VD_LOGW << "latest received rtp packet time infor error";
    return -1;
  }
  if (recv_info_ == nullptr) {
    VD_LOGW << "get audio recv pipeline context null pointer";
    return -1;
  }
  if (track_info_ == nullptr) {
    VD_LOGW << "get audio recv  VXTransportTrackContext null pointer";
    return -1;
  }
  const int32_t delay_ms = core_->PublishedDelayMs();
  int32_t min_delay_ms;
  int32_t base_min_delay_ms;
  {
    std::lock_guard<std::mutex> record(recv_info_->jb_mutex);
    recv_info_->last_arrival_ms = arrival_ms;
    recv_info_->last_rtp_timestamp = rtp_timestamp;
    recv_info_->last_pts_ms = pts_ms;
    recv_info_->last_pts_arrival_ms = pts_arrival_ms;
    recv_info_->current_delay_ms = delay_ms;
    recv_info_->audio_gap_ms =
        jb_config_.jb_share_dtx_constraint_avsync && jb_config_.is_screen_audio ? core_->DtxGapMs() : 0;
    min_delay_ms = recv_info_->min_delay_ms;
    base_min_delay_ms = recv_info_->base_min_delay_ms;
  }
  // The loss fraction of the stream's last receive-report interval, read
  // without starting a new interval (the RTCP receiver reports do that).
  if (pipeline_info_ != nullptr) {
    const VXSeqStatsRecord report = pipeline_info_->recv_stats.tracker.peek();
    recv_info_->loss_fraction = static_cast<int32_t>(std::min<uint32_t>(report.fraction_lost, 255));
  }
  // The stream's NTP estimate from its last sender report.
  if (pipeline_info_ != nullptr && remote_ntp_ != nullptr) {
    const int64_t sr_arrival_ms = track_info_->last_sr_arrival_us.load() / 1000;
    remote_ntp_->update_rtcp(static_cast<int64_t>(pipeline_info_->rtt_ms.load()),
                             recv_info_->sr_ntp_seconds.load(), recv_info_->sr_ntp_fraction.load(),
                             recv_info_->sr_rtp_timestamp.load(), sr_arrival_ms);
    const int64_t estimate = remote_ntp_->estimate(static_cast<uint32_t>(rtp_timestamp));
    recv_info_->ntp_estimate_valid = estimate >= 0;
    recv_info_->ntp_estimate_ms = estimate >= 0 ? estimate : 0;
  }
  DelayManager* dm = core_->delay_manager();
  dm->SetBaseMinimumDelay(base_min_delay_ms);
  dm->SetMinimumDelay(min_delay_ms);
  if (jb_config_.enable_multi_check_peak) {
    if (auto* multi = dynamic_cast<MultiDelayPeakDetector*>(core_->peak_detector())) {
      multi->SetHeightCaps(jb_config_.peak_max_peak_height_ms_level0,
                           jb_config_.peak_max_peak_height_ms_level1,
                           jb_config_.peak_max_peak_height_ms_level2, dm->BaseMinimumDelay());
    }
  }
  return 0;
}

std::vector<uint16_t> VXNetAudioJitterBufferNode::PollNack() {
  if (nack_stopwatch_ == nullptr || nack_stopwatch_->ElapsedMs() < jb_config_.nack_interval_ms) {
    return {};
  }
  nack_stopwatch_ = core_->tick_timer()->GetNewStopwatch();
  if (pipeline() == nullptr) {
    VD_LOGW << "get vx_pipeline null pointer";
    return {};
  }
  // The pipeline record carries no round-trip time yet: 0 ms.
  return core_->NackList(0, 0);
}

void VXNetAudioJitterBufferNode::SendNack(const std::vector<uint16_t>& list,
                                          const NackObserver& observer) {
  if (list.empty()) return;
  if (observer) observer(pipeline_id_, list);
  std::vector<uint8_t> bytes;
  bytes.reserve(list.size() * 2);
  for (uint16_t seq : list) {
    bytes.push_back(static_cast<uint8_t>(seq >> 8));
    bytes.push_back(static_cast<uint8_t>(seq & 0xFF));
  }
  VXMessage nack(kMsgNack);
  nack.set_u32(3, pipeline_id_);
  nack.set(1001, VXMessageValue::from_bytes(bytes.data(), bytes.size()));
  send_message(nack);
}

int32_t VXNetAudioJitterBufferNode::on_pull_buffer(VXOutputPort* /*port*/,
                                                   std::unique_ptr<VXBuffer>* buffer_out,
                                                   VXPullBufferOptions* options) {
  std::unique_lock<std::recursive_mutex> lock(node_lock_);
  if (state() != kVXStatePlaying || core_ == nullptr) {
    if (not_playing_pulls_++ % 300 == 0) {
      VD_LOGW << "error! state is not playing, state: " << state();
    }
    // A stream that played counts the missed 10 ms as stall.
    if (core_ != nullptr && recv_stats_ != nullptr &&
        core_->statistics()->LifetimeStatistics().total_samples_received != 0) {
      core_->statistics()->RecordStall(10, false);
    }
    return kNotPlaying;
  }
  if (options == nullptr) return kNotReady;
  if (channel_profile_4_) {
    const int32_t rate = core_->sample_rate_hz();
    if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 44100 && rate != 48000) {
      if (!sample_rate_error_logged_) VD_LOGE << "audio sample rate error";
      sample_rate_error_logged_ = true;
      options->audio_operation = -1;
      return kNotReady;
    }
  }
  AudioPullRequest request;
  request.padding_redundancy_enabled = options->padding_redundancy_enabled;
  request.decoder_in_dtx = options->decoder_in_dtx;
  request.sync_buffer_samples = options->sync_buffer_samples;
  request.end_timestamp = options->end_timestamp;
  request.stretched_samples = options->stretched_samples;
  request.decoder_frame_length = options->decoder_frame_length;
  request.generated_noise_samples = options->generated_noise_samples;
  AudioPullResult result;
  const int32_t code = core_->Pull(request, &result);
  options->audio_operation = result.operation;
  if (code == AudioJitterBufferCore::kPullNotReady) return kNotReady;
  if (result.extracted && buffer_out != nullptr) {
    auto out = std::make_unique<VXBuffer>(kAjbNodeEncodedAudioBuffer);
    VXAudioStreamMeta* meta = out->audio_stream_meta();
    if (meta != nullptr) {
      meta->codec_id = result.codec.codec_id;
      meta->sample_rate = result.codec.sample_rate_hz;
      meta->channels = result.codec.channels;
      meta->small_value = static_cast<int16_t>(result.sequence_number);
      meta->rtp_timestamp = result.timestamp;
      meta->flags[0] = result.first_is_redundant ? 1 : 0;
      meta->flags[1] = result.voice_activity;
      meta->pair_count = static_cast<int32_t>(
          std::min<size_t>(result.payload_sizes.size(), meta->pairs.size()));
      for (int32_t i = 0; i < meta->pair_count; ++i) meta->pairs[i] = result.payload_sizes[i];
      meta->frame_kind = result.frame_kind;
      meta->value64 = static_cast<int64_t>(result.decode_timestamp);
    }
    auto memory = std::make_unique<VXByteMemory>(result.payload.size());
    if (memory->data() == nullptr && !result.payload.empty()) return kNotReady;
    memory->append(result.payload.data(), result.payload.size());
    out->attach_memory(std::move(memory));
    if (result.has_meta) {
      out->set_meta_id(static_cast<uint16_t>(result.meta_id));
      out->set_meta_sub_id(static_cast<uint16_t>(result.meta_sub_id));
    }
    *buffer_out = std::move(out);
  }
  const std::vector<uint16_t> nack_list = PollNack();
  const NackObserver observer = nack_observer_;
  lock.unlock();
  for (const std::string& text : result.sync_texts) {
    VXMessage sync(kMsgStreamSyncText);
    sync.set_u32(3, pipeline_id_);
    sync.set_u32(8, 1);
    sync.set_text(14, text);
    send_message(sync);
  }
  SendNack(nack_list, observer);
  if (code == AudioJitterBufferCore::kPullFailed) return kNotReady;
  return 0;
}

std::unique_ptr<VXNode> VXNetAudioJitterBufferNodeFactory::create(VXNodeConfig* config) {
  auto* audio = dynamic_cast<VXNetAudioJitterBufferConfig*>(config);
  if (audio == nullptr) return nullptr;
  return std::make_unique<VXNetAudioJitterBufferNode>(*audio);
}

}  // namespace vexa
