#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_release_meta.h"

#include <memory>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

void FillReleasedFrameMeta(const video_coding::VXNetEncodedFrame& frame,
                           VXVideoReleasedSize* kept, VXVideoStreamMeta* meta) {
  const bool key = frame.is_keyframe();
  meta->rtp_timestamp = frame.rtp_timestamp_;
  meta->composition_time = frame.composition_time_ms;
  meta->time_a = frame.RenderTime();
  meta->time_b = frame.estimated_capture_time_ms;
  meta->sei_format = frame.sei_format;
  meta->sei_info = frame.sei_data;
  meta->arrival_stamp = frame.PacketArrivalStamp();
  meta->no_output = frame.render_skip ? 1 : 0;
  meta->content_type = frame.content_type_;
  meta->frame_type = key ? 1 : 2;
  meta->rotation = frame.rotation_;
  if (key) {
    kept->width = frame.sps_width;
    kept->height = frame.sps_height;
  }
  meta->width = kept->width;
  meta->height = kept->height;
  meta->codec = static_cast<uint8_t>(frame.codec_);
  // The frame descriptor of the first packet, shared whole, with its layer
  // values; without one, temporal id 0 and no simulcast index.
  const std::shared_ptr<RTPVideoHeader> first = frame.GetRtpVideoHeader();
  if (first != nullptr && first->extra_value != 0) meta->codec_header_value = first->extra_value;
  if (first != nullptr && first->generic_descriptor != nullptr) {
    const VXVideoFrameDescriptor& d = *first->generic_descriptor;
    meta->descriptor = first->generic_descriptor;
    meta->temporal_id = d.temporal_id;
    meta->layer_id = d.simulcast_index;
    meta->descriptor_frame_type = d.frame_type;
    meta->frame_number = d.frame_number;
  } else {
    meta->temporal_id = 0;
    meta->layer_id = 255;
  }
}

}  // namespace vexa
