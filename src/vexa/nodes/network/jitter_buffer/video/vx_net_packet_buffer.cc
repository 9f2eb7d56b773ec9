#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

void VXNetVCMPacket::SetPayload(const uint8_t* bytes, size_t size) {
  data.reset(size > 0 ? new uint8_t[size] : nullptr);
  if (size > 0) std::memcpy(data.get(), bytes, size);
  size_bytes = size;
}

namespace video_coding {

namespace {
constexpr size_t kVXPbTimestampHistoryMax = 1000;
constexpr size_t kVXPbIncompleteFramesMax = 100;
constexpr uint16_t kVXPbMissingPacketsWindow = 1000;
constexpr size_t kVXPbMaxNalus = 10;
}  // namespace

std::shared_ptr<PacketBuffer> PacketBuffer::Create(const VXClock* clock, size_t start_size,
                                                   size_t max_size,
                                                   OnReceivedFrameCallback* callback) {
  return std::make_shared<PacketBuffer>(clock, start_size, max_size, callback);
}

PacketBuffer::PacketBuffer(const VXClock* clock, size_t start_size, size_t max_size,
                           OnReceivedFrameCallback* received_frame_callback)
    : clock_(clock),
      size_(std::max<size_t>(start_size, 1)),
      max_size_(std::max(max_size, std::max<size_t>(start_size, 1))),
      data_(size_),
      sequence_buffer_(size_),
      received_frame_callback_(received_frame_callback) {}

PacketBuffer::~PacketBuffer() { Clear(); }

void PacketBuffer::RecordTimestamp(uint32_t timestamp, int32_t frame_type) {
  if (rtp_timestamps_history_set_.insert(timestamp).second) {
    rtp_timestamps_history_queue_.push_back(timestamp);
    ++unique_frames_seen_;
    if (frame_type == 3) ++keyframe_timestamps_seen_;
    if (frame_type == 4) ++delta_timestamps_seen_;
    if (rtp_timestamps_history_set_.size() > kVXPbTimestampHistoryMax) {
      rtp_timestamps_history_set_.erase(rtp_timestamps_history_queue_.front());
      rtp_timestamps_history_queue_.pop_front();
    }
  }
  if (last_received_keyframe_packet_ms_ != -1 &&
      !AheadOf<uint32_t>(timestamp, last_keyframe_timestamp_)) {
    return;
  }
  incomplete_frame_timestamps_.insert(timestamp);
  while (incomplete_frame_timestamps_.size() > kVXPbIncompleteFramesMax) {
    incomplete_frame_timestamps_.erase(incomplete_frame_timestamps_.begin());
  }
}

bool PacketBuffer::InsertPacket(VXNetVCMPacket* packet, int32_t origin) {
  FrameList found;
  const uint32_t inserted_ts = packet->timestamp;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    RecordTimestamp(packet->timestamp, packet->frame_type);

    const uint16_t seq = packet->seq_num;
    if (!first_packet_received_) {
      first_seq_num_ = seq;
      first_timestamp_ = packet->timestamp;
      first_packet_received_ = true;
    } else {
      const bool older = ts_check_ ? AheadOf<uint32_t>(first_timestamp_, packet->timestamp)
                                   : AheadOf<uint16_t>(first_seq_num_, seq);
      if (older) {
        if (is_cleared_to_first_seq_num_) {
          packet->data.reset();
          return false;
        }
        first_seq_num_ = seq;
        first_timestamp_ = packet->timestamp;
      }
    }

    size_t index = seq % size_;
    if (sequence_buffer_[index].used) {
      bool collision = sequence_buffer_[index].seq_num != seq;
      if (!collision) {
        if (!AheadOf<uint32_t>(packet->timestamp, data_[index].timestamp) || !ts_check_) {
          packet->data.reset();  // duplicate
          return false;
        }
        collision = true;
      }
      bool expanded = true;
      while (collision && (expanded = ExpandBufferSize()) && sequence_buffer_[seq % size_].used) {
      }
      index = seq % size_;
      if (sequence_buffer_[index].used) {
        packet->data.reset();
        return false;
      }
      if (!expanded) {
        first_seq_num_ = seq;
        first_timestamp_ = packet->timestamp;
        first_packet_received_ = true;
      }
    }

    ContinuityInfo& info = sequence_buffer_[index];
    const auto& descriptor = packet->video_header.generic_descriptor;
    info.frame_begin =
        descriptor ? descriptor->start_of_frame : packet->is_first_packet_in_frame;
    info.frame_end = packet->is_last_packet_in_frame;
    info.seq_num = seq;
    info.continuous = false;
    info.frame_created = false;
    info.used = true;
    info.arrival_stamp = packet->arrival_stamp;
    packet->origin = (origin == 5 || origin == 6) ? static_cast<uint8_t>(origin) : 0;
    data_[index] = std::move(*packet);
    packet->data.reset();
    packet->size_bytes = 0;

    ++packets_inserted_;
    UpdateMissingPackets(seq);

    const int64_t now_ms = NowMs();
    last_received_packet_ms_ = now_ms;
    if (data_[index].frame_type == 3) {
      last_received_keyframe_packet_ms_ = now_ms;
      last_keyframe_timestamp_ = data_[index].timestamp;
    }
    found = FindFrames(seq);
  }
  DeliverFrames(std::move(found), true, inserted_ts);
  return true;
}

void PacketBuffer::DeliverFrames(FrameList frames, bool have_ts, uint32_t inserted_ts) {
  for (auto& frame : frames) {
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      incomplete_frame_timestamps_.erase(frame->rtp_timestamp_);
      if (have_ts) {
        incomplete_frame_timestamps_.erase(incomplete_frame_timestamps_.begin(),
                                           incomplete_frame_timestamps_.upper_bound(inserted_ts));
      }
    }
    if (received_frame_callback_ != nullptr) {
      received_frame_callback_->OnReceivedFrame(std::move(frame));
    }
  }
}

void PacketBuffer::UpdateMissingPackets(uint16_t seq) {
  if (!newest_inserted_seq_num_set_) {
    newest_inserted_seq_num_ = seq;
    newest_inserted_seq_num_set_ = true;
  }
  if (AheadOf<uint16_t>(seq, newest_inserted_seq_num_)) {
    const uint16_t old_seq = static_cast<uint16_t>(seq - kVXPbMissingPacketsWindow);
    missing_packets_.erase(missing_packets_.begin(), missing_packets_.lower_bound(old_seq));
    if (AheadOf<uint16_t>(old_seq, newest_inserted_seq_num_)) newest_inserted_seq_num_ = old_seq;
    ++newest_inserted_seq_num_;
    while (AheadOf<uint16_t>(seq, newest_inserted_seq_num_)) {
      missing_packets_.insert(newest_inserted_seq_num_);
      ++newest_inserted_seq_num_;
    }
  } else {
    missing_packets_.erase(seq);
  }
}

bool PacketBuffer::PotentialNewFrame(uint16_t seq) const {
  const size_t index = seq % size_;
  const size_t prev_index = index > 0 ? index - 1 : size_ - 1;
  const ContinuityInfo& cur = sequence_buffer_[index];
  if (!cur.used || cur.seq_num != seq || cur.frame_created) return false;
  if (cur.frame_begin) return true;
  const ContinuityInfo& prev = sequence_buffer_[prev_index];
  if (!prev.used || prev.frame_created) return false;
  if (prev.seq_num != static_cast<uint16_t>(seq - 1)) return false;
  if (data_[prev_index].timestamp != data_[index].timestamp) return false;
  return prev.continuous;
}

PacketBuffer::FrameList PacketBuffer::FindFrames(uint16_t seq) {
  FrameList found;
  for (size_t i = 0; i < size_ && PotentialNewFrame(seq); ++i, ++seq) {
    const size_t index = seq % size_;
    sequence_buffer_[index].continuous = true;
    if (!sequence_buffer_[index].frame_end) continue;

    const VXNetVCMPacket& end_packet = data_[index];
    const int32_t codec = end_packet.codec;
    const bool is_nal = codec == 3 || codec == 4;
    const bool is_h264 = codec == 3;
    const uint32_t frame_timestamp = end_packet.timestamp;
    size_t frame_size = 0;
    int32_t max_nack_count = -1;
    uint16_t start_seq_num = seq;
    int64_t min_recv_time = end_packet.receive_time_ms;
    int64_t max_recv_time = end_packet.receive_time_ms;
    int64_t arrival_stamp = end_packet.arrival_stamp;
    uint8_t origin_mask = 0;
    bool is_key = false;
    bool has_vps = is_h264;
    bool has_sps = false;
    bool has_pps = false;
    bool has_idr = false;
    int32_t sps_width = 0;
    int32_t sps_height = 0;
    size_t start_index = index;
    size_t tested = 0;

    while (true) {
      ++tested;
      VXNetVCMPacket& p = data_[start_index];
      frame_size += p.size_bytes;
      if (p.origin == 5) origin_mask |= origin5_mask_;
      if (p.origin == 6) origin_mask |= origin6_mask_;
      max_nack_count = std::max(max_nack_count, p.times_nacked);
      sequence_buffer_[start_index].frame_created = true;
      min_recv_time = std::min(min_recv_time, p.receive_time_ms);
      max_recv_time = std::max(max_recv_time, p.receive_time_ms);
      if (p.arrival_stamp != 0) arrival_stamp = std::min(arrival_stamp, p.arrival_stamp);

      if (!is_nal && sequence_buffer_[start_index].frame_begin) break;

      if (is_nal && !is_key) {
        const RTPVideoHeaderH264* header =
            is_h264 ? p.video_header.h264_header.get() : p.video_header.quillvc1_header.get();
        if (header == nullptr || header->nalus_length >= kVXPbMaxNalus) return found;
        for (size_t j = 0; j < header->nalus_length; ++j) {
          const uint8_t type = header->nalus[j].type;
          if (is_h264) {
            if (type == 7) {
              has_sps = true;
              sps_width = p.width;
              sps_height = p.height;
            } else if (type == 8) {
              has_pps = true;
            } else if (type == 5) {
              has_idr = true;
            }
          } else {
            if (type == 32) {
              has_vps = true;
            } else if (type == 33) {
              has_sps = true;
              sps_width = p.width;
              sps_height = p.height;
            } else if (type == 34) {
              has_pps = true;
            } else if (type >= 16 && type <= 21) {
              has_idr = true;
            }
          }
        }
        if ((sps_pps_idr_is_keyframe_ && has_idr && has_vps && has_sps && has_pps) ||
            (!sps_pps_idr_is_keyframe_ && has_idr)) {
          is_key = true;
        }
      }

      if (tested == size_) break;
      const int32_t named_first = p.video_header.frame_first_seq;
      if (named_first > 0 && named_first == p.seq_num) break;

      const size_t prev_index = start_index > 0 ? start_index - 1 : size_ - 1;
      // The slot must hold the previous number, not an older packet that
      // shares its slot.
      if (is_nal && (!sequence_buffer_[prev_index].used ||
                     sequence_buffer_[prev_index].seq_num != static_cast<uint16_t>(start_seq_num - 1) ||
                     data_[prev_index].timestamp != frame_timestamp ||
                     data_[prev_index].marker_bit)) {
        break;
      }
      start_index = prev_index;
      --start_seq_num;
    }

    VXNetVCMPacket& first_packet = data_[start_index];
    if (is_nal) {
      const bool sets_ok = has_vps && has_sps && has_pps;
      if (has_idr && !sets_ok) {
        VD_LOGW << "Received H.2645-IDR frame " << "(VPS: " << has_vps << ", SPS: " << has_sps
                << ", PPS: " << has_pps << "). "
                << (sps_pps_idr_is_keyframe_
                        ? "Treating as delta frame since WebRTC-SpsPpsIdrIsH2645Keyframe is enabled."
                        : "Treating as key frame since WebRTC-SpsPpsIdrIsH2645Keyframe is disabled.");
      }
      first_packet.frame_type = is_key ? 3 : 4;
      if (!is_key && !missing_packets_.empty() &&
          AheadOrAt<uint16_t>(start_seq_num, *missing_packets_.begin())) {
        const auto& descriptor = first_packet.video_header.generic_descriptor;
        bool exempt;
        if (descriptor) {
          exempt = descriptor->from_frame_marking || descriptor->has_sequence_number;
        } else {
          exempt = first_packet.video_header.frame_first_seq == static_cast<int32_t>(start_seq_num);
        }
        if (!exempt || has_idr) {
          for (uint16_t s = start_seq_num;; ++s) {
            sequence_buffer_[s % size_].frame_created = false;
            if (s == seq) break;
          }
          return found;
        }
      }
    }

    const auto& end_descriptor = end_packet.video_header.generic_descriptor;
    const bool frame_is_key = first_packet.frame_type == 3;
    if (end_descriptor &&
        (end_descriptor->from_frame_marking || end_descriptor->has_sequence_number) &&
        !frame_is_key) {
      for (auto it = missing_packets_.lower_bound(start_seq_num);
           it != missing_packets_.end() && AheadOrAt<uint16_t>(seq, *it);) {
        it = missing_packets_.erase(it);
      }
    } else {
      missing_packets_.erase(missing_packets_.begin(), missing_packets_.upper_bound(seq));
    }

    found.push_back(std::make_unique<VXNetRtpFrameObject>(
        this, start_seq_num, seq, end_packet.rtp_seq_num, frame_size, max_nack_count,
        min_recv_time, max_recv_time, arrival_stamp, sps_width, sps_height));
    ++frames_assembled_;
    if (origin_mask == origin6_mask_) ++frames_with_origin6_;
    if (origin_mask == origin5_mask_) ++frames_with_origin5_;
    if (origin_mask == origin_both_mask_) ++frames_with_both_;
  }
  return found;
}

bool PacketBuffer::ExpandBufferSize() {
  if (size_ == max_size_) {
    VD_LOGW << "PacketBuffer is already at max size (" << static_cast<uint64_t>(max_size_)
            << "), failed to increase size. Clearing PacketBuffer.";
    ClearLocked();
    return false;
  }
  const size_t new_size = std::min(max_size_, 2 * size_);
  std::vector<VXNetVCMPacket> new_data(new_size);
  std::vector<ContinuityInfo> new_sequence(new_size);
  for (size_t i = 0; i < size_; ++i) {
    if (!sequence_buffer_[i].used) continue;
    const size_t index = sequence_buffer_[i].seq_num % new_size;
    new_sequence[index] = sequence_buffer_[i];
    new_data[index] = std::move(data_[i]);
  }
  size_ = new_size;
  sequence_buffer_ = std::move(new_sequence);
  data_ = std::move(new_data);
  VD_LOGI << "PacketBuffer size expanded to " << static_cast<uint64_t>(new_size);
  return true;
}

void PacketBuffer::CountLostSlot(size_t index, uint32_t* last_counted_ts) {
  if (!sequence_buffer_[index].used || sequence_buffer_[index].frame_created) return;
  if (data_[index].timestamp != *last_counted_ts) {
    ++lost_frames_;
    *last_counted_ts = data_[index].timestamp;
  }
}

void PacketBuffer::FreeSlot(size_t index) {
  data_[index].data.reset();
  data_[index].size_bytes = 0;
  sequence_buffer_[index].used = false;
}

void PacketBuffer::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearLocked();
}

void PacketBuffer::ClearLocked() {
  uint32_t last_counted_ts = 0;
  for (size_t i = 0; i < size_; ++i) {
    CountLostSlot(i, &last_counted_ts);
    FreeSlot(i);
  }
  first_packet_received_ = false;
  is_cleared_to_first_seq_num_ = false;
  last_received_packet_ms_ = -1;
  last_received_keyframe_packet_ms_ = -1;
  last_keyframe_timestamp_ = 0;
  incomplete_frame_timestamps_.clear();
  newest_inserted_seq_num_set_ = false;
  missing_packets_.clear();
}

void PacketBuffer::ClearTo(uint16_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (is_cleared_to_first_seq_num_ && AheadOf<uint16_t>(first_seq_num_, seq)) return;
  if (!first_packet_received_) return;
  first_timestamp_ = data_[seq % size_].timestamp + 1;
  const uint16_t end = static_cast<uint16_t>(seq + 1);
  const size_t diff = static_cast<uint16_t>(end - first_seq_num_);
  const size_t iterations = std::min(diff, size_);
  uint32_t last_counted_ts = 0;
  for (size_t i = 0; i < iterations; ++i) {
    const size_t index = first_seq_num_ % size_;
    if (sequence_buffer_[index].used && AheadOf<uint16_t>(end, sequence_buffer_[index].seq_num)) {
      CountLostSlot(index, &last_counted_ts);
      FreeSlot(index);
    }
    ++first_seq_num_;
  }
  first_seq_num_ = end;
  is_cleared_to_first_seq_num_ = true;
  missing_packets_.erase(missing_packets_.begin(), missing_packets_.lower_bound(end));
}

void PacketBuffer::PaddingReceived(uint16_t seq) {
  FrameList found;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    UpdateMissingPackets(seq);
    found = FindFrames(static_cast<uint16_t>(seq + 1));
  }
  DeliverFrames(std::move(found), false, 0);
}

bool PacketBuffer::GetBitstream(const VXNetRtpFrameObject& frame, uint8_t* destination) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (destination == nullptr && frame.size() > 0) return false;
  size_t offset = 0;
  uint16_t expected = frame.first_seq_num();
  const uint16_t end = static_cast<uint16_t>(frame.last_seq_num() + 1);
  size_t index = expected % size_;
  while (sequence_buffer_[index].used && sequence_buffer_[index].seq_num == expected) {
    const VXNetVCMPacket& p = data_[index];
    if (p.timestamp != frame.rtp_timestamp_) return false;
    if (offset + p.size_bytes > frame.size()) {
      VD_LOGW << "Frame (" << frame.id.picture_id << ":" << static_cast<int>(frame.id.spatial_layer)
              << ")" << " bitstream buffer is not large enough.";
      return false;
    }
    if (p.size_bytes > 0) std::memcpy(destination + offset, p.data.get(), p.size_bytes);
    offset += p.size_bytes;
    ++expected;
    if (expected == end) return true;
    index = expected % size_;
  }
  return false;
}

VXNetVCMPacket* PacketBuffer::GetPacket(uint16_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const size_t index = seq % size_;
  if (!sequence_buffer_[index].used || sequence_buffer_[index].seq_num != seq) return nullptr;
  return &data_[index];
}

void PacketBuffer::ReturnFrame(VXNetRtpFrameObject* frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  uint16_t seq = frame->first_seq_num();
  const uint16_t end = static_cast<uint16_t>(frame->last_seq_num() + 1);
  const uint32_t ts = frame->rtp_timestamp_;
  for (; seq != end; ++seq) {
    const size_t index = seq % size_;
    if (sequence_buffer_[index].used && sequence_buffer_[index].seq_num == seq &&
        data_[index].timestamp == ts) {
      FreeSlot(index);
    }
  }
}

void PacketBuffer::SetMaxSize(size_t max_size) {
  if (max_size < 2048 || max_size > 32768) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  max_size_ = std::max(max_size, size_);
  VD_LOGI << "PacketBuffer setting max size: " << static_cast<uint64_t>(max_size);
}

void PacketBuffer::SetTsCheck(bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ts_check_ = on;
  VD_LOGI << "PacketBuffer setting ts check: " << on;
}

void PacketBuffer::GetStats(PacketBufferStats* out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  out->frames_assembled = frames_assembled_;
  out->frames_with_origin6 = frames_with_origin6_;
  out->frames_with_origin5 = frames_with_origin5_;
  out->frames_with_both = frames_with_both_;
  out->lost_frames = lost_frames_;
}

uint32_t PacketBuffer::FramesAssembled() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return frames_assembled_;
}
uint32_t PacketBuffer::PacketsInserted() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return packets_inserted_;
}
uint32_t PacketBuffer::UniqueFramesSeen() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return unique_frames_seen_;
}
void PacketBuffer::GetTimestampCounts(uint64_t* key_out, uint64_t* delta_out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *key_out = keyframe_timestamps_seen_;
  *delta_out = delta_timestamps_seen_;
}
size_t PacketBuffer::UsedSlots() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  size_t n = 0;
  for (const auto& info : sequence_buffer_) n += info.used ? 1 : 0;
  return n;
}
bool PacketBuffer::IsHealthy(int64_t now_ms, int64_t max_gap_ms, size_t max_missing,
                             size_t max_incomplete) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return now_ms - last_received_packet_ms_ <= max_gap_ms &&
         missing_packets_.size() <= max_missing &&
         incomplete_frame_timestamps_.size() <= max_incomplete;
}
int64_t PacketBuffer::LastReceivedPacketMs() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_received_packet_ms_;
}
int64_t PacketBuffer::LastReceivedKeyframePacketMs() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_received_keyframe_packet_ms_;
}
size_t PacketBuffer::Size() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return size_;
}
size_t PacketBuffer::MissingPacketsCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return missing_packets_.size();
}
size_t PacketBuffer::IncompleteFramesCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return incomplete_frame_timestamps_.size();
}

}  // namespace video_coding
}  // namespace vexa
