// Audio/video synchronisation of the video jitter-buffer node: the binding to
// one audio receive pipeline, the two RTP-to-NTP estimators fed from the
// streams' sender reports, the network- and role-adaptive minimum delays and
// the run that hands StreamSynchronization's targets to the video timing and
// to the audio receive record the audio jitter buffer applies.
// The video side's values come from the stream's video-receive record
// (network context: role, loss, NTP estimate; network figures: loss
// percent); the run writes the newest packet, the sync delay and the targets
// back there and into the record's frame statistics.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"

namespace vexa {

uint32_t VXNetVideoJitterBufferNode::bound_audio_id() {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  return bound_audio_id_;
}

int32_t VXNetVideoJitterBufferNode::setup_av_sync(uint32_t audio_id, bool quick) {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  sync_.reset();
  if (pipeline() == nullptr) {
    VD_LOGE << "get vx_pipeline null pointer";
    return -1;
  }
  VXGlobalContext* context = pipeline()->global_context();
  if (context == nullptr) {
    VD_LOGE << "get global_context null pointer";
    return -1;
  }
  bound_audio_id_ = audio_id;
  if (context->find_audio_recv_info(static_cast<int32_t>(audio_id)) == nullptr) {
    VD_LOGW << "Get audio_recv_subpipeline_context_ nullptr! audio_subpipe_id: " << audio_id
            << ", video_subpipe_id: " << pipeline_id_;
    return -1;
  }
  const bool screen = is_screen_content_;
  const int32_t min_delta =
      screen ? settings_.min_screen_sync_delta_ms : settings_.min_sync_delta_ms;
  const int32_t max_delta =
      screen ? settings_.max_screen_sync_delta_delay_ms : settings_.max_sync_delta_delay_ms;
  VD_LOGI << "Get audio_recv_subpipeline_context_ succ! audio_subpipe_id: " << audio_id
          << " video_subpipe_id: " << pipeline_id_ << " min_sync_delta_ms_:" << min_delta
          << " max_sync_delta_delay_ms_:" << max_delta << " video_pipe_id: " << pipeline_id_;
  sync_ = std::make_unique<StreamSynchronization>(pipeline_id_, audio_id, min_delta, max_delta);
  sync_->SetLowDelayMode(settings_.enable_low_delay_jitter_mode);
  sync_->SetAllowAudioExtraDelay(settings_.allow_audio_extra_delay);
  sync_->SetQuickSyncBigDiff(settings_.quick_av_sync_big_diff_ms);
  if (quick) {
    quick_av_sync_mode_ = true;
    VD_LOGI << "enable quick_av_sync_mode when sync for two different devices.";
  } else {
    quick_av_sync_mode_ = settings_.quick_av_sync_mode;
  }
  sync_->EnableQuickSync(quick_av_sync_mode_);
  if (timing_) timing_->SetQuickSyncMode(quick_av_sync_mode_);
  return 0;
}

void VXNetVideoJitterBufferNode::apply_sync_settings() {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  // A binding to another device's audio keeps its quick mode.
  if (sync_ == nullptr || org_audio_id_ < 0) quick_av_sync_mode_ = settings_.quick_av_sync_mode;
  if (timing_) timing_->SetQuickSyncMode(quick_av_sync_mode_);
  if (sync_ == nullptr) return;
  sync_->SetLowDelayMode(settings_.enable_low_delay_jitter_mode);
  sync_->SetAllowAudioExtraDelay(settings_.allow_audio_extra_delay);
  sync_->EnableQuickSync(quick_av_sync_mode_);
  sync_->SetQuickSyncBigDiff(settings_.quick_av_sync_big_diff_ms);
}

bool VXNetVideoJitterBufferNode::on_av_sync_bind(uint32_t audio_id, uint32_t video_id,
                                                 bool bind) {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  const bool own_audio = audio_id == bound_audio_id_;
  const bool own_video = video_id == pipeline_id_;
  if (!own_audio && !own_video) return false;
  VD_LOGI << "recv AVSyncBind msg, audio:" << audio_id << ",video:" << video_id
          << ",org_audio:" << org_audio_id_ << ",cur_audio:" << bound_audio_id_
          << ",cur_video::" << pipeline_id_ << ",bind:" << bind;
  if (bind) {
    if (own_audio == own_video) return false;
    if (org_audio_id_ == -1) org_audio_id_ = bound_audio_id_;
    // Another video takes this audio: unbind; this video takes another
    // device's audio: bind to it in quick mode.
    setup_av_sync(own_audio ? 0 : audio_id, !own_audio);
    return true;
  }
  if (org_audio_id_ == -1) return false;
  const uint32_t restore = static_cast<uint32_t>(org_audio_id_);
  org_audio_id_ = -1;
  setup_av_sync(restore, false);
  return true;
}

void VXNetVideoJitterBufferNode::write_base_min_delay(VXAudioRecvInfo* audio, int32_t delay_ms) {
  {
    std::lock_guard<std::mutex> lock(audio->jb_mutex);
    audio->base_min_delay_ms = delay_ms;
  }
  if (timing_) {
    timing_->SetMinDelayTargetMs(delay_ms, true, false);
    timing_->ClearResetFlag();
  }
}

void VXNetVideoJitterBufferNode::send_sync_notice_once() {
  std::shared_ptr<const webrtc::RtpToNtpEstimator> snapshot;
  uint32_t audio_id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(sync_lock_);
    if (!sei_sync_mode_ || !settings_.enable_sr_sync_monitor || sync_notice_sent_) return;
    sync_notice_sent_ = true;
    snapshot = std::make_shared<const webrtc::RtpToNtpEstimator>(audio_estimator_.rtp_to_ntp);
    audio_id = bound_audio_id_;
  }
  VXMessage notice(kMsgSyncEstimator);
  notice.set_u32(3, audio_id);
  notice.set_object(1021, snapshot);
  fill_message_header(notice, true);
  send_message(notice);
  VD_LOGI << "av_sync send sync msg";
}

bool VXNetVideoJitterBufferNode::sei_sync_mode() {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  return sei_sync_mode_;
}

void VXNetVideoJitterBufferNode::run_sei_steps(video_coding::VXNetRtpFrameObject* frame,
                                               int64_t now) {
  // SEI format by codec: 3 H.264, 4 QuillVC1, anything else the generic
  // format (which carries no SEI units).
  int32_t standard = 8;
  if (frame->codec_ == kCodecH264) standard = kSeiCodecH264;
  if (frame->codec_ == kCodecQuillVC1) standard = kSeiCodecQuillVC1;
  send_sync_notice_once();
  frame->sei_format = static_cast<uint8_t>(standard);
  if (frame->sei_data == nullptr) frame->sei_data = std::make_shared<VXVideoSeiData>();
  VXVideoSeiData& sei = *frame->sei_data;
  if (standard == 8 || !extract_sei(&sei.first, &sei.second, &sei.others, frame->data(),
                                    frame->size(), standard)) {
    return;
  }
  // References are not resolved yet: the packets' frame type tells a key frame.
  if (frame->frame_type() != 3) return;
  uint32_t audio_id = 0;
  VXFrameInfoRecord info;
  {
    std::lock_guard<std::recursive_mutex> lock(sync_lock_);
    if (!sei_sync_mode_ || !settings_.enable_sync_monitor) return;
    if (!parse_frame_info_sei(&sei.others, &info, static_cast<int32_t>(now))) return;
    if (info.video_pts > sei_ntp_ms_) {
      sei_ntp_ms_ = info.video_pts;
      sei_rtp_timestamp_ = frame->rtp_timestamp_;
    }
    audio_id = bound_audio_id_;
  }
  std::vector<uint8_t> signature(20, 0);
  if (info.audio_signature != nullptr) {
    std::copy_n(info.audio_signature->begin(), std::min<size_t>(20, info.audio_signature->size()),
                signature.begin());
  }
  VXMessage notice(kMsgStreamSyncSei);
  notice.set_u32(3, audio_id);
  notice.set_i64(1015, static_cast<int64_t>(info.audio_pts));
  notice.set_int(1016, info.audio_length);
  notice.set(1017, VXMessageValue::from_bytes(signature.data(), signature.size()));
  send_message(notice);
}

void VXNetVideoJitterBufferNode::note_latest_packet(uint32_t rtp_timestamp, int64_t now,
                                                    const uint32_t* decoding_timestamp) {
  // Capture time (SEI sync mode): the decoding timestamp's two values, else
  // the video sender reports when the RTCP-based monitor is on, else the
  // newest stream-sync SEI moved by the RTP time since.
  int64_t capture_ms = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(sync_lock_);
    if (sei_sync_mode_) {
      if (decoding_timestamp != nullptr && decoding_timestamp[1] != 0) {
        capture_ms = static_cast<int64_t>(decoding_timestamp[0]) + decoding_timestamp[1];
      } else if (settings_.enable_sr_sync_monitor) {
        if (!video_estimator_.rtp_to_ntp.Estimate(rtp_timestamp, &capture_ms)) capture_ms = 0;
      } else if (sei_ntp_ms_ > 0) {
        capture_ms = sei_ntp_ms_ +
                     static_cast<int32_t>(rtp_timestamp - sei_rtp_timestamp_) / 90;
      }
    }
  }
  std::lock_guard<std::recursive_mutex> lock(latest_packet_lock_);
  if (decoding_timestamp != nullptr && decoding_timestamp[0] != 0) has_decoding_timestamp_ = true;
  if (!has_decoding_timestamp_ || latest_rtp_timestamp_ < 0 ||
      (rtp_timestamp != static_cast<uint32_t>(latest_rtp_timestamp_) &&
       static_cast<uint32_t>(rtp_timestamp - static_cast<uint32_t>(latest_rtp_timestamp_)) <
           0x80000000u)) {
    latest_rtp_timestamp_ = rtp_timestamp;
    latest_receive_ms_ = now;
    latest_capture_ms_ = capture_ms;
    latest_second_receive_ms_ = now;
  }
}

void VXNetVideoJitterBufferNode::maybe_run_av_sync(bool first_packet_of_frame, int64_t now) {
  (void)first_packet_of_frame;  // no header extension carries a sync hint here
  if (settings_.enable_close_av_sync || !sync_trigger_armed_) return;
  const int64_t interval = quick_av_sync_mode_ ? settings_.quick_av_sync_interval : 1000;
  if (last_sync_run_ms_ >= 0 && now < last_sync_run_ms_ + interval) return;
  last_sync_run_ms_ = now;
  process_av_sync();
}

int32_t VXNetVideoJitterBufferNode::process_av_sync() {
  std::lock_guard<std::recursive_mutex> lock(sync_lock_);
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  VXAudioRecvInfo* audio =
      context ? context->find_audio_recv_info(static_cast<int32_t>(bound_audio_id_)) : nullptr;
  if (sync_ == nullptr) {
    if (audio != nullptr) {
      VD_LOGW << "sync_cfg, sync_ is null!" << " video_pipeline_id: " << pipeline_id_;
    }
    return -1;
  }
  int64_t latest_rtp = -1;
  int64_t latest_receive = -1;
  int64_t latest_capture = 0;
  int64_t latest_second_receive = 0;
  {
    std::lock_guard<std::recursive_mutex> latest(latest_packet_lock_);
    latest_rtp = latest_rtp_timestamp_;
    latest_receive = latest_receive_ms_;
    latest_capture = latest_capture_ms_;
    latest_second_receive = latest_second_receive_ms_;
  }
  if (latest_rtp < 0 || latest_receive < 1) {
    VD_LOGW << "sync_cfg, latest received rtp packet time infor error";
    return -1;
  }
  if (context == nullptr) {
    VD_LOGW << "sync_cfg, no globalcontext set before process auido video sync";
    return -1;
  }
  if (!sync_trigger_armed_ && context->channel_profile.load() == 3) return -1;
  if (audio == nullptr) {
    VD_LOGW << "sync_cfg, audio_recv_subpipeline_context_ is nullptr";
    return -1;
  }
  const int64_t now = NowMs();

  // Audio values.
  int64_t audio_arrival = 0;
  int64_t audio_rtp = 0;
  int32_t audio_current_delay = 0;
  int64_t audio_gap = 0;
  int64_t audio_pts = 0;
  int64_t audio_pts_time = 0;
  const bool audio_ntp_valid = audio->ntp_estimate_valid.load();
  const int64_t audio_ntp_ms = audio->ntp_estimate_ms.load();
  {
    std::lock_guard<std::mutex> audio_lock(audio->jb_mutex);
    audio_pts = audio->last_pts_ms;
    audio_pts_time = audio->last_pts_arrival_ms;
    audio_arrival = audio->last_arrival_ms;
    audio_rtp = audio->last_rtp_timestamp;
    audio_current_delay = audio->current_delay_ms;
    audio_gap = audio->audio_gap_ms;
  }
  const int32_t audio_loss = std::clamp(audio->loss_fraction.load(), 0, 255);
  VXVideoRecvInfo* video = context->find_video_recv_info(static_cast<int32_t>(pipeline_id_));
  int32_t video_loss_fraction = 0;
  int32_t video_loss_percent = 0;
  int32_t role = 0;
  bool video_ntp_valid = false;
  int64_t video_ntp_ms = 0;
  if (video != nullptr) {
    video_loss_fraction = video->network_context.loss_fraction.load();
    video_loss_percent = video->network_static.loss_percent.load();
    video_ntp_valid = video->network_context.ntp_estimate_valid.load();
    video_ntp_ms = video->network_context.ntp_estimate_ms.load();
    if (settings_.use_role_adaptive) {
      const int32_t stream_role = video->network_context.role.load();
      role = (stream_role == 1 || stream_role == 2) ? stream_role : 0;
    }
  }

  // Role and muted-audience rules.
  bool network_rules = true;
  bool muted_changed = false;
  if (settings_.use_role_adaptive) {
    network_rules = role != 2;
    if (settings_.adaptive_buffer_when_muted_ms >= 0) {
      bool muted = true;
      for (int32_t id : context->audio_recv_ids()) {
        VXAudioRecvInfo* remote = context->find_audio_recv_info(id);
        if (remote != nullptr && !remote->silent.load()) muted = false;
      }
      const int32_t muted_value = muted ? 1 : 0;
      if (now > muted_change_ms_ + settings_.adaptive_buffer_when_muted_ms &&
          muted_value != muted_state_) {
        muted_state_ = muted_value;
        muted_change_ms_ = now;
        muted_changed = true;
      }
    }
  }
  const bool timing_reset =
      settings_.reinit_min_delay_when_error && timing_ != nullptr && timing_->WasReset();
  if ((settings_.use_role_adaptive && (role != last_role_ || muted_changed)) || timing_reset) {
    const int32_t base = (!settings_.use_role_adaptive || (role != 2 && muted_state_ < 1))
                             ? settings_.min_delay
                             : settings_.audience_min_delay;
    write_base_min_delay(audio, base);
    network_rules = false;
  }
  last_role_ = role;
  const double bad_fraction = settings_.bad_lossrate_thresh * 2.55;
  const double good_fraction = settings_.good_lossrate_thresh * 2.55;
  bool bad_noted = false;
  if (settings_.use_net_adaptive_buffer && network_rules && audio_loss >= bad_fraction) {
    write_base_min_delay(audio, settings_.bad_network_min_target_delay);
    bad_noted = true;
  }

  // Audio measurement from the audio record's sender report.
  audio_estimator_.latest_timestamp = static_cast<uint32_t>(audio_rtp);
  audio_estimator_.latest_receive_time_ms = audio_arrival;
  bool stored = false;
  if (!audio_estimator_.rtp_to_ntp.UpdateMeasurements(
          audio->sr_ntp_seconds.load(), audio->sr_ntp_fraction.load(),
          audio->sr_rtp_timestamp.load(), &stored)) {
    VD_LOGW << "update audio measurement fail!";
    return -1;
  }

  // Video values.
  const int64_t previous_video_receive = video_estimator_.latest_receive_time_ms;
  int32_t sync_delay = timing_ ? timing_->SyncDelayMs() : 0;
  if (quick_av_sync_mode_ && video != nullptr && timing_) {
    int64_t mean_us = 0;
    {
      std::lock_guard<std::mutex> samples(video->track_statistics.samples_mutex);
      mean_us = video->track_statistics.playout_delay_us.average_within(1500);
    }
    const int64_t d = (mean_us + 500) / 1000;
    if (d > 0) {
      const int32_t base = timing_->SyncDelayMs();
      int64_t v = std::min<int64_t>(d, base + 400);
      v = std::max<int64_t>(v, base - 50);
      sync_delay = static_cast<int32_t>((v + base) / 2);
    }
  }
  if (video != nullptr) {
    std::lock_guard<std::mutex> video_lock(video->sync_mutex);
    video->latest_rtp_timestamp = latest_rtp;
    video->latest_receive_ms = latest_receive;
    video->latest_capture_ms = latest_capture;
    video->latest_second_receive_ms = latest_second_receive;
    video->video_loss_fraction = video_loss_fraction;
    video->video_loss_percent = video_loss_percent;
    video->ntp_estimate_valid = video_ntp_valid;
    video->ntp_estimate_ms = video_ntp_ms;
    video->video_sync_delay_ms = sync_delay;
  }
  if (settings_.use_net_adaptive_buffer && network_rules && !bad_noted &&
      (video_loss_fraction >= bad_fraction || video_loss_percent >= settings_.bad_lossrate_thresh)) {
    write_base_min_delay(audio, settings_.bad_network_min_target_delay);
  }
  video_estimator_.latest_timestamp = static_cast<uint32_t>(latest_rtp);
  video_estimator_.latest_receive_time_ms = latest_receive;
  if (video == nullptr || !video_estimator_.rtp_to_ntp.UpdateMeasurements(
                              video->sr_ntp_seconds.load(), video->sr_ntp_fraction.load(),
                              video->sr_rtp_timestamp.load(), &stored)) {
    VD_LOGW << "update video measurement fail!";
    return -1;
  }
  if (settings_.use_net_adaptive_buffer && network_rules) {
    const bool good = !(video_loss_fraction > good_fraction || audio_loss > good_fraction ||
                        video_loss_percent > settings_.good_lossrate_thresh + 5);
    good_network_count_ = good ? good_network_count_ + 1 : 0;
    if (good_network_count_ >= settings_.good_network_count_thresh) {
      write_base_min_delay(audio, settings_.good_network_min_target_delay);
      good_network_count_ = 0;
    }
  } else {
    good_network_count_ = 0;
  }
  if (video_estimator_.latest_receive_time_ms == previous_video_receive) {
    VD_LOGW << "no new video packet received since last receive and measurement!";
    return -1;
  }
  if (quick_av_sync_mode_ && timing_) {
    sync_->SetBaseTargetDelay(std::clamp(timing_->RememberedMinDelayMs(), 0, 1000));
  }
  const bool fallback =
      is_screen_content_ && !settings_.allow_audio_extra_delay && audio_gap > 5000;
  const bool cross_device = audio_ntp_valid && video_ntp_valid && org_audio_id_ != -1;
  int relative_delay = 0;
  // Only the offsets' difference counts: hand it over as the audio offset so
  // that NTP-scale values do not overflow.
  const int cross_offset =
      cross_device ? static_cast<int>(std::clamp<int64_t>(audio_ntp_ms - video_ntp_ms, INT32_MIN,
                                                          INT32_MAX))
                   : 0;
  const bool measured = sync_->MeasureRelativeDelay(audio_estimator_, video_estimator_,
                                                    cross_offset, 0, &relative_delay);
  if (measured && !(audio_ntp_valid && video_ntp_valid) && org_audio_id_ != -1) {
    relative_delay = 0;
  }
  if (video != nullptr) {
    VXVideoReceiveTrackStatistics& group = video->track_statistics;
    group.sync_audio_current_delay = fallback ? 20 : audio_current_delay;
    group.sync_video_delay = sync_delay;
    group.sync_relative_delay = fallback ? 0 : relative_delay;
    group.sync_audio_ntp_ms = audio_ntp_valid ? audio_ntp_ms : 0;
    group.sync_video_ntp_ms = video_ntp_valid ? video_ntp_ms : 0;
    group.sync_cross_device = cross_device;
  }
  if (!measured) {
    VD_LOGW << "com_dly, compute relative delay fail!";
    return -1;
  }
  if (sei_sync_mode_ && audio_pts > 0 && latest_capture > 0) {
    const double ratio = settings_.sei_sync_ratio;
    relative_delay = static_cast<int>(
        static_cast<double>((audio_pts - audio_pts_time) - latest_capture + latest_second_receive) *
            ratio +
        (1.0 - ratio) * relative_delay);
  }
  int audio_target = 0;
  int video_target = sync_delay;
  if (!sync_->UpdateTargetDelays(fallback ? 0 : relative_delay,
                                 fallback ? 20 : audio_current_delay, &audio_target,
                                 &video_target)) {
    VD_LOGW << "com_dly, compute target delay fail!";
    return -1;
  }
  {
    std::lock_guard<std::mutex> audio_lock(audio->jb_mutex);
    audio->min_delay_ms = audio_target;
  }
  if (video != nullptr) {
    {
      std::lock_guard<std::mutex> video_lock(video->sync_mutex);
      video->video_target_delay_ms = video_target;
    }
    video->track_statistics.sync_audio_target = audio_target;
    video->track_statistics.sync_video_target = video_target;
  }
  if (timing_) timing_->SetSyncMinDelayMs(video_target, false);
  return 0;
}

}  // namespace vexa
