#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_actions.h"

#include <cstring>
#include <utility>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"

namespace vexa {

namespace {

constexpr int32_t kRtcpActionKeyPipeline = 3;
constexpr int32_t kRtcpActionKeyStreamIndex = 4;
constexpr int32_t kRtcpActionKeySequences = 1001;
constexpr int32_t kRtcpActionKeyBitrate = 1002;
constexpr int32_t kRtcpActionKeySsrcs = 1003;
constexpr int32_t kRtcpActionKeyPacket = 1004;
constexpr int32_t kRtcpActionKeyPreferFir = 1012;
constexpr int32_t kRtcpActionKeyFrameIds = 1025;
constexpr int32_t kRtcpActionKeyFlagA = 1026;
constexpr int32_t kRtcpActionKeyOptional = 1027;
constexpr int32_t kRtcpActionKeyFlagB = 1028;

const VXMessageValue* RtcpActionBytes(const VXMessage& message, int32_t key) {
  auto it = message.fields().find(key);
  if (it == message.fields().end() || it->second.kind() != VXMessageValue::kBytes) return nullptr;
  return &it->second;
}

// A byte list read as values of T in memory order; an odd tail is ignored.
template <class T>
std::vector<T> RtcpActionValues(const VXMessageValue& value) {
  const size_t count = static_cast<size_t>(value.size()) / sizeof(T);
  std::vector<T> out(count);
  if (count != 0 && value.data() != nullptr) std::memcpy(out.data(), value.data(), count * sizeof(T));
  return out;
}

}  // namespace

VXNetRtcpSendActions::VXNetRtcpSendActions(VXNode* node, std::mutex* node_mutex,
                                           SenderTable* senders, const VXClock* clock,
                                           RtcpOutput output)
    : node_(node),
      node_mutex_(node_mutex),
      senders_(senders),
      clock_(clock),
      output_(std::move(output)),
      last_system_info_ns_(clock != nullptr ? clock->now() : 0) {}

template <class Fn>
void VXNetRtcpSendActions::OnEntry(uint32_t id, Fn&& fn) {
  if (node_ == nullptr || node_->state() != kVXStatePlaying) return;
  std::lock_guard<std::mutex> lock(*node_mutex_);
  auto it = senders_->find(id);
  if (it == senders_->end() || it->second.empty() || it->second.front() == nullptr) return;
  fn(it->second);
}

uint8_t VXNetRtcpSendActions::EngineFirByte() const {
  VXGlobalContext* context =
      node_ != nullptr && node_->pipeline() != nullptr ? node_->pipeline()->global_context()
                                                       : nullptr;
  return context != nullptr ? context->rtcp_fir_allowed.load() : 0;
}

void VXNetRtcpSendActions::send_frame_ack(uint32_t id, const std::vector<uint16_t>& frame_ids,
                                          bool flag_a, bool flag_b, uint32_t stream_index,
                                          std::optional<uint16_t> value) {
  OnEntry(id, [&](auto& senders) {
    VXNetRtcpSender& first = *senders.front();
    if (!first.frame_ack_enabled()) return;
    first.send_frame_ack(frame_ids, flag_a, flag_b, static_cast<int32_t>(stream_index), value);
  });
}

void VXNetRtcpSendActions::request_key_frame(uint32_t id, bool prefer_fir) {
  const uint8_t fir = EngineFirByte();
  OnEntry(id, [&](auto& senders) {
    senders.front()->set_fir_allowed(fir != 0);
    senders.front()->request_key_frame(prefer_fir);
  });
}

void VXNetRtcpSendActions::send_nack(uint32_t id, const std::vector<uint16_t>& sequence_numbers,
                                     bool fec_stream) {
  OnEntry(id, [&](auto& senders) { senders.front()->send_nack(sequence_numbers, fec_stream); });
}

void VXNetRtcpSendActions::send_remb(uint32_t id, uint64_t bitrate_bps,
                                     const std::vector<uint32_t>& ssrcs) {
  OnEntry(id, [&](auto& senders) { senders.front()->send_remb(bitrate_bps, ssrcs); });
}

void VXNetRtcpSendActions::send_transport_feedback(uint32_t id, const uint8_t* data,
                                                   size_t size) {
  OnEntry(id, [&](auto& senders) {
    VXNetRtcpSender& first = *senders.front();
    bool with_system_info = false;
    if (first.system_info_enabled() && clock_ != nullptr) {
      const int64_t elapsed_ms = clock_->now() / 1000000 - last_system_info_ns_ / 1000000;
      if (elapsed_ms > kSystemInfoIntervalMs) {
        with_system_info = true;
        last_system_info_ns_ = clock_->now();
      }
    }
    first.send_transport_feedback(TransportFeedback::ParseFrom(data, size), with_system_info);
  });
}

void VXNetRtcpSendActions::request_first_rtp_feedback(uint32_t id) {
  OnEntry(id, [&](auto& senders) { senders.front()->send_first_rtp_feedback(); });
}

void VXNetRtcpSendActions::add_receive_time_info(uint32_t id, const VXNetReceiveTimeInfo& info) {
  OnEntry(id, [&](auto& senders) {
    for (auto& sender : senders) {
      if (sender != nullptr) {
        sender->add_dlrr_item(info.ssrc, info.reference_time, info.arrival_compact_ntp);
      }
    }
  });
}

bool VXNetRtcpSendActions::handle_message(const VXMessage& message) {
  const std::optional<uint32_t> id = message.get_u32(kRtcpActionKeyPipeline);
  if (!id) return false;
  switch (message.type()) {
    case kVXMsgRtcpKeyFrameRequest: {
      const std::optional<bool> prefer_fir = message.get_bool(kRtcpActionKeyPreferFir);
      if (!prefer_fir) return false;
      request_key_frame(*id, *prefer_fir);
      return true;
    }
    case kVXMsgRtcpNack:
    case kVXMsgRtcpFecNack: {
      const VXMessageValue* list = RtcpActionBytes(message, kRtcpActionKeySequences);
      if (list == nullptr) return false;
      send_nack(*id, RtcpActionValues<uint16_t>(*list), message.type() == kVXMsgRtcpFecNack);
      return true;
    }
    case kVXMsgRtcpRemb: {
      const std::optional<int64_t> bitrate = message.get_i64(kRtcpActionKeyBitrate);
      const VXMessageValue* ssrcs = RtcpActionBytes(message, kRtcpActionKeySsrcs);
      if (!bitrate || ssrcs == nullptr) return false;
      send_remb(*id, static_cast<uint64_t>(*bitrate), RtcpActionValues<uint32_t>(*ssrcs));
      return true;
    }
    case kVXMsgRtcpTransportFeedback: {
      const VXMessageValue* packet = RtcpActionBytes(message, kRtcpActionKeyPacket);
      if (packet == nullptr) return false;
      send_transport_feedback(*id, static_cast<const uint8_t*>(packet->data()),
                              static_cast<size_t>(packet->size()));
      return true;
    }
    case kVXMsgRtcpFirstRtpFeedback:
      request_first_rtp_feedback(*id);
      return true;
    case kVXMsgRtcpFrameAck: {
      const VXMessageValue* ids = RtcpActionBytes(message, kRtcpActionKeyFrameIds);
      const std::optional<bool> flag_a = message.get_bool(kRtcpActionKeyFlagA);
      const std::optional<bool> flag_b = message.get_bool(kRtcpActionKeyFlagB);
      const std::optional<uint32_t> index = message.get_u32(kRtcpActionKeyStreamIndex);
      if (ids == nullptr || !flag_a || !flag_b || !index) return false;
      send_frame_ack(*id, RtcpActionValues<uint16_t>(*ids), *flag_a, *flag_b, *index,
                     message.get_u16(kRtcpActionKeyOptional));
      return true;
    }
    default:
      return false;
  }
}

std::function<void()> VXNetRtcpSendActions::make_sender_timer_task(uint32_t id, size_t index,
                                                                   std::function<void()> fn) {
  uint64_t identity = 0;  // no sender has id 0
  {
    std::lock_guard<std::mutex> lock(*node_mutex_);
    auto it = senders_->find(id);
    if (it != senders_->end() && index < it->second.size() && it->second[index] != nullptr) {
      identity = it->second[index]->instance_id();
    }
  }
  return [this, id, index, identity, fn = std::move(fn)] {
    std::lock_guard<std::mutex> lock(*node_mutex_);
    auto it = senders_->find(id);
    if (it == senders_->end() || index >= it->second.size() || it->second[index] == nullptr) {
      return;
    }
    if (identity == 0 || it->second[index]->instance_id() != identity) return;
    fn();
  };
}

void VXNetRtcpSendActions::on_ack_packet_ready(void* context, const std::vector<uint8_t>& bytes) {
  auto* ack = static_cast<AckContext*>(context);
  if (ack == nullptr || ack->actions == nullptr || ack->message == nullptr) return;
  if (ack->actions->output_) ack->actions->output_(*ack->message, bytes.data(), bytes.size());
}

}  // namespace vexa
