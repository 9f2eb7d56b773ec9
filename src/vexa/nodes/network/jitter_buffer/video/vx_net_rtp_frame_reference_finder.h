#pragma once

// Gives every assembled video frame its picture id and the frames it depends
// on, from the frame descriptor carried in the packets, from groups of
// pictures keyed by key frames (by sequence number or by RTP timestamp), or
// from composition times for streams sent out of presentation order. Frames
// whose references cannot be resolved yet are stashed and retried; resolved
// frames go to the complete-frame callback.
//
// Thread: no lock of its own; the owner serialises every call (and calls the
// callback's target under that serialisation).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_seq_num_util.h"

namespace vexa::video_coding {

class VXNetRtpFrameReferenceFinder {
 public:
  explicit VXNetRtpFrameReferenceFinder(OnCompleteFrameCallback* frame_callback);

  void ManageFrame(std::unique_ptr<VXNetRtpFrameObject> frame);
  void ClearTo(uint16_t seq_num, uint32_t rtp_timestamp, int32_t simulcast_index);
  void PaddingReceived(uint16_t seq_num, uint32_t rtp_timestamp);
  void SetCompositionTimeMode(bool on) { composition_time_mode_ = on; }
  void SetTsCheck(bool on);

  size_t StashedFrames(size_t simulcast_index) const;
  int16_t current_simulcast_index() const { return current_simulcast_index_; }

 private:
  enum FrameDecision { kStash = 0, kHandOff = 1, kDrop = 2 };
  static constexpr size_t kStashQueues = 4;
  static constexpr size_t kMaxStashedFrames = 100;
  static constexpr size_t kMaxCompositionEntries = 200;
  static constexpr size_t kMaxModelEntries = 10;

  using GopValue = std::pair<uint16_t, uint16_t>;  // last picture id, with padding
  struct CompositionEntry {
    uint32_t presentation_ts = 0;
    uint16_t first_seq = 0;
    uint16_t continuation_seq = 0;
    uint16_t last_seq = 0;
  };
  struct ModelEntry {
    uint8_t temporal_layers = 0;
    std::shared_ptr<std::vector<std::vector<uint8_t>>> model;
  };

  FrameDecision ManageFrameInternal(VXNetRtpFrameObject* frame);
  FrameDecision ManageFrameGeneric(VXNetRtpFrameObject* frame);
  FrameDecision ManageFrameCompositionTime(VXNetRtpFrameObject* frame);
  FrameDecision ManageFrameDescriptor(VXNetRtpFrameObject* frame);
  // Common GoP bookkeeping of the two GoP modes; null when the frame is to be
  // stashed or dropped (the decision goes to `decision`).
  bool LookupGop(VXNetRtpFrameObject* frame, GopValue** gop, FrameDecision* decision);
  void InsertGop(VXNetRtpFrameObject* frame);
  void UpdateLastPictureIdWithPadding(uint16_t seq_num, uint32_t rtp_timestamp);
  bool ComputeFrameId(VXNetRtpFrameObject* frame, const VXVideoFrameDescriptor& d, bool restart);
  void RetryStashedFrames();
  void Stash(std::unique_ptr<VXNetRtpFrameObject> frame);
  static uint8_t SimulcastIndexOf(const VXNetRtpFrameObject& frame);

  std::map<uint16_t, GopValue, DescendingSeqNumComp<uint16_t>> gop_seq_;
  std::map<uint32_t, GopValue, DescendingSeqNumComp<uint32_t>> gop_ts_;
  bool composition_time_mode_ = false;
  std::map<uint32_t, CompositionEntry, DescendingSeqNumComp<uint32_t>> composition_;
  std::set<uint16_t, DescendingSeqNumComp<uint16_t>> stashed_padding_;
  std::deque<std::unique_ptr<VXNetRtpFrameObject>> stashed_frames_[kStashQueues];
  int32_t cleared_to_seq_num_ = -1;
  uint32_t cleared_to_timestamp_ = 0;
  OnCompleteFrameCallback* frame_callback_;
  VXNetSeqUnwrapper descriptor_unwrapper_{4096};
  VXNetSeqUnwrapper marking_unwrappers_[4] = {VXNetSeqUnwrapper(256), VXNetSeqUnwrapper(512),
                                              VXNetSeqUnwrapper(1024), VXNetSeqUnwrapper(2048)};
  VXNetSeqUnwrapper seq_unwrapper_{65536};
  std::map<int64_t, ModelEntry> models_;
  int16_t current_simulcast_index_ = -1;
  bool ts_check_ = false;
};

}  // namespace vexa::video_coding
