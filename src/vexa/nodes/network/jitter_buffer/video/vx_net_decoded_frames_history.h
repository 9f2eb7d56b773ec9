#pragma once

// Which frames the frame buffer has handed to the decoder, per spatial
// layer, as one bit per picture id over a sliding window, with the identity,
// RTP timestamp and sequence number of the last one.
//
// Thread: no lock; the frame buffer guards it with its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"

namespace vexa::video_coding {

class VXNetDecodedFramesHistory {
 public:
  explicit VXNetDecodedFramesHistory(int32_t window_size);

  void InsertDecoded(const VXNetVideoLayerFrameId& id, uint32_t timestamp, uint16_t seq_num);
  bool WasDecoded(const VXNetVideoLayerFrameId& id) const;
  void Clear();
  std::shared_ptr<VXNetVideoLayerFrameId> GetLastDecodedFrameId() const {
    return last_decoded_frame_;
  }
  uint32_t GetLastDecodedFrameTimestamp() const { return last_decoded_timestamp_; }
  uint16_t GetLastDecodedSeqNum() const { return last_decoded_seq_num_; }

 private:
  struct LayerHistory {
    std::vector<bool> buffer;
    int64_t last_picture_id = -1;
  };
  size_t PictureIdToIndex(int64_t picture_id) const;

  const int32_t window_size_;
  std::vector<LayerHistory> layers_;
  std::shared_ptr<VXNetVideoLayerFrameId> last_decoded_frame_;
  uint32_t last_decoded_timestamp_ = 0;
  uint16_t last_decoded_seq_num_ = 0;
};

}  // namespace vexa::video_coding
