#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_decoded_frames_history.h"

#include <algorithm>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa::video_coding {

VXNetDecodedFramesHistory::VXNetDecodedFramesHistory(int32_t window_size)
    : window_size_(std::max<int32_t>(window_size, 1)) {}

size_t VXNetDecodedFramesHistory::PictureIdToIndex(int64_t picture_id) const {
  int64_t index = picture_id % window_size_;
  if (index < 0) index += window_size_;
  return static_cast<size_t>(index);
}

void VXNetDecodedFramesHistory::InsertDecoded(const VXNetVideoLayerFrameId& id,
                                              uint32_t timestamp, uint16_t seq_num) {
  last_decoded_frame_ = std::make_shared<VXNetVideoLayerFrameId>(id);
  last_decoded_seq_num_ = seq_num;
  last_decoded_timestamp_ = timestamp;
  const size_t i = PictureIdToIndex(id.picture_id);
  if (layers_.size() < static_cast<size_t>(id.spatial_layer) + 1) {
    layers_.resize(static_cast<size_t>(id.spatial_layer) + 1,
                   LayerHistory{std::vector<bool>(static_cast<size_t>(window_size_), false), -1});
    LayerHistory& layer = layers_[id.spatial_layer];
    layer.last_picture_id = id.picture_id;
    layer.buffer[i] = true;
    return;
  }
  LayerHistory& layer = layers_[id.spatial_layer];
  if (layer.last_picture_id != -1) {
    const size_t j = PictureIdToIndex(layer.last_picture_id);
    if (id.picture_id - layer.last_picture_id >= window_size_) {
      std::fill(layer.buffer.begin(), layer.buffer.end(), false);
    } else if (j < i) {
      std::fill(layer.buffer.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                layer.buffer.begin() + static_cast<std::ptrdiff_t>(i), false);
    } else {
      std::fill(layer.buffer.begin() + static_cast<std::ptrdiff_t>(j) + 1, layer.buffer.end(),
                false);
      std::fill(layer.buffer.begin(), layer.buffer.begin() + static_cast<std::ptrdiff_t>(i),
                false);
    }
  }
  layer.buffer[i] = true;
  layer.last_picture_id = id.picture_id;
}

bool VXNetDecodedFramesHistory::WasDecoded(const VXNetVideoLayerFrameId& id) const {
  if (layers_.size() < static_cast<size_t>(id.spatial_layer) + 1) return false;
  const LayerHistory& layer = layers_[id.spatial_layer];
  if (id.picture_id <= layer.last_picture_id - window_size_) {
    VD_LOGW << "Referencing a frame out of the history window. Assuming it was undecoded to "
               "avoid artifacts.";
    return false;
  }
  if (id.picture_id > layer.last_picture_id) return false;
  return layer.buffer[PictureIdToIndex(id.picture_id)];
}

void VXNetDecodedFramesHistory::Clear() {
  for (LayerHistory& layer : layers_) {
    std::fill(layer.buffer.begin(), layer.buffer.end(), false);
    layer.last_picture_id = -1;
  }
  last_decoded_timestamp_ = 0;
  last_decoded_frame_.reset();
  last_decoded_seq_num_ = 0;
}

}  // namespace vexa::video_coding
