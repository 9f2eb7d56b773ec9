#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"

#include <algorithm>
#include <cstring>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"

namespace vexa {

namespace {
constexpr size_t kVXNetFramePaddingNal = 8;
constexpr size_t kVXNetFramePaddingAny = 8;  // the larger of the two codec paddings
}  // namespace

VXNetVCMEncodedFrame::~VXNetVCMEncodedFrame() { Reset(); }

void VXNetVCMEncodedFrame::Reset() {
  rtp_timestamp_ = 0;
  spatial_index_ = -1;
  render_time_ms_ = -1;
  payload_type_ = 0;
  frame_type_ = 4;
  encoded_width_ = 0;
  encoded_height_ = 0;
  complete_ = false;
  length_ = 0;
  codec_ = 0;
  codec_extra_ = 0;
  content_type_ = 5;
  timing_flags_ = 255;
  rotation_set_ = false;
}

void VXNetVCMEncodedFrame::AllocateBitstream(size_t size) {
  const size_t padding =
      (codec_ == 3 || codec_ == 4) ? kVXNetFramePaddingNal : kVXNetFramePaddingAny;
  const size_t needed = size + padding;
  if (capacity_ < needed) {
    buffer_.reset();
    buffer_.reset(new uint8_t[needed]());
    capacity_ = needed;
  }
  length_ = size;
}

void VXNetVCMEncodedFrame::GrowBitstream(size_t size) {
  if (capacity_ >= size) return;
  const size_t padding = (codec_ == 3 || codec_ == 4) ? kVXNetFramePaddingNal : 0;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[size + padding]());
  if (buffer_ && capacity_ > 0) std::memcpy(grown.get(), buffer_.get(), capacity_);
  buffer_ = std::move(grown);
  capacity_ = size + padding;
}

std::unique_ptr<uint8_t[]> VXNetVCMEncodedFrame::ReleaseBitstream() {
  Reset();
  capacity_ = 0;
  return std::move(buffer_);
}

namespace video_coding {

VXNetRtpFrameObject::VXNetRtpFrameObject(PacketBuffer* packet_buffer, uint16_t first_seq_num,
                                         uint16_t last_seq_num, uint16_t last_rtp_seq_num,
                                         size_t frame_size, int32_t times_nacked_in,
                                         int64_t first_packet_received_time,
                                         int64_t last_packet_received_time,
                                         int64_t packet_arrival_stamp, int32_t sps_width_in,
                                         int32_t sps_height_in)
    : packet_buffer_(packet_buffer),
      first_seq_num_(first_seq_num),
      last_seq_num_(last_seq_num),
      last_rtp_seq_num_(last_rtp_seq_num),
      first_packet_received_time_(first_packet_received_time),
      last_packet_received_time_(last_packet_received_time),
      packet_arrival_stamp_(packet_arrival_stamp) {
  times_nacked = times_nacked_in;
  const VXNetVCMPacket* first = packet_buffer_->GetPacket(first_seq_num);
  if (first != nullptr) {
    frame_type_rtp_ = first->frame_type;
    codec_type_ = first->codec;
    codec_ = (first->codec == 3 || first->codec == 4) ? first->codec : 0;
    complete_ = true;
    payload_type_ = first->payload_type;
    rtp_timestamp_ = first->timestamp;
    ntp_time_ms_ = first->ntp_time_ms;
    frame_type_ = first->frame_type;
    sps_width = sps_width_in;
    sps_height = sps_height_in;
    playout_delay_min_ms_ = first->video_header.playout_delay_min_ms;
    playout_delay_max_ms_ = first->video_header.playout_delay_max_ms;
  }
  AllocateBitstream(frame_size);
  if (!packet_buffer_->GetBitstream(*this, buffer_.get())) {
    // Never handed a partial bitstream: the frame is left empty.
    length_ = 0;
  }
  if (first != nullptr) {
    encoded_width_ = static_cast<uint32_t>(first->width);
    encoded_height_ = static_cast<uint32_t>(first->height);
    rtp_timestamp_ = first->timestamp;
  }
  const VXNetVCMPacket* last = packet_buffer_->GetPacket(last_seq_num);
  if (last != nullptr) {
    const RTPVideoHeader& h = last->video_header;
    rotation_ = h.rotation;
    if (h.extra_value != 0) extra_value_ = h.extra_value;
    rotation_set_ = true;
    content_type_ = h.content_type;
    if (h.timing_flags != 255) {
      for (size_t k = 0; k < h.timing_deltas_ms.size(); ++k) {
        timing_ms_[k] = ntp_time_ms_ + h.timing_deltas_ms[k];
      }
    }
    timing_ms_[6] = first_packet_received_time;
    timing_ms_[7] = last_packet_received_time;
    timing_flags_ = h.timing_flags;
    is_last_spatial_layer = last->marker_bit;
    stream_event_session_id_ = h.stream_event_session_id;
    local_stream_event_session_id_ = h.local_stream_event_session_id;
  }
  if (first != nullptr) {
    rtp_video_header_ = std::make_shared<RTPVideoHeader>(first->video_header);
    composition_time_ms = static_cast<uint32_t>(first->video_header.composition_time_ms);
    estimated_capture_time_ms = first->estimated_capture_time_ms;
    references[0] = first->video_header.reference_frame_timestamp;
  }
}

VXNetRtpFrameObject::~VXNetRtpFrameObject() {
  if (packet_buffer_ != nullptr) packet_buffer_->ReturnFrame(this);
}

bool VXNetRtpFrameObject::ValidatePacketBuffer(const LivePacketBuffers& live) {
  if (packet_buffer_ != nullptr &&
      std::find(live.begin(), live.end(), packet_buffer_) != live.end()) {
    return true;
  }
  packet_buffer_ = nullptr;
  return false;
}

}  // namespace video_coding
}  // namespace vexa
