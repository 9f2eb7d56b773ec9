#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_recv_node.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

// b is newer than a in 16-bit serial order; a difference of exactly 0x8000
// goes to the larger number.
bool RecvNodeSeqNewer(uint16_t b, uint16_t a) {
  if (b == a) return false;
  const uint16_t d = static_cast<uint16_t>(b - a);
  if (d == 0x8000) return b > a;
  return d < 0x8000;
}

bool RecvNodeNameIs(const std::array<uint8_t, 4>& name, const char* prefix) {
  return std::memcmp(name.data(), prefix, 3) == 0;
}

}  // namespace

VXNetRtcpRecvNode::VXNetRtcpRecvNode(std::shared_ptr<VXTaskQueue> task_queue,
                                     std::shared_ptr<VXClock> clock)
    : ssrc_routes_(8),
      unknown_ssrc_counts_(8),
      task_queue_(std::move(task_queue)),
      audio_recv_infos_(8),
      video_recv_infos_(8),
      video_send_infos_(8),
      audio_send_infos_(8),
      track_infos_(8),
      pipeline_infos_(8),
      clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()),
      life_(std::make_shared<Life>()) {
  life_->node = this;
}

VXNetRtcpRecvNode::~VXNetRtcpRecvNode() {
  {
    std::lock_guard<std::mutex> life(life_->mutex);
    life_->node = nullptr;  // datagrams still queued find no node
  }
  task_queue_.reset();
}

// ---------------------------------------------------------------- node

VXInputPort* VXNetRtcpRecvNode::request_new_input_port(const VXPortProperties& properties) {
  VXInputPort* port = VXNode::request_new_input_port(properties);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  rtcp_port_ = port;
  return port;
}

void VXNetRtcpRecvNode::remove_input_port(VXInputPort*) {
  if (state() != kVXStateNull) {
    RTC_LOG(LS_ERROR) << "release rtcp receive port before set state to null";
    return;
  }
  VXInputPort* port;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    port = rtcp_port_;
    rtcp_port_ = nullptr;
  }
  if (port != nullptr) VXNode::remove_input_port(port);
}

int32_t VXNetRtcpRecvNode::on_state_change(int32_t, int32_t) { return 0; }

int32_t VXNetRtcpRecvNode::on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) {
  if (!buffer) return 0;
  std::shared_ptr<Life> life = life_;
  std::shared_ptr<VXBuffer> held(std::move(buffer));
  auto closure = [life, held] {
    std::lock_guard<std::mutex> alive(life->mutex);
    VXNetRtcpRecvNode* node = life->node;
    if (node == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(node->lock_);
    if (node->state() != kVXStatePlaying) return;
    if (node->handle_rtcp_packet(*held) == -1) RTC_LOG(LS_WARNING) << "receive invalid RTCP packet";
  };
  std::unique_ptr<VXQueuedTask> task = MakeVXClosureTask(std::move(closure));
  if (task_queue_) task_queue_->post_closure(task);
  return 0;
}

// ---------------------------------------------------------------- callbacks

void VXNetRtcpRecvNode::set_qos_feedback_callback(QosFeedbackCallback callback) {
  qos_feedback_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_nack_callback(NackCallback callback) {
  if (!nack_callback_) nack_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_remb_callback(RembCallback callback) {
  remb_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_loss_callback(LossCallback callback) {
  if (!loss_callback_) loss_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_report_block_callback(ReportBlockCallback callback) {
  if (!report_block_callback_) report_block_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_transport_feedback_callback(TransportFeedbackCallback callback) {
  transport_feedback_callback_ = std::move(callback);
}
void VXNetRtcpRecvNode::set_receive_time_info_callback(ReceiveTimeInfoCallback callback) {
  receive_time_info_callback_ = std::move(callback);
}

// ---------------------------------------------------------------- routes

bool VXNetRtcpRecvNode::link_sub_pipeline(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context == nullptr) return false;
  const auto key = static_cast<int32_t>(id);
  VXTrackStreamInfo* track = context->find_track_info(key);
  if (track == nullptr) return false;
  if (pipeline_table_ == nullptr) pipeline_table_ = context;
  pipeline_infos_[id] = context->find_pipeline_info(key);
  track_infos_[id] = track;
  // The engine's NTP synchronisation settings.
  const VXNetworkSettings& network = context->settings().network;
  track->use_stable_remote_ntp_offset = network.use_stable_remote_ntp_offset;
  if (track->remote_ntp_estimator) {
    track->remote_ntp_estimator->set_filter_interval(network.remote_ntp_sync_duration);
  }
  if (track->is_send == 0) {
    if (track->media_type == 1) audio_recv_infos_[id] = context->find_audio_recv_info(key);
    if (track->media_type == 2) video_recv_infos_[id] = context->find_video_recv_info(key);
  } else {
    if (track->media_type == 2) {
      video_send_infos_[id] = context->find_video_send_info(key);
      per_layer_key_frame_ = context->per_layer_key_frame.load();
    }
    if (track->media_type == 1) audio_send_infos_[id] = context->find_audio_send_info(key);
  }
  PipelineRoute& r = pipeline_routes_[id];
  for (uint32_t ssrc : r.ssrcs) {
    auto it = ssrc_routes_.find(ssrc);
    if (it != ssrc_routes_.end()) it->second.erase(id);
  }
  r.ssrcs.clear();
  std::vector<uint32_t> ssrcs = track->ssrcs;
  ssrcs.push_back(track->media_ssrc);
  for (uint32_t ssrc : ssrcs) {
    r.ssrcs.insert(ssrc);
    ssrc_routes_[ssrc].insert(id);
  }
  r.media_type = static_cast<uint32_t>(track->media_type);
  r.is_send = track->is_send != 0;
  return true;
}

bool VXNetRtcpRecvNode::unlink_sub_pipeline(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = pipeline_routes_.find(id);
  if (it != pipeline_routes_.end()) {
    for (uint32_t ssrc : it->second.ssrcs) {
      auto s = ssrc_routes_.find(ssrc);
      if (s == ssrc_routes_.end()) continue;
      s->second.erase(id);
      if (s->second.empty()) ssrc_routes_.erase(s);
    }
    if (it->second.is_send) {
      for (uint32_t ssrc : it->second.ssrcs) last_fir_seq_.erase(ssrc);
    }
    pipeline_routes_.erase(it);
  }
  audio_recv_infos_.erase(id);
  video_recv_infos_.erase(id);
  video_send_infos_.erase(id);
  audio_send_infos_.erase(id);
  track_infos_.erase(id);
  pipeline_infos_.erase(id);
  return true;
}

const VXNetRtcpRecvNode::PipelineRoute* VXNetRtcpRecvNode::route(uint32_t id) const {
  auto it = pipeline_routes_.find(id);
  return it == pipeline_routes_.end() ? nullptr : &it->second;
}

VXNetRtcpRecvNode::PipelineRoute* VXNetRtcpRecvNode::route(uint32_t id) {
  auto it = pipeline_routes_.find(id);
  return it == pipeline_routes_.end() ? nullptr : &it->second;
}

template <class Map>
typename Map::mapped_type VXNetRtcpRecvNode::find_record(const Map& map, uint32_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

void VXNetRtcpRecvNode::log_unknown_summary() {
  if (unknown_ssrc_counts_.empty()) return;
  const int64_t now = now_ms();
  if (last_unknown_log_ms_ != 0 && now - last_unknown_log_ms_ <= kUnknownSummaryIntervalMs) return;
  std::ostringstream line;
  line << "receive unknown rtcp: ";
  for (const auto& [ssrc, types] : unknown_ssrc_counts_) {
    line << ssrc << "( ";
    for (const auto& [type, count] : types) line << static_cast<int>(type) << ":" << count << " ";
    line << ") ";
  }
  RTC_LOG(LS_WARNING) << line.str();
  if (last_unknown_log_ms_ != 0) unknown_ssrc_counts_.clear();
  last_unknown_log_ms_ = now;
}

uint32_t VXNetRtcpRecvNode::find_pipeline_id(uint32_t ssrc, const IdSet& ids, bool want_send,
                                              uint8_t packet_type) {
  log_unknown_summary();
  auto it = ssrc_routes_.find(ssrc);
  if (it == ssrc_routes_.end()) {
    ++unknown_ssrc_counts_[ssrc][packet_type];
    return 0;
  }
  for (uint32_t id : it->second) {
    if (!ids.count(id)) continue;
    const PipelineRoute* r = route(id);
    if (r == nullptr) {
      RTC_LOG(LS_ERROR) << " receive rtcp with unknow pipeline id " << id;
      continue;
    }
    if (r->ssrcs.count(ssrc) && r->is_send == want_send) return id;
  }
  return 0;
}

uint32_t VXNetRtcpRecvNode::compact_now() const {
  return static_cast<uint32_t>(MicrosToNtp(now_ns() / 1000) >> 16);
}

void VXNetRtcpRecvNode::send_engine_message(VXMessage& message) {
  message.set_sender(this);
  send_message(message);
}

// ---------------------------------------------------------------- walk

int32_t VXNetRtcpRecvNode::handle_rtcp_packet(const VXBuffer& buffer) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const VXMemory* memory = buffer.memory_at(0);
  const auto* bytes = dynamic_cast<const VXByteMemory*>(memory);
  if (bytes == nullptr || bytes->data() == nullptr) return -1;
  const uint8_t* data = bytes->data();
  const size_t size = bytes->size();
  if (pipeline_table_ != nullptr) pipeline_table_->rtcp_recv_rate->update(size * 8);
  const VXRtcpMeta* meta = buffer.rtcp_meta();
  if (meta == nullptr || meta->stream_ids.empty()) return -1;
  IdSet ids;
  for (int32_t id : meta->stream_ids) ids.insert(static_cast<uint32_t>(id));
  const int64_t now = now_ms();
  for (uint32_t id : ids) {
    if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) {
      int64_t expected = -1;
      info->first_rtcp_time_ms.compare_exchange_strong(expected, now);
    }
  }

  const uint8_t* position = data;
  const uint8_t* const end = data + size;
  int32_t count = 0;
  while (position != end) {
    CommonHeader h;
    if (!h.Parse(position, static_cast<size_t>(end - position))) return -1;
    bool handled = true;
    switch (h.type()) {
      case kRtcpSenderReport:
        handled = handle_sender_report(h, ids);
        break;
      case kRtcpReceiverReport:
        handled = handle_receiver_report(h, ids);
        break;
      case kRtcpSdes:
        handled = handle_sdes(h);
        break;
      case kRtcpBye:
        handled = handle_bye(h, ids);
        break;
      case kRtcpApp:
        if (h.count() == 2 || h.count() == 3) handled = handle_app(h, ids);
        else if (h.count() == 6) handled = handle_net_feedback(h, ids);
        break;
      case kRtcpRtpfb:
        switch (h.fmt()) {
          case 1: handled = handle_nack(h, ids); break;
          case 15:
            if (transport_feedback_callback_) {
              transport_feedback_callback_(std::vector<uint8_t>(position, end), now);
            }
            break;
          case 17: handled = handle_qos_feedback_sender(h, ids); break;
          case 18: handled = handle_qos_feedback_subscriber(h, ids); break;
          case 19: handled = handle_first_rtp_feedback(h, ids); break;
          default: handled = false;
        }
        break;
      case kRtcpPsfb:
        switch (h.fmt()) {
          case 1: handled = handle_pli(h, ids); break;
          case 4: handled = handle_fir(h, ids); break;
          case 8: handled = handle_mlos(h, ids); break;
          case 9: handled = handle_packet_loss(h, ids); break;
          case 12: handled = handle_frame_ack(h, ids); break;
          case 15: handled = handle_remb(h); break;
          default: handled = false;
        }
        break;
      case kRtcpXr:
        handled = handle_extended_reports(h, ids);
        break;
      case kRtcpNetQuality:
        handled = handle_net_quality_reports(h, ids);
        break;
      default:
        handled = false;
    }
    if (!handled) ++count;
    position = h.NextPacket();
  }

  if (!pending_report_blocks_.empty() && report_block_callback_) {
    std::list<VXNetReportBlock> blocks = pending_report_blocks_;
    report_block_callback_(std::move(blocks), static_cast<int64_t>(last_rtt_ms_), now, last_max_loss_);
    pending_report_blocks_.clear();
    last_rtt_ms_ = 0;
    last_max_loss_ = 0;
  }
  return count;
}

// ---------------------------------------------------------------- reports

bool VXNetRtcpRecvNode::handle_sender_report(const CommonHeader& h, const IdSet& ids) {
  SenderReport sr;
  if (!sr.Parse(h)) {
    RTC_LOG(LS_WARNING) << "fail to parse sender report";
    return false;
  }
  if (sr.sender_packet_count() == 0 && sr.sender_octet_count() == 0) return true;
  const uint32_t id = find_pipeline_id(sr.sender_ssrc(), ids, false, kRtcpSenderReport);
  if (id == 0) return false;
  const PipelineRoute* r = route(id);
  const auto seconds = static_cast<uint32_t>(sr.ntp() >> 32);
  const auto fraction = static_cast<uint32_t>(sr.ntp());
  if (r->media_type == 1 || r->media_type == 2) {
    if (r->media_type == 1) {
      if (VXAudioRecvInfo* a = find_record(audio_recv_infos_, id)) {
        a->sr_ntp_seconds = seconds;
        a->sr_ntp_fraction = fraction;
        a->sr_rtp_timestamp = sr.rtp_timestamp();
      }
    } else if (VXVideoRecvInfo* v = find_record(video_recv_infos_, id)) {
      v->sr_ntp_seconds = seconds;
      v->sr_ntp_fraction = fraction;
      v->sr_rtp_timestamp = sr.rtp_timestamp();
    }
    if (VXTrackStreamInfo* t = find_record(track_infos_, id)) {
      const int64_t arrival_us = now_ns() / 1000;
      t->last_sr_arrival_us = arrival_us;
      t->last_sr_compact_ntp = static_cast<uint32_t>(sr.ntp() >> 16);
      if (r->media_type == 2 && t->remote_ntp_estimator) {
        const VXPipelineInfo* info = find_record(pipeline_infos_, id);
        const int64_t rtt_ms = info != nullptr ? info->xr_rtt_ms.load() : 0;
        t->remote_ntp_estimator->update_rtcp(rtt_ms, seconds, fraction, sr.rtp_timestamp(),
                                             arrival_us / 1000);
      }
    }
  }
  for (const ReportBlock& block : sr.report_blocks()) handle_report_block(block, sr.sender_ssrc(), ids);
  return true;
}

bool VXNetRtcpRecvNode::handle_receiver_report(const CommonHeader& h, const IdSet& ids) {
  ReceiverReport rr;
  if (!rr.Parse(h)) {
    RTC_LOG(LS_WARNING) << "parse receiver report for pipeline_id fail";
    return false;
  }
  for (const ReportBlock& block : rr.report_blocks()) handle_report_block(block, rr.sender_ssrc(), ids);
  return true;
}

bool VXNetRtcpRecvNode::handle_report_block(const ReportBlock& block, uint32_t sender_ssrc,
                                            const IdSet& ids) {
  uint32_t id = find_pipeline_id(sender_ssrc, ids, true, kRtcpReceiverReport);
  if (id == 0) id = find_pipeline_id(block.source_ssrc(), ids, true, kRtcpReceiverReport);
  if (id == 0) return false;
  VXNetReportBlock b;
  b.sender_ssrc = sender_ssrc;
  b.source_ssrc = block.source_ssrc();
  b.fraction_lost = block.fraction_lost();
  b.cumulative_lost = block.cumulative_lost();
  b.extended_highest_sequence_number = block.extended_high_seq_num();
  b.jitter = block.jitter();
  b.last_sr = block.last_sr();
  b.delay_since_last_sr = block.delay_since_last_sr();
  if (block.last_sr() != 0) {
    const uint32_t interval = compact_now() - block.last_sr() - block.delay_since_last_sr();
    const auto rtt = static_cast<uint32_t>(CompactNtpIntervalToMs(interval));
    last_rtt_ms_ = rtt;
    VXPipelineInfo* info = find_record(pipeline_infos_, id);
    const PipelineRoute* r = route(id);
    if (info != nullptr) info->rtt_ms = rtt;
    if (r->media_type == 2) {
      if (info != nullptr) info->jitter_ms = block.jitter() / 90;
    } else if (r->media_type == 1) {
      if (VXAudioSendInfo* audio = find_record(audio_send_infos_, id)) {
        const uint32_t rate = audio->clock_rate.load();
        if (info != nullptr && rate != 0) info->jitter_ms = block.jitter() * 1000u / rate;
        audio->loss_percent = block.fraction_lost() * 100u / 255u;
      }
    }
    if (info != nullptr) {
      info->loss_ratio = block.fraction_lost() / 255.0;
      info->loss_ratio_f = static_cast<float>(block.fraction_lost() / 255.0);
    }
  }
  pending_report_blocks_.push_back(b);
  return true;
}

bool VXNetRtcpRecvNode::handle_sdes(const CommonHeader& h) {
  Sdes sdes;
  if (!sdes.Parse(h)) {
    RTC_LOG(LS_WARNING) << "receive sdes but parse fail";
    return false;
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_bye(const CommonHeader& h, const IdSet& ids) {
  Bye bye;
  if (!bye.Parse(h)) {
    RTC_LOG(LS_WARNING) << "parse bye for pipeline_id fail";
    return false;
  }
  if (find_pipeline_id(bye.sender_ssrc(), ids, false, kRtcpBye) != 0) return true;
  return find_pipeline_id(bye.sender_ssrc(), ids, true, kRtcpBye) != 0;
}

// ---------------------------------------------------------------- APP

bool VXNetRtcpRecvNode::handle_app(const CommonHeader& h, const IdSet& ids) {
  SwitchNotity app;
  if (!app.Parse(h)) return false;
  if (RecvNodeNameIs(app.name_chars(), "SSC")) return handle_stream_change_report(h, ids);
  if (RecvNodeNameIs(app.name_chars(), "SCP")) return handle_stream_count_report(h, ids);
  if (RecvNodeNameIs(app.name_chars(), "ACK")) {
    RTC_LOG(LS_ERROR) << "recevie ack from client";
    return false;
  }
  RTC_LOG(LS_ERROR) << "receive unknow rtcp packet";
  return false;
}

bool VXNetRtcpRecvNode::handle_stream_change_report(const CommonHeader& h, const IdSet& ids) {
  StreamChangeNotify report;
  if (!report.Parse(h)) {
    RTC_LOG(LS_ERROR) << "parse stream change report fail";
    return false;
  }
  const uint32_t id = find_pipeline_id(report.ssrc(), ids, false, kRtcpApp);
  if (id == 0) return false;
  VXMessage ack(1012);
  ack.set_u32(1011, 2).set_u32(1006, report.ssrc()).set_u32(1007, report.name_chars()[3]).set_u32(3, id);
  send_engine_message(ack);

  for (const StreamChangeNotify::Entry& e : report.entries()) {
    const uint32_t eid = find_pipeline_id(e.ssrc, ids, false, kRtcpApp);
    if (eid == 0) return false;
    PipelineRoute* r = route(eid);
    auto& recent = r->recent_change_ids;
    if (std::find(recent.begin(), recent.end(), e.change_id) != recent.end()) continue;
    while (recent.size() > kRecentChangeIds - 1) recent.pop_front();
    recent.push_back(e.change_id);

    VXMessage change(1011);
    change.set_u32(8, 2)
        .set_u32(3, eid)
        .set_int(1005, e.bit7_flag)
        .set_int(1011, e.bit3_flag)
        .set_int(1008, e.bits6_4_value)
        .set_int(1009, e.bits2_0_value)
        .set_int(1010, e.reason);
    send_engine_message(change);

    if (VXPipelineInfo* info = find_record(pipeline_infos_, eid)) {
      info->remote_video_decreased = e.reason == 4;
      info->local_decreased = e.reason == 0;
      RTC_LOG(LS_INFO) << "handle_stream_change_report, sssrc: " << report.ssrc()
                       << ", reason:" << static_cast<int>(e.reason) << ", id:" << eid
                       << ",remote video decreased:" << (e.reason == 4 ? 1 : 0)
                       << ", local decreased:" << (e.reason == 0 ? 1 : 0);
    }
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_stream_count_report(const CommonHeader& h, const IdSet& ids) {
  StreamCountNotify report;
  if (!report.Parse(h)) {
    RTC_LOG(LS_ERROR) << "parse stream count report fail";
    return false;
  }
  const uint32_t id = find_pipeline_id(report.ssrc(), ids, true, kRtcpApp);
  if (id == 0) return false;
  const uint8_t report_id = report.name_chars()[3];
  VXMessage ack(1012);
  ack.set_u32(1011, 3).set_u32(1006, report.ssrc()).set_u32(1007, report_id).set_u32(3, id);
  send_engine_message(ack);

  PipelineRoute* r = route(id);
  const int32_t last = r->last_count_report_id;
  if (!(last < 0 || static_cast<int32_t>(report_id) - (last & 0xFF) < 128)) return false;
  r->last_count_report_id = report_id;

  if (VXVideoSendInfo* video = find_record(video_send_infos_, id)) {
    const uint32_t state = report.count_mask();
    const uint32_t previous = video->last_stream_state.load();
    if (state != previous) {
      VXMessage changed(1014);
      changed.set_u32(8, 2).set_u32(1013, state).set_u32(3, id);
      send_engine_message(changed);
    }
    video->last_stream_state = state;
    RTC_LOG(LS_INFO) << "handle_stream_count_report, recv on-demand report rtcp, pipeline id: " << id
                     << ", ssrc: " << report.ssrc() << ", report id: " << static_cast<int>(report_id)
                     << ", last stat: " << previous << ", cur stat: " << state;
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_net_feedback(const CommonHeader& h, const IdSet& ids) {
  NetFeedback net;
  if (!net.Parse(h)) return false;
  const uint32_t id = find_pipeline_id(net.ssrc(), ids, true, kRtcpApp);
  if (id == 0) return false;
  if (loss_callback_) {
    loss_callback_(net.net_value1(), net.net_value3(), net.net_value2(), now_ms(),
                   static_cast<uint32_t>(-1));
  }
  if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) {
    info->loss_ratio_f = static_cast<float>(net.net_value3() / 100.0);
  }
  return true;
}

// ---------------------------------------------------------------- transport feedback

bool VXNetRtcpRecvNode::handle_nack(const CommonHeader& h, const IdSet& ids) {
  Nack nack;
  if (!nack.Parse(h)) {
    RTC_LOG(LS_WARNING) << "parse nack feedback failed";
    return false;
  }
  uint32_t id = find_pipeline_id(nack.sender_ssrc(), ids, true, kRtcpRtpfb);
  if (id == 0) id = find_pipeline_id(nack.media_ssrc(), ids, true, kRtcpRtpfb);
  if (id == 0) return false;
  if (!nack_callback_) {
    RTC_LOG(LS_WARNING) << "receive nack request in " << id << " before callback set";
    return false;
  }
  VXPipelineInfo* info = find_record(pipeline_infos_, id);
  if (info == nullptr) {
    RTC_LOG(LS_ERROR) << "receive nack request before rtcp recv node add pipeline for " << id;
    return false;
  }
  PipelineRoute* r = route(id);
  const bool first = info->nacked_numbers.load() == 0;
  for (uint16_t seq : nack.packet_ids()) {
    if (first || RecvNodeSeqNewer(seq, r->last_nacked_seq)) {
      info->new_nack_requests.fetch_add(1);
      r->last_nacked_seq = seq;
    }
  }
  info->nack_packets.fetch_add(1);
  info->nacked_numbers.fetch_add(static_cast<uint32_t>(nack.packet_ids().size()));
  nack_callback_(id, nack.media_ssrc(), nack.packet_ids());
  return true;
}

void VXNetRtcpRecvNode::copy_qos_block(uint32_t id, const VXNetQoSFeedbackInfo& info) {
  VXPipelineInfo* p = find_record(pipeline_infos_, id);
  if (p == nullptr) return;
  const int32_t values[10] = {info.sender_ssrc, info.media_ssrc, info.qos_value1, info.qos_value2,
                              info.qos_value3,  info.qos_value4, info.qos_value5, info.qos_value6,
                              info.qos_value7,  info.qos_value8};
  for (int i = 0; i < 10; ++i) p->qos_block[i] = static_cast<uint32_t>(values[i]);
}

bool VXNetRtcpRecvNode::handle_qos_feedback_sender(const CommonHeader& h, const IdSet& ids) {
  QoSFeedbackPub qos;
  if (!qos.Parse(h)) {
    RTC_LOG(LS_WARNING) << "parse sender qos feedback";
    return false;
  }
  const VXNetQoSFeedbackInfo info = qos.Info();
  if (qos_feedback_callback_) qos_feedback_callback_(info, now_ms());
  const uint32_t id = find_pipeline_id(static_cast<uint32_t>(info.media_ssrc), ids, true, kRtcpRtpfb);
  if (id == 0) return false;
  VXPipelineInfo* p = find_record(pipeline_infos_, id);
  if (p == nullptr) return false;
  copy_qos_block(id, info);
  if (info.media_target_bitrate_kbps != 0) {
    if (qos_sender_logged_ == 0) {
      RTC_LOG(LS_INFO) << "qos-fb-sender received, media_target_birtate_kbps: "
                       << info.media_target_bitrate_kbps << ", replace media_br:" << p->qos_block[2].load();
    }
    p->qos_block[2] = static_cast<uint32_t>(info.media_target_bitrate_kbps);
  }
  if (qos_sender_logged_ == 0) {
    RTC_LOG(LS_INFO) << "qos-fb-sender received, media_target_birtate_kbps: "
                     << info.media_target_bitrate_kbps;
    ++qos_sender_logged_;
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_qos_feedback_subscriber(const CommonHeader& h, const IdSet& ids) {
  QoSFeedbackPub qos;
  if (!qos.Parse(h)) return false;
  const VXNetQoSFeedbackInfo info = qos.Info();
  const uint32_t id = find_pipeline_id(static_cast<uint32_t>(info.media_ssrc), ids, false, kRtcpRtpfb);
  if (id == 0 || find_record(pipeline_infos_, id) == nullptr) return false;
  copy_qos_block(id, info);
  if (qos_subscriber_logged_ == 0) {
    RTC_LOG(LS_INFO) << "qos-fb-subscribe received!";
    ++qos_subscriber_logged_;
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_first_rtp_feedback(const CommonHeader& h, const IdSet& ids) {
  FirstRtpFb fb;
  if (!fb.Parse(h)) return false;
  const uint32_t id = find_pipeline_id(fb.media_ssrc(), ids, true, kRtcpRtpfb);
  if (id == 0) return false;
  PipelineRoute* r = route(id);
  if ((fb.is_video() == 1 && r->media_type != 2) || (fb.is_video() == 0 && r->media_type != 1)) {
    RTC_LOG(LS_WARNING) << "receive error media type in first for pipeline_ids " << id;
    return false;
  }
  if (r->first_rtp_feedback_seen) return true;
  VXMessage m(1006);
  m.set_u32(3, id).set_u32(8, r->media_type);
  send_engine_message(m);
  r->first_rtp_feedback_seen = true;
  return true;
}

// ---------------------------------------------------------------- payload-specific feedback

bool VXNetRtcpRecvNode::handle_pli(const CommonHeader& h, const IdSet& ids) {
  Pli pli;
  if (!pli.Parse(h)) {
    RTC_LOG(LS_ERROR) << "fail to parse pli packet";
    return false;
  }
  const uint32_t id = find_pipeline_id(pli.media_ssrc(), ids, true, kRtcpPsfb);
  if (id == 0) return false;
  if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) info->pli_requests.fetch_add(1);
  RTC_LOG(LS_INFO) << "receive pli key frame request for " << id;
  return handle_key_frame_request(id, pli.media_ssrc(), false);
}

bool VXNetRtcpRecvNode::handle_fir(const CommonHeader& h, const IdSet& ids) {
  Fir fir;
  if (!fir.Parse(h)) {
    RTC_LOG(LS_ERROR) << "fail to parse fir packet";
    return false;
  }
  for (const Fir::Request& request : fir.requests()) {
    const uint32_t id = find_pipeline_id(request.ssrc, ids, true, kRtcpPsfb);
    if (id == 0) continue;
    auto last = last_fir_seq_.find(request.ssrc);
    if (last != last_fir_seq_.end() && last->second == request.seq_nr) continue;
    last_fir_seq_[request.ssrc] = request.seq_nr;
    if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) info->fir_requests.fetch_add(1);
    RTC_LOG(LS_INFO) << "receive fir key frame request for " << id;
    if (!handle_key_frame_request(id, request.ssrc, true)) return false;
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_key_frame_request(uint32_t id, uint32_t media_ssrc, bool is_fir) {
  const PipelineRoute* r = route(id);
  if (r->media_type != 2) {
    RTC_LOG(LS_ERROR) << "receive pli packet for no video pipeline " << id << " witch meida type is "
                      << r->media_type;
    return false;
  }
  VXVideoSendInfo* video = find_record(video_send_infos_, id);
  if (video == nullptr) return true;
  const int64_t now = now_ms();
  std::lock_guard<std::mutex> guard(video->rtcp_mutex);
  std::vector<int64_t>& list = is_fir ? video->fir_times_ms : video->pli_times_ms;
  if (per_layer_key_frame_) {
    size_t index = 0;
    if (VXTrackStreamInfo* t = find_record(track_infos_, id)) {
      auto it = std::find(t->ssrcs.begin(), t->ssrcs.end(), media_ssrc);
      if (it != t->ssrcs.end()) index = static_cast<size_t>(it - t->ssrcs.begin());
    }
    if (index < list.size()) {
      list[index] = now;
      return true;
    }
  }
  std::fill(list.begin(), list.end(), now);
  return true;
}

bool VXNetRtcpRecvNode::handle_mlos(const CommonHeader& h, const IdSet& ids) {
  Mlos mlos;
  if (!mlos.Parse(h)) {
    RTC_LOG(LS_ERROR) << "parse max loss packet fail";
    return false;
  }
  const uint32_t id = find_pipeline_id(mlos.media_ssrc(), ids, true, kRtcpPsfb);
  if (id == 0) return false;
  last_max_loss_ = mlos.max_loss();
  if (VXAudioSendInfo* audio = find_record(audio_send_infos_, id)) audio->max_loss = mlos.max_loss() >> 24;
  return true;
}

bool VXNetRtcpRecvNode::handle_packet_loss(const CommonHeader& h, const IdSet& ids) {
  PktLoss loss;
  if (!loss.Parse(h)) {
    RTC_LOG(LS_WARNING) << "receive ploss but parse fail";
    return false;
  }
  const uint32_t id = find_pipeline_id(loss.media_ssrc(), ids, true, kRtcpPsfb);
  if (id == 0) return false;
  if (loss_callback_) {
    loss_callback_(255, loss.plos_value2(), loss.plos_value3(), now_ms(), loss.plos_value4());
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_frame_ack(const CommonHeader& h, const IdSet& ids) {
  FrameAck ack;
  if (!ack.Parse(h)) {
    RTC_LOG(LS_ERROR) << "frame ack parse error.";
    return false;
  }
  // The stream the acknowledgement is about: its media SSRC, as for the
  // other payload-specific feedback.
  const uint32_t id = find_pipeline_id(ack.media_ssrc(), ids, true, kRtcpPsfb);
  VXMessage m(1026);
  const std::vector<uint16_t>& list = ack.ack_list();
  m.set_u32(3, id)
      .set_u16(1027, ack.has_last_rtp_seq() ? ack.last_rtp_seq() : 0)
      .set_bool(1026, ack.state_flag0())
      .set_bool(1028, ack.state_flag2())
      .set_u32(1006, ack.media_ssrc())
      .set_bool(1029, ack.state_flag1())
      .set(1025, VXMessageValue::from_bytes(list.data(), list.size() * sizeof(uint16_t)))
      .set_u32(4, ack.ack_state());
  send_engine_message(m);
  return true;
}

bool VXNetRtcpRecvNode::handle_remb(const CommonHeader& h) {
  Remb remb;
  if (!remb.Parse(h)) {
    RTC_LOG(LS_ERROR) << "fail to parse remb packet";
    return false;
  }
  if (!remb_callback_) {
    RTC_LOG(LS_ERROR) << "receive remb before set callback";
    return false;
  }
  remb_callback_(0, static_cast<uint32_t>(remb.bitrate_bps()), now_ms());
  return true;
}

// ---------------------------------------------------------------- XR and quality

bool VXNetRtcpRecvNode::handle_extended_reports(const CommonHeader& h, const IdSet& ids) {
  ExtendedReports xr;
  if (!xr.Parse(h)) {
    RTC_LOG(LS_ERROR) << "fail to parse xr packet";
    return false;
  }
  const uint32_t now_compact = compact_now();
  if (xr.rrtr() && receive_time_info_callback_) {
    VXNetReceiveTimeInfo info;
    info.sender_ssrc = xr.sender_ssrc();
    info.ntp_mid = static_cast<uint32_t>(*xr.rrtr() >> 16);
    info.arrival_mid = now_compact;
    for (const auto& [pid, r] : pipeline_routes_) {
      if (r.is_send) receive_time_info_callback_(pid, info);
    }
  }
  for (const DlrrItem& item : xr.dlrr().items()) {
    const uint32_t id = find_pipeline_id(xr.sender_ssrc(), ids, false, kRtcpXr);
    if (id == 0) continue;
    const VXTrackStreamInfo* t = find_record(track_infos_, id);
    uint32_t local = t != nullptr ? t->local_ssrc : 0;
    if (local == 0) local = route(id)->media_type == 2 ? 1u : 0xFA17FA17u;
    if (item.ssrc != local || item.last_rr == 0) continue;
    const uint32_t interval = now_compact - item.last_rr - (item.delay_since_last_rr & 0x7FFFF);
    const int64_t rtt = CompactNtpIntervalToMs(interval);
    const int64_t relay = item.delay_since_last_rr >> 19;
    if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) {
      info->xr_rtt_ms = rtt;
      info->xr_rtt_adjusted_ms = relay < rtt ? rtt - relay : 0;
    }
  }
  return true;
}

bool VXNetRtcpRecvNode::handle_net_quality_reports(const CommonHeader& h, const IdSet& ids) {
  NetQualityReports nr;
  if (!nr.Parse(h)) {
    RTC_LOG(LS_ERROR) << "fail to parse nr packet";
    return false;
  }
  if (nr.rnqr()) {
    const uint32_t id = find_pipeline_id(nr.sender_ssrc(), ids, false, kRtcpNetQuality);
    if (id == 0) return true;
    if (VXPipelineInfo* info = find_record(pipeline_infos_, id)) {
      info->rnqr_value1 = nr.rnqr()->rnqr_value1;
      info->rnqr_value2 = nr.rnqr()->rnqr_value2;
      info->rnqr_value3 = nr.rnqr()->rnqr_value3;
    }
  }
  if (nr.lnqr()) {
    const uint32_t id = find_pipeline_id(nr.sender_ssrc(), ids, false, kRtcpNetQuality);
    if (id != 0 && pipeline_table_ != nullptr && !pipeline_table_->local_quality_locked.load())
      pipeline_table_->local_quality.store(nr.lnqr()->lnqr_value2);
  }
  return true;
}

std::unique_ptr<VXNode> VXNetRtcpRecvFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXNetRtcpRecvConfig*>(config);
  return std::make_unique<VXNetRtcpRecvNode>(c ? c->task_queue : nullptr, c ? c->clock : nullptr);
}

}  // namespace vexa
