#pragma once

// Video packet buffer of one received stream: keeps depacketized RTP packets
// in slots indexed by sequence number, finds runs that form complete frames,
// decides H.264 and QuillVC1 key frames from the NAL units, tracks missing
// sequence numbers and grows from a start size to a maximum size when packets
// collide in their slots.
//
// Thread: any; one re-entrant lock guards all state (frame construction and
// destruction re-enter it). The received-frame callback is always called
// without the lock held, so the callee may take its own locks.
//
// Lock order on the receive side, fixed for every owner: the NACK lock
// (owner's, then the NACK module's own) is taken and released before the
// packet-buffer path starts; the packet-buffer path takes the owner's
// packet-buffer lock, then this buffer's lock, releases this buffer's lock
// before the callback, and the callback takes the owner's picture-map
// (reference finder) lock. No path takes the NACK lock while holding the
// packet-buffer or picture-map lock, and NACK and key-frame senders called
// under the NACK lock take neither of the other two. The frame buffer's lock
// comes after the packet-buffer lock (the pull asks it for the next wait
// while holding that lock) and before the NACK lock (its frame-ack sender
// takes the NACK lock); completed frames are therefore inserted into it after
// the picture-map lock is released, never under it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_seq_num_util.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

// One received video packet as the jitter buffer keeps it.
struct VXNetVCMPacket {
  uint8_t payload_type = 0;
  uint32_t timestamp = 0;
  int64_t ntp_time_ms = 0;
  uint16_t seq_num = 0;      // may be the frame descriptor's own number
  uint16_t rtp_seq_num = 0;  // as received
  std::unique_ptr<uint8_t[]> data;
  size_t size_bytes = 0;
  bool marker_bit = false;
  int32_t times_nacked = -1;
  int32_t frame_type = 4;  // 3 key, 4 delta
  int32_t codec = 0;       // 3 H.264, 4 QuillVC1, others generic
  bool is_first_packet_in_frame = false;
  bool is_last_packet_in_frame = false;
  // 1 complete, 2 start, 3 incomplete, 4 end.
  int32_t completeness = 3;
  bool insert_start_code = false;
  int32_t width = 0;
  int32_t height = 0;
  int64_t receive_time_ms = 0;
  int64_t arrival_stamp = 0;
  uint8_t origin = 0;  // 5, 6 or 0
  int64_t estimated_capture_time_ms = 0;
  RTPVideoHeader video_header;

  // Replaces the payload with a copy of `size` bytes.
  void SetPayload(const uint8_t* bytes, size_t size);
};

namespace video_coding {

struct PacketBufferStats {
  uint32_t frames_assembled = 0;
  uint32_t frames_with_origin6 = 0;
  uint32_t frames_with_origin5 = 0;
  uint32_t frames_with_both = 0;
  int32_t lost_frames = 0;
};

class PacketBuffer {
 public:
  static std::shared_ptr<PacketBuffer> Create(const VXClock* clock, size_t start_size,
                                              size_t max_size,
                                              OnReceivedFrameCallback* received_frame_callback);

  PacketBuffer(const VXClock* clock, size_t start_size, size_t max_size,
               OnReceivedFrameCallback* received_frame_callback);
  virtual ~PacketBuffer();
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Takes the payload of `packet`; false when the packet was dropped.
  virtual bool InsertPacket(VXNetVCMPacket* packet, int32_t origin);
  // Copies the frame's payloads, in sequence order, to its buffer.
  virtual bool GetBitstream(const VXNetRtpFrameObject& frame, uint8_t* destination);
  // The stored packet `seq`, or null.
  virtual VXNetVCMPacket* GetPacket(uint16_t seq);
  virtual void ReturnFrame(VXNetRtpFrameObject* frame);

  void ClearTo(uint16_t seq);
  void Clear();
  void PaddingReceived(uint16_t seq);
  // Accepted for 2048..32768 only.
  void SetMaxSize(size_t max_size);
  void SetTsCheck(bool on);
  void GetStats(PacketBufferStats* out);
  uint32_t FramesAssembled();
  uint32_t PacketsInserted();
  uint32_t UniqueFramesSeen();
  void GetTimestampCounts(uint64_t* key_out, uint64_t* delta_out);
  size_t UsedSlots();
  bool IsHealthy(int64_t now_ms, int64_t max_gap_ms, size_t max_missing, size_t max_incomplete);
  int64_t LastReceivedPacketMs();
  int64_t LastReceivedKeyframePacketMs();
  size_t Size();
  size_t MissingPacketsCount();
  size_t IncompleteFramesCount();

 private:
  struct ContinuityInfo {
    uint16_t seq_num = 0;
    bool frame_begin = false;
    bool frame_end = false;
    bool used = false;
    bool continuous = false;
    bool frame_created = false;
    int64_t arrival_stamp = 0;
  };
  using FrameList = std::vector<std::unique_ptr<VXNetRtpFrameObject>>;

  int64_t NowMs() const { return clock_->now() / 1000000; }
  void ClearLocked();
  bool ExpandBufferSize();
  bool PotentialNewFrame(uint16_t seq) const;
  FrameList FindFrames(uint16_t seq);
  void UpdateMissingPackets(uint16_t seq);
  void RecordTimestamp(uint32_t timestamp, int32_t frame_type);
  void CountLostSlot(size_t index, uint32_t* last_counted_ts);
  void FreeSlot(size_t index);
  void DeliverFrames(FrameList frames, bool have_ts, uint32_t inserted_ts);

  const VXClock* clock_;
  std::recursive_mutex lock_;
  size_t size_;
  size_t max_size_;
  uint16_t first_seq_num_ = 0;
  bool first_packet_received_ = false;
  bool is_cleared_to_first_seq_num_ = false;
  std::vector<VXNetVCMPacket> data_;
  std::vector<ContinuityInfo> sequence_buffer_;
  OnReceivedFrameCallback* const received_frame_callback_;
  int64_t last_received_packet_ms_ = -1;
  int64_t last_received_keyframe_packet_ms_ = -1;
  uint32_t last_keyframe_timestamp_ = 0;
  std::set<uint32_t, DescendingSeqNumComp<uint32_t>> incomplete_frame_timestamps_;
  uint32_t unique_frames_seen_ = 0;
  uint32_t packets_inserted_ = 0;
  uint32_t frames_assembled_ = 0;
  uint64_t keyframe_timestamps_seen_ = 0;
  uint64_t delta_timestamps_seen_ = 0;
  uint16_t newest_inserted_seq_num_ = 0;
  bool newest_inserted_seq_num_set_ = false;
  std::set<uint16_t, DescendingSeqNumComp<uint16_t>> missing_packets_;
  const bool sps_pps_idr_is_keyframe_ = true;
  std::set<uint32_t> rtp_timestamps_history_set_;
  std::deque<uint32_t> rtp_timestamps_history_queue_;
  uint32_t first_timestamp_ = 0;
  uint32_t frames_with_origin6_ = 0;
  uint32_t frames_with_origin5_ = 0;
  uint32_t frames_with_both_ = 0;
  const uint8_t origin6_mask_ = 0x40;
  const uint8_t origin5_mask_ = 0x20;
  const uint8_t origin_both_mask_ = 0x60;
  int32_t lost_frames_ = 0;
  bool ts_check_ = false;
};

}  // namespace video_coding
}  // namespace vexa
