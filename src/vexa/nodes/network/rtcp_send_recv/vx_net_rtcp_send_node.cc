#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_node.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp/vx_rtcp_packet.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr uint32_t kRtcpBufferType = 6;

template <class T>
std::optional<std::vector<T>> SendNodeArray(const VXMessage& message, int32_t key) {
  auto it = message.fields().find(key);
  if (it == message.fields().end() || it->second.kind() != VXMessageValue::kBytes) return std::nullopt;
  const auto* data = static_cast<const uint8_t*>(it->second.data());
  const size_t count = data == nullptr ? 0 : it->second.size() / sizeof(T);
  std::vector<T> out(count);
  if (count != 0) std::memcpy(out.data(), data, count * sizeof(T));
  return out;
}

// An ACK request's field `key`; a missing one is logged by `name`.
std::optional<uint32_t> SendNodeAckField(const VXMessage& message, int32_t key, const char* name) {
  const auto value = message.get_u32(key);
  if (!value) RTC_LOG(LS_ERROR) << "receive ACK require with no " << name;
  return value;
}

// A bitrate message for a pipeline the node does not serve: logged, not handled.
bool SendNodeNoBitratePipeline(uint32_t pipeline_id) {
  RTC_LOG(LS_ERROR) << "send target bitrate failed for pipeline " << pipeline_id
                    << " failed, pipeline not exitst";
  return false;
}

}  // namespace

VXNetRtcpSendNode::VXNetRtcpSendNode(VXNodeFactory* factory, VXNodeConfig* config,
                                     std::shared_ptr<VXClock> clock)
    : clock_(std::move(clock)), life_(std::make_shared<Life>()) {
  life_->node = this;
  set_factory(factory);
  if (auto* c = dynamic_cast<VXNetRtcpSendNodeConfig*>(config); c != nullptr && c->task_queue) {
    task_queue_ = c->task_queue;
  } else {
    task_queue_ = std::shared_ptr<VXTaskQueue>(CreateVXTaskQueue("VXNetRtcpSend", 0));
  }
  last_system_info_ns_ = clock_->now();
}

VXNetRtcpSendNode::~VXNetRtcpSendNode() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    senders_.clear();
  }
  {
    std::lock_guard<std::mutex> life(life_->mutex);
    life_->node = nullptr;  // posted tasks still queued find no node
  }
  task_queue_.reset();
}

VXGlobalContext* VXNetRtcpSendNode::context() const {
  return pipeline() ? pipeline()->global_context() : nullptr;
}

VXTrackStreamInfo* VXNetRtcpSendNode::track(uint32_t pipeline_id) const {
  VXGlobalContext* c = context();
  return c ? c->find_track_info(static_cast<int32_t>(pipeline_id)) : nullptr;
}

VXOutputPort* VXNetRtcpSendNode::request_new_output_port(const VXPortProperties& properties) {
  VXOutputPort* port = VXNode::request_new_output_port(properties);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  output_port_ = port;
  return port;
}

void VXNetRtcpSendNode::remove_output_port(VXOutputPort*) {
  VXOutputPort* port;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    port = output_port_;
    output_port_ = nullptr;
  }
  if (port != nullptr) erase_output_port(port);
}

int32_t VXNetRtcpSendNode::on_state_change(int32_t from, int32_t to) {
  if (from != kVXStateNull || to != kVXStateReady) return 0;
  static constexpr int32_t kTypes[] = {1001, 1002, 1003, 1010, 1004, 1007, 1005,
                                       1012, 1013, 10,   1019, 1016, 1029, 1025};
  for (int32_t type : kTypes) {
    const int32_t result = subscribe(VXMessageFilter(type));
    if (result != 0) {
      RTC_LOG(LS_ERROR) << "handler(" << name() << ") message_filter subscribe error, msg_type: "
                        << type << ", ret: " << result;
    }
  }
  return 0;
}

bool VXNetRtcpSendNode::link_sub_pipeline(uint32_t pipeline_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (senders_.count(pipeline_id)) return false;
  VXGlobalContext* c = context();
  if (c != nullptr) rate_record_ = c->rtcp_send_rate.get();
  VXTrackStreamInfo* t = track(pipeline_id);
  if (t == nullptr) return false;
  if (t->ssrcs.empty()) return true;

  Entry& entry = senders_[pipeline_id];
  entry.stream = std::make_unique<VXNetRtcpStreamInfo>();
  VXNetRtcpStreamInfo& s = *entry.stream;
  s.is_send = t->is_send;
  s.rrtr_enabled = t->fb_rrtr;
  s.system_info_enabled = t->fb_sys_feedback;
  s.frame_ack_enabled = t->fb_frame_ack;
  s.ssrcs = t->ssrcs;
  s.secondary_ssrcs = t->secondary_ssrcs;
  s.media_ssrc = t->media_ssrc;
  s.media_type = static_cast<uint32_t>(t->media_type);
  s.local_ssrc = t->local_ssrc;
  s.csrcs = t->csrcs;
  s.cname = t->cname;
  s.rtp_timestamp_offset = t->timestamp_offset;
  s.fir_allowed = c != nullptr && c->fir_enabled.load();
  if (c != nullptr) {
    s.xr_stream_bitrate_enabled = c->settings().network.enable_xr_stream_bitrate_send;
    s.channel_profile = c->channel_profile.load();
  }
  s.last_sr_arrival_us = t->last_sr_arrival_us.load();
  s.last_sr_compact_ntp = t->last_sr_compact_ntp.load();
  // A received stream reports the loss its packet recovery node counts.
  VXPipelineInfo* info = c != nullptr ? c->find_pipeline_info(static_cast<int32_t>(pipeline_id))
                                      : nullptr;
  entry.record = info;
  entry.video_recv = c != nullptr ? c->find_video_recv_info(static_cast<int32_t>(pipeline_id))
                                  : nullptr;
  if (entry.video_recv != nullptr) s.pli_value = entry.video_recv->pli_value.load();
  if (info != nullptr) {
    s.nqr_mean = [info]() {
      std::lock_guard<std::mutex> lock(info->send_stats_mutex);
      return info->nqr_accumulator.average();
    };
  }
  if (info != nullptr && !t->is_send) {
    entry.receive_stats = &info->recv_stats;
    s.receive_statistics = [info]() {
      const VXSeqStatsRecord report = info->recv_stats.tracker.report();
      VXNetRtcpStatsSnapshot snapshot;
      snapshot.highest_sequence = static_cast<uint16_t>(report.highest_seq);
      snapshot.fraction_lost = static_cast<uint8_t>(std::min<uint32_t>(report.fraction_lost, 255));
      snapshot.cumulative_lost =
          static_cast<int32_t>(std::min<uint32_t>(report.cumulative_lost, 0x7FFFFF));
      return snapshot;
    };
  }

  VXVideoDecodeInfo* decode =
      c != nullptr && !t->is_send ? c->find_video_decode_info(static_cast<int32_t>(pipeline_id))
                                  : nullptr;
  if (decode != nullptr) {
    s.video_decode = [decode]() {
      VXNetRtcpStreamInfo::DecodeFigures figures;
      figures.decoder_name = decode->decoder_name();
      figures.frames =
          decode->decoded_frames ? static_cast<int>(decode->decoded_frames->rate(2000)) : 0;
      figures.pixels = static_cast<int64_t>(decode->width.load()) * decode->height.load();
      return figures;
    };
  }

  entry.senders.resize(t->ssrcs.size());
  entry.sender_ids.resize(t->ssrcs.size());
  for (uint64_t& sender_id : entry.sender_ids) sender_id = next_sender_id_++;
  for (size_t i = 0; i < entry.senders.size(); ++i) {
    auto post = [this, pipeline_id, i](std::function<void()> task, uint32_t delay_ms) {
      post_sender_task(pipeline_id, i, std::move(task), delay_ms);
    };
    entry.senders[i] = std::make_unique<VXNetRtcpSender>(pipeline_id, clock_.get(), entry.stream.get(),
                                                         std::move(post), static_cast<int32_t>(i));
    entry.senders[i]->set_send_callback([this, pipeline_id](std::vector<uint8_t> packet) {
      if (playing()) output_packet(pipeline_id, packet, true);
    });
    entry.senders[i]->start();
  }
  // A sender with network-quality reports starts the engine's two quality
  // figures at 0, as it did its own copies.
  if (c != nullptr && s.net_quality_enabled) {
    c->pipeline_stats().quality_figure.store(0);
    c->local_quality.store(0);
  }
  return true;
}

void VXNetRtcpSendNode::unlink_pipeline(uint32_t pipeline_id, bool send_bye) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = senders_.find(pipeline_id);
  if (it == senders_.end()) return;
  if (send_bye) {
    for (auto& sender : it->second.senders) sender->send_bye();
  }
  senders_.erase(it);
}

void VXNetRtcpSendNode::post_sender_task(uint32_t pipeline_id, size_t index,
                                         std::function<void()> task, uint32_t delay_ms) {
  // Called by a sender under the node mutex (start, timers) or from a
  // request; the sender sits at `index` by then.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint64_t sender = 0;
  auto it = senders_.find(pipeline_id);
  if (it != senders_.end() && index < it->second.sender_ids.size()) sender = it->second.sender_ids[index];
  std::shared_ptr<Life> life = life_;
  auto closure = [life, pipeline_id, index, sender, task = std::move(task)] {
    std::lock_guard<std::mutex> alive(life->mutex);
    VXNetRtcpSendNode* node = life->node;
    if (node == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(node->mutex_);
    auto found = node->senders_.find(pipeline_id);
    if (found == node->senders_.end() || index >= found->second.sender_ids.size()) return;
    if (found->second.sender_ids[index] != sender) return;
    node->entry_locked(pipeline_id);
    task();
  };
  std::unique_ptr<VXQueuedTask> queued = MakeVXClosureTask(std::move(closure));
  if (task_queue_) task_queue_->post_delayed_closure(queued, delay_ms);
}

void VXNetRtcpSendNode::output_packet(uint32_t pipeline_id, const std::vector<uint8_t>& packet,
                                      bool count) {
  if (count && rate_record_ != nullptr) rate_record_->update(packet.size() * 8);
  auto buffer = std::make_unique<VXBuffer>(kRtcpBufferType);
  if (VXRtcpMeta* meta = buffer->rtcp_meta()) meta->stream_ids.insert(static_cast<int32_t>(pipeline_id));
  auto memory = std::make_unique<VXByteMemory>(packet.size());
  if (memory->data() == nullptr || !memory->append(packet.data(), packet.size())) {
    if (VXGlobalContext* c = context()) c->buffer_alloc_failures.fetch_add(1);
    return;
  }
  buffer->attach_memory(std::move(memory));
  VXOutputPort* port;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    port = output_port_;
  }
  if (port != nullptr) port->push_buffer(std::move(buffer));
}

namespace {

// The last frame the packetizer sent on each stream index (its RTP time stamp
// without the track's offset, which the sender report adds back, and its
// capture time) and the packets and bytes sent per layer.
void RefreshSentMedia(VXTrackStreamInfo& track, VXPipelineInfo* record,
                      VXNetRtcpStreamInfo* stream) {
  {
    std::lock_guard<std::mutex> lock(track.packetizer_mutex);
    stream->last_rtp_timestamps.resize(track.layer_ints_c.size());
    for (size_t i = 0; i < track.layer_ints_c.size(); ++i) {
      // 0: no frame sent on the stream yet.
      const uint32_t stamped = static_cast<uint32_t>(track.layer_ints_c[i]);
      stream->last_rtp_timestamps[i] = stamped == 0 ? 0 : stamped - track.timestamp_offset;
    }
    stream->last_capture_times_ms.assign(track.layer_times_a.begin(), track.layer_times_a.end());
  }
  if (record == nullptr) return;
  std::lock_guard<std::mutex> lock(record->send_stats_mutex);
  stream->packets_sent.resize(record->send_layers.size());
  stream->octets_sent.resize(record->send_layers.size());
  for (size_t i = 0; i < record->send_layers.size(); ++i) {
    stream->packets_sent[i] = static_cast<uint32_t>(record->send_layers[i].packets);
    stream->octets_sent[i] = static_cast<uint32_t>(record->send_layers[i].bytes);
  }
}

}  // namespace

VXNetRtcpSendNode::Entry* VXNetRtcpSendNode::entry_locked(uint32_t pipeline_id) {
  auto it = senders_.find(pipeline_id);
  if (it == senders_.end() || it->second.senders.empty()) return nullptr;
  if (VXTrackStreamInfo* t = track(pipeline_id)) {
    it->second.stream->last_sr_arrival_us = t->last_sr_arrival_us.load();
    it->second.stream->last_sr_compact_ntp = t->last_sr_compact_ntp.load();
    if (t->is_send) RefreshSentMedia(*t, it->second.record, it->second.stream.get());
  }
  if (VXVideoRecvInfo* video_recv = it->second.video_recv) {
    it->second.stream->pli_value = video_recv->pli_value.load();
  }
  if (VXPipelineInfo* record = it->second.record) {
    it->second.stream->net_feedback_rate1 = record->net_feedback_rate1.load();
    it->second.stream->net_feedback_rate2 = record->net_feedback_rate2.load();
  }
  if (VXGlobalContext* c = context()) {
    VXPipelineStats& engine = c->pipeline_stats();
    it->second.stream->quality_figure = engine.quality_figure.load();
    it->second.stream->local_quality = c->local_quality.load();
    it->second.stream->channel_profile = c->channel_profile.load();
    it->second.stream->arrival_loss_percent = engine.arrival_history->loss_percent();
    it->second.stream->process_cpu_usage = c->process_cpu_usage.load();
    it->second.stream->system_cpu_usage = c->system_cpu_usage.load();
    it->second.stream->process_memory_mb = c->process_memory_mb.load();
  }
  if (VXStreamReceiveStats* stats = it->second.receive_stats) {
    {
      std::lock_guard<std::mutex> stats_lock(stats->mutex);
      it->second.stream->jitter_ms_q4 = stats->jitter.jitter_q4();
    }
    it->second.stream->receive_rate_bps = stats->total_rate.rate(1000);
  }
  return &it->second;
}

void VXNetRtcpSendNode::add_receive_time_info(uint32_t pipeline_id, const VXNetReceiveTimeInfo& info) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry* e = entry_locked(pipeline_id);
  if (e == nullptr) return;
  for (auto& sender : e->senders) sender->add_dlrr_item(info.sender_ssrc, info.ntp_mid, info.arrival_mid);
}

void VXNetRtcpSendNode::send_all_due() {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [id, entry] : senders_) {
    entry_locked(id);
    for (auto& sender : entry.senders) sender->on_timer();
  }
}

void VXNetRtcpSendNode::send_frame_ack(uint32_t pipeline_id, const std::vector<uint16_t>& frame_ids,
                                       bool flag0, bool flag2, uint32_t stream_index,
                                       std::optional<uint16_t> last_rtp_seq) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry* e = entry_locked(pipeline_id);
  if (e == nullptr || !e->senders[0]->frame_ack_enabled()) return;
  e->senders[0]->send_frame_ack(frame_ids, flag0, flag2, static_cast<int32_t>(stream_index),
                                last_rtp_seq);
}

void VXNetRtcpSendNode::request_key_frame(uint32_t pipeline_id, bool prefer_fir) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry* e = entry_locked(pipeline_id);
  if (e == nullptr) return;
  VXGlobalContext* c = context();
  e->senders[0]->set_fir_allowed(c != nullptr && c->fir_enabled.load());
  e->senders[0]->request_key_frame(prefer_fir);
}

void VXNetRtcpSendNode::send_nack(uint32_t pipeline_id, const std::vector<uint16_t>& sequence_numbers,
                                  bool fec_stream) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Entry* e = entry_locked(pipeline_id)) e->senders[0]->send_nack(sequence_numbers, fec_stream);
}

void VXNetRtcpSendNode::send_remb(uint32_t pipeline_id, uint64_t bitrate_bps,
                                  const std::vector<uint32_t>& ssrcs) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Entry* e = entry_locked(pipeline_id)) e->senders[0]->send_remb(bitrate_bps, ssrcs);
}

void VXNetRtcpSendNode::send_transport_feedback(uint32_t pipeline_id, const std::vector<uint8_t>& packet) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry* e = entry_locked(pipeline_id);
  if (e == nullptr) return;
  bool with_system_info = false;
  if (e->stream->system_info_enabled) {
    const int64_t now_ms = clock_->now() / 1000000;
    if (now_ms - last_system_info_ns_ / 1000000 > 1000) {
      with_system_info = true;
      last_system_info_ns_ = clock_->now();
    }
  }
  e->senders[0]->send_transport_feedback(TransportFeedback::ParseFrom(packet.data(), packet.size()),
                                         with_system_info);
}

void VXNetRtcpSendNode::request_first_rtp_feedback(uint32_t pipeline_id) {
  if (!playing()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Entry* e = entry_locked(pipeline_id)) e->senders[0]->send_first_rtp_feedback();
}

size_t VXNetRtcpSendNode::sender_count(uint32_t pipeline_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = senders_.find(pipeline_id);
  return it == senders_.end() ? 0 : it->second.senders.size();
}

bool VXNetRtcpSendNode::is_linked(uint32_t pipeline_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return senders_.count(pipeline_id) != 0;
}

bool VXNetRtcpSendNode::handle_ack_request(const VXMessage& message) {
  const auto ssrc = SendNodeAckField(message, 1006, "ssrc");
  if (!ssrc) return false;
  const auto sub_type = SendNodeAckField(message, 1011, "sub type");
  if (!sub_type) return false;
  const auto report_id = SendNodeAckField(message, 1007, "report id");
  if (!report_id) return false;
  const auto pipeline_id = SendNodeAckField(message, 3, "pipeline id");
  if (!pipeline_id) return false;
  SwitchNotityACK ack(*ssrc, static_cast<uint8_t>(*sub_type & 0xFF),
                      static_cast<uint8_t>(*report_id & 0xFF));
  bool sent = false;
  ack.Build(VXNetRtcpSender::kMaxDatagram, [&](const uint8_t* data, size_t size) {
    output_packet(*pipeline_id, std::vector<uint8_t>(data, data + size), false);
    sent = true;
  });
  return sent;
}

bool VXNetRtcpSendNode::handle_message(const VXMessage& message) {
  const auto id = message.get_u32(3);
  switch (message.type()) {
    case 10: {
      const auto link = message.get_bool(13);
      if (!link || !id) return false;
      if (*link) {
        link_sub_pipeline(*id);
      } else {
        unlink_pipeline(*id, false);
      }
      return true;
    }
    case 1001:
      if (!id || !message.get_u32(4) || !playing()) return false;
      send_all_due();
      return true;
    case 1002: {
      const auto fir = message.get_bool(1012);
      if (!id || !fir || !playing() || !is_linked(*id)) return false;
      request_key_frame(*id, *fir);
      return true;
    }
    case 1003:
    case 1010: {
      const auto seqs = SendNodeArray<uint16_t>(message, 1001);
      if (!id || !seqs || !playing() || !is_linked(*id)) return false;
      send_nack(*id, *seqs, message.type() == 1010);
      return true;
    }
    case 1004: {
      const auto bitrate = message.get_i64(1002);
      const auto ssrcs = SendNodeArray<uint32_t>(message, 1003);
      if (!id || !bitrate || !ssrcs || !playing() || !is_linked(*id)) return false;
      send_remb(*id, static_cast<uint64_t>(*bitrate), *ssrcs);
      return true;
    }
    case 1005: {
      const auto packet = SendNodeArray<uint8_t>(message, 1004);
      if (!id || !packet || !playing() || !is_linked(*id)) return false;
      send_transport_feedback(*id, *packet);
      return true;
    }
    case 1007:
      if (id && playing() && is_linked(*id)) request_first_rtp_feedback(*id);
      return false;
    case 1012:
      if (!playing()) return false;
      return handle_ack_request(message);
    case 1013: {
      if (!playing()) return false;
      if (!id) {
        RTC_LOG(LS_ERROR) << "receive netfeedback request  with no pipeline id";
        return false;
      }
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Entry* e = entry_locked(*id);
      if (e == nullptr) {
        RTC_LOG(LS_ERROR) << "send net feedback for pipeline " << *id << " failed, pipeline not exitst";
        return false;
      }
      e->senders[0]->send_net_feedback();
      return true;
    }
    case 1016: {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      for (auto& [pid, entry] : senders_) {
        for (auto& sender : entry.senders) sender->reset();
      }
      return false;
    }
    case 1019: {
      const auto index = message.get_u32(4);
      if (!id || !index || !message.get_int(1018) || !message.get_int(1032) ||
          !message.get_int(1033) || !playing()) {
        return false;
      }
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Entry* e = entry_locked(*id);
      if (e == nullptr) return SendNodeNoBitratePipeline(*id);
      if (*index >= e->senders.size()) return false;
      e->senders[*index]->send_target_bitrate(*message.get_int(1018), *message.get_int(1032),
                                              *message.get_int(1033));
      return true;
    }
    case 1025: {
      const auto ids = SendNodeArray<uint16_t>(message, 1025);
      const auto index = message.get_u32(4);
      const auto flag0 = message.get_bool(1026);
      const auto flag2 = message.get_bool(1028);
      if (!id || !ids || !index || !flag0 || !flag2 || !playing()) return false;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Entry* e = entry_locked(*id);
        if (e == nullptr || !e->senders[0]->frame_ack_enabled()) return false;
      }
      send_frame_ack(*id, *ids, *flag0, *flag2, *index, message.get_u16(1027));
      return true;
    }
    case 1029: {
      if (!id || !playing()) return false;
      auto it = message.fields().find(1031);
      if (it == message.fields().end()) return false;
      const auto* map = std::any_cast<std::map<uint32_t, VXNetStreamBitrateInfo>*>(&it->second.object());
      if (map == nullptr || *map == nullptr) return false;
      const std::map<uint32_t, VXNetStreamBitrateInfo> copy = **map;
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Entry* e = entry_locked(*id);
      if (e == nullptr) return SendNodeNoBitratePipeline(*id);
      e->senders[0]->send_stream_bitrate(copy);
      return false;
    }
    default:
      return false;
  }
}

std::unique_ptr<VXNode> VXNetRtcpSendNodeFactory::create(VXNodeConfig* config) {
  return std::make_unique<VXNetRtcpSendNode>(this, config, std::make_shared<VXSystemClock>());
}

}  // namespace vexa
