#include "src/vexa/nodes/network/packetizer/vx_net_packet_packetizer_node.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <cstring>

#include "webrtc/rtc_base/logging.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"

namespace vexa {

namespace {

constexpr int32_t kChannelProfileSingleNal = 7;
constexpr int32_t kChannelProfileNoPlayoutDelay = 3;
constexpr int32_t kChannelProfileCompositionAlways = 5;

// The frame's bytes in one piece (its memories joined when there are several).
std::vector<uint8_t> FrameBytes(const VXBuffer& frame) {
  std::vector<uint8_t> bytes;
  for (const VXMemoryRef& memory : frame.memories()) {
    const VXByteMemory* part = memory ? memory->byte_memory() : nullptr;
    if (part == nullptr || part->data() == nullptr) continue;
    bytes.insert(bytes.end(), part->data(), part->data() + part->size());
  }
  return bytes;
}

int64_t PropertyMs(const VXBuffer& buffer, int32_t key) {
  int64_t ns = 0;
  return buffer.get_property(key, &ns) ? ns / 1000000 : 0;
}

size_t StartCodeAt(const uint8_t* data, size_t size, size_t i) {
  if (i + 3 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return 3;
  if (i + 4 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
    return 4;
  return 0;
}

}  // namespace

std::vector<NalUnitSpan> AnnexBNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnitSpan> units;
  if (data == nullptr || size == 0) return units;
  size_t start = SIZE_MAX;
  for (size_t i = 0; i < size;) {
    const size_t code = StartCodeAt(data, size, i);
    if (code == 0) {
      ++i;
      continue;
    }
    if (start != SIZE_MAX && i > start) units.push_back({start, i - start});
    i += code;
    start = i;
  }
  if (start == SIZE_MAX) return {{0, size}};
  if (start < size) units.push_back({start, size - start});
  return units;
}

VXNetPacketPacketizerNode::VXNetPacketPacketizerNode(
    const VXNetPacketPacketizerNodeConfig& config)
    : switches_(config),
      clock_(config.clock ? config.clock : std::make_shared<VXSystemClock>()),
      stream_index_(config.layer) {
  switches_.clock.reset();
  switches_.extra.reset();
  random_.seed(static_cast<uint32_t>(clock_->now()));
  sequence_ = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 32767)(random_));
}

VXNetPacketPacketizerNode::~VXNetPacketPacketizerNode() = default;

VXOutputPort* VXNetPacketPacketizerNode::request_new_output_port(
    const VXPortProperties& properties) {
  output_ = VXNode::request_new_output_port(properties);
  return output_;
}

void VXNetPacketPacketizerNode::remove_output_port(VXOutputPort* port) {
  if (port == output_) output_ = nullptr;
  VXNode::remove_output_port(port);
}

int32_t VXNetPacketPacketizerNode::on_state_change(int32_t from, int32_t to) {
  (void)from;
  if (to != kVXStatePlaying) return 0;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context == nullptr) return 0;
  const int32_t id = static_cast<int32_t>(pipeline()->pipeline_id());
  track_ = context->find_track_info(id);
  pipeline_info_ = context->find_pipeline_info(id);
  if (track_ == nullptr) return 0;
  mid_ = track_->mid;
  rid_ = track_->rid;
  is_video_ = track_->media_type == 2;
  csrcs_ = track_->csrcs;
  if (!track_->payload_types.empty()) video_payload_type_ = track_->payload_types.front();
  extensions_ = track_->rtp_extensions;
  if (!is_video_) {
    audio_send_ = context->find_audio_send_info(id);
    return 0;
  }
  video_encode_ = context->find_video_encode_info(id);
  video_send_ = context->find_video_send_info(id);
  if (switches_.channel_profile == kChannelProfileSingleNal && video_send_ != nullptr &&
      !video_send_->codecs.empty()) {
    single_nal_unit_mode_ = 0;
    const auto& parameters = video_send_->codecs.front().parameters;
    auto it = parameters.find("packetization-mode");
    if (it != parameters.end() && it->second == "0") {
      RTC_LOG(LS_INFO) << it->first << " is 0, SingleNalUnit enabled";
      single_nal_unit_mode_ = 1;
    }
  }
  return 0;
}

int32_t VXNetPacketPacketizerNode::on_push_buffer(VXInputPort* port,
                                                  std::unique_ptr<VXBuffer> buffer) {
  (void)port;
  if (state() != kVXStatePlaying || buffer == nullptr) return kNotPlaying;
  RecordFrameInterval();
  std::vector<std::unique_ptr<VXBuffer>> packets;
  if (track_ != nullptr && stream_index_ >= 0 &&
      static_cast<size_t>(stream_index_) < track_->media_ssrcs.size()) {
    ssrc_ = static_cast<uint32_t>(track_->media_ssrcs[static_cast<size_t>(stream_index_)]);
    if (is_video_ && buffer->type() == kVXBufferEncodedVideo &&
        buffer->video_stream_meta() != nullptr) {
      packets = PacketizeVideo(*buffer);
    } else if (!is_video_ && buffer->type() == kVXBufferEncodedAudio &&
               buffer->audio_stream_meta() != nullptr) {
      packets = PacketizeAudio(*buffer);
    }
  }
  if (packets.empty()) return kNoPackets;
  RecordPacketCount(packets.size());
  VXOutputPort* output = output_ ? output_ : first_output_port();
  if (output == nullptr) return kVXFlowNotLinked;
  VXBufferBatch batch;
  batch.buffers = std::move(packets);
  return output->push_buffers(&batch);
}

std::unique_ptr<VXNetRtpPacket> VXNetPacketPacketizerNode::BaseVideoOrAudioPacket(bool video) {
  auto packet = std::make_unique<VXNetRtpPacket>(extensions_);
  if (packet->dropped()) {
    if (VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr) {
      context->packet_build_failures.fetch_add(1);
    }
    return nullptr;
  }
  packet->SetSsrc(ssrc_);
  packet->SetCsrcs(csrcs_);
  packet->SetPayloadType(video ? video_payload_type_
                               : (audio_send_ ? audio_send_->payload_type : 0));
  packet->AllocateExtension(kRtpExtAbsoluteSendTime, AbsoluteSendTimeExtension::kSize);
  packet->AllocateExtension(kRtpExtTransmissionTimeOffset, TransmissionOffsetExtension::kSize);
  if (video || switches_.audio_transport_sequence) {
    packet->AllocateExtension(kRtpExtTransportSequenceNumber,
                              TransportSequenceNumberExtension::kSize);
  }
  if (!mid_.empty()) SetRtpExtension<MidExtension>(*packet, mid_.size(), mid_);
  if (!rid_.empty()) SetRtpExtension<RtpStreamIdExtension>(*packet, rid_.size(), rid_);
  return packet;
}

FrameMarkingInfo VXNetPacketPacketizerNode::FrameInfo(const VXVideoStreamMeta& meta, Role role,
                                                     uint8_t temporal_pattern) const {
  FrameMarkingInfo info;
  info.start_of_frame = role == kFirst || role == kSingle;
  info.end_of_frame = role == kLast || role == kSingle;
  info.marking_present = 1;
  info.descriptor_bit6 = meta.sp_flag;
  info.temporal_id = meta.temporal_id;
  info.layer_id = meta.layer_id;
  info.descriptor_bit15 = meta.descriptor_bit15;
  info.frame_type = meta.descriptor_frame_type;
  info.frame_number = meta.frame_number;
  info.descriptor_number = meta.descriptor_number;
  info.has_trailer = switches_.descriptor_sequence ? 1 : 0;
  info.trailer = 0;
  info.temporal_pattern = temporal_pattern;
  return info;
}

void VXNetPacketPacketizerNode::AddTemplateExtensions(VXNetRtpPacket& packet, Role role,
                                                      const VXBuffer& frame, bool key,
                                                      bool send_rotation) {
  const VXVideoStreamMeta& meta = *frame.video_stream_meta();
  const bool last_role = role == kLast || role == kSingle;
  const bool first_or_last = role != kMiddle;
  if (switches_.content_type && video_send_ != nullptr && video_send_->content_type_mode == 1 &&
      first_or_last && (key || content_type_count_ < 3)) {
    if (!SetRtpExtension<VideoContentTypeExtension>(
            packet, VideoContentTypeExtension::kSize,
            static_cast<uint8_t>(video_send_->content_type))) {
      RTC_LOG(LS_WARNING) << "need add video context type but can not to set";
    }
    if (last_role) ++content_type_count_;
  }
  if (meta.composition_time != 0 &&
      (key || role == kFirst || switches_.channel_profile == kChannelProfileCompositionAlways)) {
    SetRtpExtension<CompositionTimeExtension>(packet, CompositionTimeExtension::kSize,
                                              meta.composition_time);
  }
  if (switches_.frame_range) {
    packet.AllocateExtension(kRtpExtFrameSeqRange, FrameSeqRangeExtension::kSize);
  }
  if ((meta.temporal_id != 255 && meta.layer_id != 255 && switches_.frame_descriptor) ||
      descriptor_latch_) {
    const FrameMarkingInfo info = FrameInfo(meta, role, temporal_pattern_);
    if (SetRtpExtension<FrameDescriptorExtension>(packet, FrameDescriptorExtension::Size(info),
                                                  info)) {
      descriptor_latch_ = true;
    } else {
      RTC_LOG(LS_WARNING) << "set vexa Frame Descriptor failed";
    }
  }
  if (switches_.frame_marking) {
    const FrameMarkingInfo info = FrameInfo(meta, role, temporal_pattern_);
    if (!SetRtpExtension<FrameMarkingExtension>(packet, FrameMarkingExtension::Size(info), info) &&
        switches_.channel_profile != kChannelProfileSingleNal) {
      RTC_LOG(LS_WARNING) << "set frame marking extension failed";
    }
  }
  if (video_send_ != nullptr && video_send_->playout_min_ms >= 0 &&
      video_send_->playout_max_ms >= 0) {
    const int32_t min = video_send_->playout_min_ms;
    const int32_t max = video_send_->playout_max_ms;
    if (max < min || max > kMaxPlayoutDelayMs) {
      RTC_LOG(LS_WARNING) << "illegal delay limits max: " << max << ", min: " << min;
    } else if (switches_.channel_profile != kChannelProfileNoPlayoutDelay ||
               switches_.playout_delay_override) {
      SetRtpExtension<PlayoutDelayExtension>(packet, PlayoutDelayExtension::kSize,
                                             PlayoutDelay{min, max});
    }
  }
  if (last_role && meta.timing_flags != 255) {
    VideoTiming timing;
    timing.flags = meta.timing_flags;
    timing.deltas = meta.timing_deltas;
    SetRtpExtension<VideoTimingExtension>(packet, VideoTimingExtension::kSize, timing);
  }
  SetRtpExtension<StreamEventSessionIdExtension>(packet, StreamEventSessionIdExtension::kSize,
                                                 frame.meta_id());
  if (last_role && send_rotation) {
    SetRtpExtension<VideoOrientationExtension>(packet, VideoOrientationExtension::kSize,
                                               meta.rotation);
  }
}

void VXNetPacketPacketizerNode::RewriteFrameMarking(VXNetRtpPacket& packet) {
  FrameMarkingInfo info;
  if (!GetRtpExtension<FrameMarkingExtension>(packet, info)) return;
  if (!marking_counters_set_) {
    marking_counters_set_ = true;
    base_layer_counter_ = lower_layers_counter_ = all_layers_counter_ = sequence_;
  }
  const uint8_t t = info.temporal_id;
  if (t == 0) {
    info.marking_word1 = ++base_layer_counter_;
    info.marking_word2 = ++lower_layers_counter_;
  } else if (t == 1) {
    info.marking_word2 = ++lower_layers_counter_;
  }
  if (t <= 2) {
    info.marking_word3 = ++all_layers_counter_;
  } else {
    RTC_LOG(LS_WARNING) << "Only support max temporal layer < 3";
  }
  SetRtpExtension<FrameMarkingExtension>(packet, FrameMarkingExtension::Size(info), info);
}

std::unique_ptr<VXBuffer> VXNetPacketPacketizerNode::Finish(VXNetRtpPacket& packet,
                                                            const VXBuffer& frame, bool video) {
  VXRtpMeta* meta = packet.meta();
  meta->packet_type = kVXPacketMedia;
  meta->media_type = video ? 2 : 1;
  meta->meta_id = frame.meta_id();
  meta->pipeline_id = pipeline() ? pipeline()->pipeline_id() : 0;
  std::unique_ptr<VXBuffer> buffer = packet.Release();
  if (video) buffer->set_properties(frame.properties());
  return buffer;
}

std::vector<std::unique_ptr<VXBuffer>> VXNetPacketPacketizerNode::PacketizeVideo(
    const VXBuffer& frame) {
  const VXVideoStreamMeta& meta = *frame.video_stream_meta();
  const bool key = meta.frame_type == 1;
  const bool sp = meta.frame_type == 5 && meta.sp_flag != 0;
  const uint32_t timestamp = meta.rtp_timestamp + track_->timestamp_offset;
  const int64_t encode_ms = PropertyMs(frame, kVXPropEncodeTime);
  RecordFrameSent(timestamp, encode_ms,
                  track_->payload_types.empty() ? uint8_t{255} : track_->payload_types.front());
  RecordEncodeDelay(frame, kVXPropEncodeTime, kVXPropEncoderInputTime);

  if (key) {
    temporal_pattern_ = meta.temporal_id;
    VXMessage message(kVXMsgKeyFrameSent);
    message.set_u32(3, pipeline() ? pipeline()->pipeline_id() : 0);
    message.set_u32(4, static_cast<uint32_t>(stream_index_));
    send_message(message);
  }

  if (video_send_ != nullptr) {
    const std::string name = VXVideoCodecName(meta.codec);
    for (const VXRtpCodecEntry& codec : video_send_->codecs) {
      if (codec.name == name) video_payload_type_ = codec.payload_type;
    }
  }

  if (video_send_ != nullptr && video_send_->content_type != last_content_type_) {
    last_content_type_ = video_send_->content_type;
    content_type_count_ = 0;
  }
  const bool send_rotation = key || meta.rotation != 0 || meta.rotation != last_rotation_;
  last_rotation_ = meta.rotation;

  // Templates: first, middle, last and single; per-packet copies come from them.
  std::unique_ptr<VXNetRtpPacket> templates[4];
  for (Role role : {kFirst, kMiddle, kLast, kSingle}) {
    templates[role] = BaseVideoOrAudioPacket(true);
    if (templates[role] == nullptr) return {};
    templates[role]->SetTimestamp(timestamp);
    AddTemplateExtensions(*templates[role], role, frame, key, send_rotation);
  }

  PayloadSizeLimits limits;
  const int32_t middle_header = static_cast<int32_t>(templates[kMiddle]->header_size());
  const int32_t budget = track_->extra_packet_overhead != 0
                             ? kOverheadBudget - track_->extra_packet_overhead
                             : kPacketBudget;
  limits.max_payload_len = budget - middle_header;
  limits.first_packet_reduction_len =
      static_cast<int32_t>(templates[kFirst]->header_size()) - middle_header;
  limits.last_packet_reduction_len =
      static_cast<int32_t>(templates[kLast]->header_size()) - middle_header;
  limits.single_packet_reduction_len =
      static_cast<int32_t>(templates[kSingle]->header_size()) - middle_header;
  limits.min_packet_count = 1;
  limits.split_packet_len = 0;
  if (video_send_ != nullptr) {
    const int64_t forced = video_send_->forced_split.load();
    if (forced > 0) {
      limits.split_packet_len =
          std::min<uint64_t>(static_cast<uint32_t>(forced & 0xFFFFFFFF), kMaxSplitUnit);
      limits.min_packet_count = static_cast<int32_t>(forced >> 32);
    }
  }
  limits.packetization_mode = single_nal_unit_mode_;
  last_limits_ = limits;
  if (limits.max_payload_len <= 0) return {};

  const std::vector<uint8_t> bytes = FrameBytes(frame);
  VXEncodedFrameView view;
  view.codec = meta.codec;
  view.encrypted = meta.encrypted;
  view.frame_type = meta.frame_type;
  view.data = bytes.data();
  view.size = bytes.size();
  if (!meta.encrypted && (meta.codec == 0 || meta.codec == 1 || meta.codec == 5)) {
    view.nal_units = AnnexBNalUnits(bytes.data(), bytes.size());
  }
  std::unique_ptr<VXNetRtpPacketizer> packetizer = VXNetRtpPacketizer::Create(view, limits);
  const size_t count = packetizer ? packetizer->NumPackets() : 0;

  std::vector<std::unique_ptr<VXBuffer>> out;
  uint16_t first_sequence = 0;
  size_t first_size = 0;
  int64_t send_priority = 1;
  int64_t payload_total = 0;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<VXNetRtpPacket> owned;
    VXNetRtpPacket* packet = nullptr;
    if (count == 1) {
      packet = templates[kSingle].get();
    } else if (i == 0) {
      packet = templates[kFirst].get();
    } else if (i == count - 1) {
      packet = templates[kLast].get();
    } else {
      owned = std::make_unique<VXNetRtpPacket>(extensions_);
      owned->CopyFrom(*templates[kMiddle]);
      packet = owned.get();
    }
    packet->meta()->is_key = key ? 1 : 0;
    packet->meta()->is_sp = sp ? 1 : 0;
    if (!packetizer->NextPacket(packet)) {
      RTC_LOG(LS_WARNING) << "receive video frame that cann`t packtizer when num_packets = "
                          << count << ", i = " << i;
      return {};
    }
    packet->SetSequenceNumber(++sequence_);
    payload_total += static_cast<int64_t>(packet->payload_size());
    if (i == 0) {
      first_sequence = sequence_;
      first_size = packet->size();
    }
    const uint16_t last_sequence = static_cast<uint16_t>(first_sequence + count - 1);
    if (switches_.frame_range &&
        !SetRtpExtension<FrameSeqRangeExtension>(*packet, FrameSeqRangeExtension::kSize,
                                                 first_sequence, last_sequence)) {
      RTC_LOG(LS_WARNING) << "add video frame sequence range error";
    }
    if ((key || sp) && i == count - 1) {
      RTC_LOG(LS_INFO) << "sending keyframe first seq: " << first_sequence
                       << ", first size: " << first_size << ", last seq: " << last_sequence
                       << ", last size: " << packet->size() << ", is_key: " << key
                       << ", is_sp: " << sp << ", tsp: " << timestamp;
    }
    if (packet->FindExtension(kRtpExtFrameMarking).data != nullptr) RewriteFrameMarking(*packet);
    FrameMarkingInfo descriptor;
    if (GetRtpExtension<FrameDescriptorExtension>(*packet, descriptor)) {
      if (i == 0 && descriptor.descriptor_bit15 != 0 && descriptor.descriptor_number > 3) {
        send_priority = 2;
      }
      if (switches_.descriptor_sequence) {
        descriptor.has_trailer = 1;
        descriptor.trailer = sequence_;
        SetRtpExtension<FrameDescriptorExtension>(
            *packet, FrameDescriptorExtension::Size(descriptor), descriptor);
      }
    }
    if (packet->FindExtension(kRtpExtVideoTiming).data != nullptr) {
      const VXExtensionView timing =
          packet->AllocateExtension(kRtpExtVideoTiming, VideoTimingExtension::kSize);
      const int64_t delta = NowMs() - encode_ms;
      const uint16_t clamped =
          delta >= 65536 ? 65535 : (delta < 0 ? 0 : static_cast<uint16_t>(delta));
      if (!timing.empty()) VideoTimingExtension::WriteDelta(timing.data, timing.size, 5, clamped);
    }
    packet->meta()->reference_time_ns = meta.reference_time_ns;
    if (video_encode_ != nullptr && stream_index_ >= 0 &&
        static_cast<size_t>(stream_index_) < video_encode_->last_sequence_numbers.size()) {
      video_encode_->last_sequence_numbers[static_cast<size_t>(stream_index_)] = sequence_;
      video_encode_->last_rtp_timestamps[static_cast<size_t>(stream_index_)] = timestamp;
    }
    std::unique_ptr<VXBuffer> buffer = Finish(*packet, frame, true);
    buffer->set_property(kVXPropEncodeTime, encode_ms * 1000000);
    buffer->set_property(kVXPropSendPriority, send_priority);
    buffer->set_property(kVXPropPacketizedTime, clock_->now());
    out.push_back(std::move(buffer));
  }
  if (!out.empty()) RecordOverhead(payload_total, static_cast<int64_t>(bytes.size()));
  return out;
}

std::vector<std::unique_ptr<VXBuffer>> VXNetPacketPacketizerNode::PacketizeAudio(
    const VXBuffer& frame) {
  const VXAudioStreamMeta& meta = *frame.audio_stream_meta();
  RecordFrameSent(meta.rtp_timestamp + track_->timestamp_offset,
                  PropertyMs(frame, kVXPropAudioEncodeTime),
                  audio_send_ != nullptr ? audio_send_->payload_type : uint8_t{255});
  RecordEncodeDelay(frame, kVXPropAudioEncodeTime, kVXPropAudioCaptureTime);
  std::unique_ptr<VXNetRtpPacket> packet = BaseVideoOrAudioPacket(false);
  if (packet == nullptr) return {};
  packet->SetTimestamp(meta.rtp_timestamp + track_->timestamp_offset);
  // flags[0]: voice activity, flags[1]: audio level (-dBov).
  SetRtpExtension<AudioLevelExtension>(*packet, AudioLevelExtension::kSize, meta.flags[0] != 0,
                                       static_cast<uint8_t>(meta.flags[1] & 0x7F));
  SetRtpExtension<StreamEventSessionIdExtension>(*packet, StreamEventSessionIdExtension::kSize,
                                                 frame.meta_id());
  if (!meta.stream_sync.empty()) {
    if (SetRtpExtension<StreamSyncInfoExtension>(*packet, meta.stream_sync.size(),
                                                 meta.stream_sync)) {
      RecordSyncInfo(meta.stream_sync.size());
    } else {
      RTC_LOG(LS_WARNING) << "failed to set stream sync info";
    }
  }
  const std::vector<uint8_t> bytes = FrameBytes(frame);
  uint8_t* payload = packet->SetPayloadSize(bytes.size());
  if (payload == nullptr) return {};
  if (!bytes.empty()) std::memcpy(payload, bytes.data(), bytes.size());
  packet->SetMarker(false);
  packet->SetSequenceNumber(++sequence_);
  std::unique_ptr<VXBuffer> buffer = Finish(*packet, frame, false);
  int64_t encode_ns = 0;
  if (frame.get_property(kVXPropAudioEncodeTime, &encode_ns)) {
    buffer->set_property(kVXPropAudioEncodeTime, encode_ns);
  }
  std::vector<std::unique_ptr<VXBuffer>> out;
  out.push_back(std::move(buffer));
  return out;
}

void VXNetPacketPacketizerNode::RecordFrameInterval() {
  const int64_t now = NowMs();
  if (last_push_ms_ != 0 && track_ != nullptr && stream_index_ >= 0) {
    std::lock_guard<std::mutex> lock(track_->packetizer_mutex);
    const size_t index = static_cast<size_t>(stream_index_);
    if (index < track_->windows_b.size()) {
      track_->windows_b[index].add(
          static_cast<int32_t>(std::clamp<int64_t>(now - last_push_ms_, 0, INT32_MAX)));
    }
  }
  last_push_ms_ = now;
}

void VXNetPacketPacketizerNode::RecordFrameSent(uint32_t timestamp, int64_t encode_ms,
                                                uint8_t payload_type) {
  if (track_ == nullptr || stream_index_ < 0) return;
  std::lock_guard<std::mutex> lock(track_->packetizer_mutex);
  const size_t index = static_cast<size_t>(stream_index_);
  if (index < track_->layer_ints_c.size()) {
    track_->layer_ints_c[index] = static_cast<int32_t>(timestamp);
  }
  if (index < track_->layer_times_a.size()) track_->layer_times_a[index] = encode_ms;
  if (index < track_->layer_bytes_b.size()) track_->layer_bytes_b[index] = payload_type;
}

void VXNetPacketPacketizerNode::RecordEncodeDelay(const VXBuffer& frame, int32_t encoded_key,
                                                  int32_t input_key) {
  int64_t encoded_ns = 0;
  int64_t input_ns = 0;
  if (pipeline_info_ == nullptr || !frame.get_property(input_key, &input_ns)) return;
  frame.get_property(encoded_key, &encoded_ns);
  const int64_t delay_us = encoded_ns / 1000 - input_ns / 1000;
  if (delay_us == 0) return;
  std::lock_guard<std::mutex> lock(pipeline_info_->send_stats_mutex);
  pipeline_info_->encode_delay.add(
      static_cast<int32_t>(std::clamp<int64_t>(delay_us, INT32_MIN, INT32_MAX)));
}

void VXNetPacketPacketizerNode::RecordPacketCount(size_t packets) {
  if (track_ == nullptr || stream_index_ < 0) return;
  std::lock_guard<std::mutex> lock(track_->packetizer_mutex);
  const size_t index = static_cast<size_t>(stream_index_);
  if (index < track_->windows_a.size()) {
    track_->windows_a[index].add(
        static_cast<int32_t>(std::min<size_t>(packets, INT32_MAX / 100) * 100));
  }
}

void VXNetPacketPacketizerNode::RecordOverhead(int64_t payload_total, int64_t frame_size) {
  if (pipeline_info_ == nullptr) return;
  std::lock_guard<std::mutex> lock(pipeline_info_->send_stats_mutex);
  pipeline_info_->packetization_overhead.add(
      static_cast<int32_t>(std::clamp<int64_t>(payload_total - frame_size, INT32_MIN, INT32_MAX)));
}

void VXNetPacketPacketizerNode::RecordSyncInfo(size_t bytes) {
  if (pipeline_info_ == nullptr) return;
  pipeline_info_->sync_info_rate->update(static_cast<uint64_t>(bytes) * 8);
  ++pipeline_info_->sync_info_packets;
}

std::unique_ptr<VXNode> VXNetPacketPacketizerNodeFactory::create(VXNodeConfig* config) {
  auto* packetizer = dynamic_cast<VXNetPacketPacketizerNodeConfig*>(config);
  if (packetizer == nullptr) return nullptr;
  return std::make_unique<VXNetPacketPacketizerNode>(*packetizer);
}

}  // namespace vexa
