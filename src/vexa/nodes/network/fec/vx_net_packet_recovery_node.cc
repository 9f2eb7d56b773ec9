#include "src/vexa/nodes/network/fec/vx_net_packet_recovery_node.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kKindFec = 1;
constexpr int32_t kKindMedia = 4;
constexpr int32_t kKindRecoveredByFec = 5;
constexpr int32_t kKindRecoveredFromRtx = 6;
constexpr size_t kMaxPacketSize = 1450;

std::vector<uint8_t> WireBytes(const VXBuffer& buffer) {
  auto copy = buffer.clone();
  *copy->rtp_meta() = *buffer.rtp_meta();
  return VXNetRtpPacket(std::move(copy)).Serialize();
}

// A packet of `bytes` with the meta of `meta_from` (when given).
std::unique_ptr<VXBuffer> PacketFromBytes(const std::vector<uint8_t>& bytes,
                                          const VXRtpMeta* meta_from) {
  VXNetRtpPacket packet;
  if (meta_from != nullptr) packet.meta()->extension_map = meta_from->extension_map;
  if (!packet.Parse(bytes.data(), bytes.size())) return nullptr;
  if (meta_from != nullptr) {
    VXRtpMeta* m = packet.meta();
    m->media_type = meta_from->media_type;
    m->packet_type = meta_from->packet_type;
    m->arrival_time_ms = meta_from->arrival_time_ms;
    m->is_key = meta_from->is_key;
  }
  return packet.Release();
}

}  // namespace

VXPacketRecoveryNode::VXPacketRecoveryNode(std::shared_ptr<VXClock> clock,
                                           VXNetFecNackGeneratorMaker nack_maker)
    : clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()),
      last_purge_ms_(clock_->now() / 1000000),
      nack_maker_(std::move(nack_maker)) {}

VXPacketRecoveryNode::~VXPacketRecoveryNode() {
  // The receiver and its NACK generator read clock_.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  fec_receiver_.reset();
}

std::unique_ptr<VXNetRSFecReceiver> VXPacketRecoveryNode::MakeFecReceiverLocked(
    const RsFecExtensionIds& ids, bool nack) {
  if (!nack_maker_) {
    return std::make_unique<VXNetRSFecReceiver>(fec_ssrc_, media_ssrc_, fec_payload_type_, ids,
                                                nack, nullptr, clock_.get());
  }
  // The generator reaches the receiver that owns it through this slot.
  auto owner = std::make_shared<VXNetRSFecReceiver*>(nullptr);
  std::unique_ptr<VXNetFecNackGenerator> generator =
      nack_maker_(clock_.get(), [owner](const std::vector<uint16_t>* list) {
        if (*owner != nullptr) (*owner)->SendNackList(list);
      });
  auto receiver = std::make_unique<VXNetRSFecReceiver>(
      fec_ssrc_, media_ssrc_, fec_payload_type_, ids, nack, std::move(generator), clock_.get());
  *owner = receiver.get();
  return receiver;
}

bool VXPacketRecoveryNode::has_fec_receiver() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return fec_receiver_ != nullptr;
}

bool VXPacketRecoveryNode::fec_nack_enabled() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return fec_receiver_ != nullptr && fec_receiver_->nack_enabled();
}

bool VXPacketRecoveryNode::handle_message(const VXMessage& message) {
  if (message.type() == kMsgPipelineLink || message.type() == kMsgRtcpReset) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    fec_receiver_.reset();  // the next batch makes a new one
    return true;
  }
  if (message.type() == kMsgEngineConfig) {
    if (VXMessageQueue* queue = message_queue()) queue->push(message.clone());
    return true;
  }
  return false;
}

void VXPacketRecoveryNode::on_queued_message(std::unique_ptr<VXMessage> message) {
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context != nullptr && context->config_present.load()) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (fec_receiver_) fec_receiver_->EnableNack(context->settings().network.enable_fec_nack);
  }
  message.reset();
}

int32_t VXPacketRecoveryNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    create_message_queue(1, 1);
    const int32_t result = subscribe(VXMessageFilter(kMsgEngineConfig));
    if (result != 0) {
      RTC_LOG(LS_ERROR) << "handler(" << name() << ") message_filter subscribe error, msg_type:"
                        << kMsgEngineConfig << ", ret:" << result;
    }
    return 0;
  }
  if (to == kVXStatePaused) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    fec_receiver_.reset();
    return 0;
  }
  if (to != kVXStatePlaying) return 0;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  const int32_t id = pipeline() ? static_cast<int32_t>(pipeline()->pipeline_id()) : 0;
  track_ = context ? context->find_track_info(id) : nullptr;
  pipeline_info_ = context ? context->find_pipeline_info(id) : nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (track_ == nullptr) return 0;
  if (track_->media_type == 1) {
    std::map<uint8_t, int32_t> rates;
    if (const VXAudioRecvInfo* audio = context->find_audio_recv_info(id)) {
      for (const auto& codec : audio->codecs) {
        if (codec.id >= 0 && codec.id <= 127 && codec.clockrate > 0)
          rates[static_cast<uint8_t>(codec.id)] = codec.clockrate;
      }
    }
    clock_rates_ = std::move(rates);
  }
  red_payload_type_ = track_->red_payload_type;
  if (!track_->rtx_ssrcs.empty() && !track_->rtx_payload_types.empty()) {
    auto table = std::make_unique<RtxTable>();
    for (const auto& [media, rtx] : track_->rtx_ssrcs) table->ssrcs[rtx] = media;
    for (const auto& [media, rtx] : track_->rtx_payload_types) table->payload_types[rtx] = media;
    rtx_ = std::move(table);
  } else {
    rtx_.reset();
  }
  fec_mode_ = track_->fec_mode;
  fec_payload_type_ = track_->fec_payload_type;
  media_ssrc_ = track_->media_ssrc;
  fec_ssrc_ = track_->fec_ssrcs.empty() ? 0 : track_->fec_ssrcs.front();
  CreateFecReceiverLocked();
  VXMessageFilter reset(kMsgRtcpReset);
  VXMessageFilter link(kMsgPipelineLink);
  subscribe(reset.add_key(3, VXMessageValue::from_u32(static_cast<uint32_t>(id))));
  subscribe(link.add_key(3, VXMessageValue::from_u32(static_cast<uint32_t>(id))));
  return 0;
}

void VXPacketRecoveryNode::TellLossTrackersFecLocked(bool fec_on) {
  // A tracker keeps its burst history only while FEC is on.
  if (pipeline_info_ == nullptr) return;
  pipeline_info_->recv_stats.tracker.set_history_enabled(fec_on);
  pipeline_info_->session_tracker.set_history_enabled(fec_on);
}

void VXPacketRecoveryNode::CreateFecReceiverLocked() {
  if (track_ == nullptr) return;
  RsFecExtensionIds ids;
  for (const auto& mapping : track_->rtp_extensions) {
    if (mapping.type == 1) ids.transmission_time_offset = static_cast<uint8_t>(mapping.id);
    if (mapping.type == 3) ids.absolute_send_time = static_cast<uint8_t>(mapping.id);
    if (mapping.type == 5) ids.transport_sequence_number = static_cast<uint8_t>(mapping.id);
  }
  if (fec_mode_ == 0) {
    VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
    const bool nack = context != nullptr && context->settings().network.enable_fec_nack;
    fec_receiver_ = MakeFecReceiverLocked(ids, nack);
    TellLossTrackersFecLocked(true);
  } else if (fec_mode_ == 1) {
    fec_receiver_.reset();
    if (fec_payload_type_ != 255)
      fec_receiver_ = MakeFecReceiverLocked(ids, false);
    TellLossTrackersFecLocked(false);
  } else {
    return;
  }
  if (!fec_receiver_ || pipeline_info_ == nullptr) return;
  auto* stats = &pipeline_info_->fec_recv;
  fec_receiver_->SetGroupOpenedCallback([stats](uint32_t k, uint32_t m) {
    stats->last_m = m;
    stats->last_k = k;
    ++stats->groups_opened;
  });
  fec_receiver_->SetGroupRecoveredCallback(
      [stats](uint32_t media_count, uint32_t rtx_count, uint32_t fec_used, int64_t delay_ms) {
        ++stats->groups_recovered;
        if (fec_used > 0 && rtx_count == 0) {
          ++stats->groups_fec_only;
        } else if (fec_used == 0 && rtx_count > 0) {
          ++stats->groups_rtx_only;
        } else if (fec_used == 0 && rtx_count == 0 && media_count > 0) {
          ++stats->groups_media_only;
        } else {
          ++stats->groups_mixed;
        }
        if (delay_ms != 0) {
          stats->recovery_delay_ms = delay_ms;
          std::lock_guard<std::mutex> lock(stats->recovery_delay_mutex);
          stats->recovery_delay_window.add(
              static_cast<int32_t>(std::clamp<int64_t>(delay_ms, INT32_MIN, INT32_MAX)));
        }
      });
  fec_receiver_->SetGroupExpiredCallback(
      [stats](uint32_t k, uint32_t m, uint32_t media_received, uint32_t fec_received) {
        ++stats->groups_expired;
        stats->expired_k = k;
        stats->expired_m = m;
        stats->expired_fec_received = fec_received;
        stats->expired_media_received = media_received;
      });
  fec_receiver_->SetNackListCallback(
      [this](const std::vector<uint16_t>* list) {
        if (list != nullptr && !list->empty()) pending_fec_nacks_.push_back(*list);
      });
}

void VXPacketRecoveryNode::SendPendingFecNacks() {
  std::vector<std::vector<uint16_t>> lists;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    lists.swap(pending_fec_nacks_);
  }
  for (const auto& list : lists) SendFecNack(&list);
}

void VXPacketRecoveryNode::SendFecNack(const std::vector<uint16_t>* list) {
  if (list == nullptr || list->empty()) return;
  VXMessage message(kMsgFecNack);
  message.set_u32(3, pipeline() ? pipeline()->pipeline_id() : 0);
  message.set(1001, VXMessageValue::from_bytes(list->data(), list->size() * sizeof(uint16_t)));
  send_message(message);
}

void VXPacketRecoveryNode::SendFirstPacketNotices() {
  if (batch_counter_ > 10) return;
  const uint32_t id = pipeline() ? pipeline()->pipeline_id() : 0;
  if (batch_counter_ == 0) {
    VXMessage event(kMsgFirstPacketEvent);
    event.set_u16(10, 0).set_u16(11, 0);
    fill_message_header(event, true);
    send_message(event);
  }
  ++batch_counter_;
  VXMessage first(kMsgFirstPacket);
  first.set_u32(3, id).set_i64(5, SteadyTimeNanos() / 1000);
  send_message(first);
}

std::unique_ptr<VXBuffer> VXPacketRecoveryNode::RestoreRtxLocked(std::unique_ptr<VXBuffer> buffer) {
  if (!rtx_ || !buffer) return buffer;
  VXNetRtpPacket packet(std::move(buffer));
  if (packet.dropped()) return nullptr;
  auto ssrc = rtx_->ssrcs.find(packet.Ssrc());
  auto pt = rtx_->payload_types.find(packet.PayloadType());
  if (ssrc == rtx_->ssrcs.end() || pt == rtx_->payload_types.end()) return packet.Release();
  const size_t total = packet.size();
  if (total <= packet.header_size() + 2 || total >= kMaxPacketSize) {
    RTC_LOG(LS_ERROR) << "fec_recv error! recovering rtx packet, packet too short";
    return nullptr;
  }
  if (packet.payload_size() == 0) return nullptr;
  // The padding goes with the rewrite; the original sequence number leads the payload.
  const uint8_t* payload = packet.payload();
  const uint16_t original = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
  std::vector<uint8_t> media(payload + 2, payload + packet.payload_size());
  packet.SetSequenceNumber(original);
  packet.SetPayloadType(pt->second);
  packet.SetSsrc(ssrc->second);
  uint8_t* out = packet.AllocatePayload(media.size());
  if (out == nullptr) return nullptr;
  std::copy(media.begin(), media.end(), out);
  if (packet.meta() != nullptr) packet.meta()->packet_type = kKindRecoveredFromRtx;
  return packet.Release();
}

std::vector<std::unique_ptr<VXBuffer>> VXPacketRecoveryNode::FecStepLocked(VXBufferBatch* batch) {
  if (!fec_receiver_) CreateFecReceiverLocked();
  std::vector<std::unique_ptr<VXBuffer>> output;
  if (fec_receiver_) {
    for (auto& buffer : batch->buffers) {
      if (!buffer || buffer->rtp_meta() == nullptr) continue;
      const std::vector<uint8_t> wire = WireBytes(*buffer);
      if (wire.size() < 2 || (wire[1] & 0x7F) != red_payload_type_) continue;
      auto red = std::make_unique<VXNetRedPacket>();
      red->bytes = wire;
      red->kind = buffer->rtp_meta()->packet_type;
      if (!fec_receiver_->InsertRedPacket(red)) continue;  // refused: stays as it was
      if (!red) {
        buffer.reset();  // a repair packet, kept by the receiver
        continue;
      }
      std::unique_ptr<VXBuffer> stripped = PacketFromBytes(red->bytes, buffer->rtp_meta());
      if (stripped) buffer = std::move(stripped);
    }
    fec_receiver_->TryDecode();
    for (auto& recovered : fec_receiver_->PopRecoveredPackets()) {
      std::unique_ptr<VXBuffer> packet = PacketFromBytes(recovered->bytes, nullptr);
      if (!packet) continue;  // a rebuilt packet that is not well-formed RTP goes no further
      packet->rtp_meta()->packet_type = kKindRecoveredByFec;
      if (track_ != nullptr) packet->rtp_meta()->media_type = track_->media_type;
      output.push_back(std::move(packet));
    }
  }
  for (auto& buffer : batch->buffers) {
    if (!buffer) continue;
    if (buffer->rtp_meta() != nullptr && buffer->rtp_meta()->packet_type == kKindFec) continue;
    output.push_back(std::move(buffer));
  }
  batch->buffers.clear();
  return output;
}

int32_t VXPacketRecoveryNode::on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) {
  VXBufferBatch batch;
  batch.buffers.push_back(std::move(buffer));
  return on_push_buffers(port, &batch);
}

int32_t VXPacketRecoveryNode::on_push_buffers(VXInputPort* port, VXBufferBatch* batch) {
  (void)port;
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "fec_recv error! receive packet in wrong state";
    return kNotPlaying;
  }
  SendFirstPacketNotices();
  if (batch == nullptr) return 0;
  std::vector<std::unique_ptr<VXBuffer>> output;
  std::vector<std::unique_ptr<VXBuffer>> kept;
  for (auto& buffer : batch->buffers) {
    std::unique_ptr<VXBuffer> restored;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      restored = RestoreRtxLocked(std::move(buffer));
    }
    if (!restored) continue;
    AccountArrival(*restored);
    kept.push_back(std::move(restored));
  }
  batch->buffers = std::move(kept);
  if (!batch->buffers.empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      output = FecStepLocked(batch);
    }
    SendPendingFecNacks();
    if (output.empty()) return kNothingLeft;
  }
  VXOutputPort* out = first_output_port();
  if (out != nullptr && !output.empty()) {
    uint64_t recovered = 0;
    for (const auto& b : output)
      if (b->rtp_meta()->packet_type == kKindRecoveredByFec) ++recovered;
    if (pipeline_info_ != nullptr) pipeline_info_->fec_recv.recovered_packets += recovered;
    UpdateJitter(output);
    VXBufferBatch forward;
    forward.buffers = std::move(output);
    out->push_buffers(&forward);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    PeriodicLocked();
  }
  SendPendingFecNacks();
  const std::vector<VXOutputPort*> ports = output_ports();
  if (ports.size() >= 2 && ports[1] != nullptr) ports[1]->push_buffer(nullptr);
  return 0;
}

void VXPacketRecoveryNode::PeriodicLocked() {
  const int64_t now = clock_->now() / 1000000;
  if (now - last_purge_ms_ > kPurgeIntervalMs && fec_receiver_ && track_ != nullptr) {
    const uint32_t decoded = track_->last_decoded_sequence.load();
    if (decoded != 0) {
      fec_receiver_->PurgeBefore(static_cast<uint16_t>(decoded));
      last_purge_ms_ = now;
    }
  }
  if (fec_receiver_ && pipeline_info_ != nullptr) fec_receiver_->SetRtt(pipeline_info_->rtt_ms.load());
}

void VXPacketRecoveryNode::UpdateJitter(const std::vector<std::unique_ptr<VXBuffer>>& released) {
  if (pipeline_info_ == nullptr) return;
  const bool audio = track_ != nullptr && track_->media_type == 1;
  const int64_t now = clock_->now() / 1000000;
  VXStreamReceiveStats& stats = pipeline_info_->recv_stats;
  for (const auto& buffer : released) {
    const VXRtpMeta* meta = buffer->rtp_meta();
    if (meta == nullptr || meta->packet_type != kKindMedia) continue;
    int32_t rate = 90000;
    if (audio) {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      auto it = clock_rates_.find(meta->payload_type);
      rate = it == clock_rates_.end() ? 48000 : it->second;
    }
    std::lock_guard<std::mutex> lock(stats.mutex);
    stats.jitter.update(meta->rtp_timestamp, now, rate / 1000);
  }
}

void VXPacketRecoveryNode::AccountArrival(const VXBuffer& buffer) {
  const VXRtpMeta* meta = buffer.rtp_meta();
  if (meta == nullptr || pipeline_info_ == nullptr) return;
  VXStreamReceiveStats& stats = pipeline_info_->recv_stats;
  int64_t size = 0;
  for (const auto& memory : buffer.memories()) {
    if (const VXByteMemory* m = memory->byte_memory()) size += static_cast<int64_t>(m->size());
  }
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  const bool retransmission_configured =
      track_ != nullptr && !track_->rtx_payload_types.empty() && !track_->rtx_ssrcs.empty();
  stats.total_rate.update(bits);
  const int64_t now = clock_->now() / 1000000;
  if (last_arrival_ms_ > 0) {
    const int64_t gap = now - last_arrival_ms_;
    // Short gaps are sampled (about one arrival in ten); 200 ms is never.
    if (gap > 200 || (gap < 200 && now % 10 == 1)) {
      const int32_t g = static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX));
      std::lock_guard<std::mutex> lock(stats.mutex);
      stats.gap_max.update(g);
      stats.gap_min.update(g);
      stats.gap_average.update(g);
    }
  }
  last_arrival_ms_ = now;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context != nullptr) context->engine_receive_rate->update(bits);
  switch (meta->packet_type) {
    case kKindFec:
      stats.fec_rate.update(bits);
      ++stats.fec_packets;
      break;
    case kKindMedia:
      stats.media_rate.update(bits);
      ++stats.media_packets;
      break;
    case kKindRecoveredFromRtx:
      stats.rtx_rate.update(bits);
      ++stats.rtx_packets;
      break;
    default:
      break;
  }
  stats.total_size += size;
  ++stats.total_packets;
  if (meta->packet_type != kKindMedia) return;
  int32_t jitter = 0;
  {
    std::lock_guard<std::mutex> lock(stats.mutex);
    jitter = static_cast<int32_t>((stats.jitter.jitter_q4() + 8) >> 4);
  }
  const uint32_t previous_ssrc = stats.last_media_ssrc.exchange(meta->ssrc);
  if (previous_ssrc != 0 && previous_ssrc != meta->ssrc) stats.tracker.report();
  if (!stats.tracker.threshold_set()) {
    stats.tracker.set_reorder_threshold(
        context != nullptr ? context->seq_stats_reorder_threshold.load() : 50);
  }
  const uint8_t mode = retransmission_configured ? 1 : 0;
  stats.tracker.update(meta->rtp_timestamp, meta->sequence_number, jitter, kKindMedia, mode, 90);
  pipeline_info_->session_tracker.update(meta->rtp_timestamp, meta->sequence_number, jitter,
                                         kKindMedia, mode, 90);
}

std::unique_ptr<VXNode> VXPacketRecoveryNodeFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXPacketRecoveryNodeConfig*>(config);
  return std::make_unique<VXPacketRecoveryNode>(c ? c->clock : nullptr, nack_maker_);
}

}  // namespace vexa
