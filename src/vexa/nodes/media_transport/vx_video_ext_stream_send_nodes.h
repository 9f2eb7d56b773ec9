#pragma once

// Nodes through which the application takes part in the video send path
// with encoded video. The source node ("VeSSc", "VeSScMS", "VeSScSS") is the
// sink of the application's encoded source: frames pushed on the application's
// thread are time-stamped and pushed into the encode pipeline on that thread,
// one output port per layer; key-frame and bitrate requests arriving as
// messages (on the dispatching thread) go back to the source. The enc-stream
// output node ("VESO") hands the frames the engine encoded for layer 0 to the
// application's encoded-video output proxy, from a key frame on, while the
// stream's encoded-output switch is on; it runs on the encoder's output
// thread and serialises its pushes with its mutex.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/media_transport/vx_video_encoded_interfaces.h"
#include "src/vexa/nodes/video/video_common/vx_video_timestamp_aligner.h"

namespace vexa {

struct VXVideoSendInfo;
struct VXVideoEncodeInfo;

// Messages of the source node (filtered on {3: stream id}).
inline constexpr int32_t kVXMsgPublishEventSession = 6;
inline constexpr int32_t kVXMsgEncodedKeyFrameRequest = 3200;
inline constexpr int32_t kVXMsgEncodedBitrateUpdate = 3201;

// Buffer properties: the time the frame entered the engine (ns).
inline constexpr int32_t kVXPropertyEncodedInputA = 1986621042;
inline constexpr int32_t kVXPropertyEncodedInputB = 1987602798;

class VXVideoExtStreamSourceNode : public VXNode, public VXVideoEncodedSourceSink {
 public:
  explicit VXVideoExtStreamSourceNode(const VXVideoExtStreamSourceNodeConfig& config);
  ~VXVideoExtStreamSourceNode() override;

  bool handle_message(const VXMessage& message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  // 0 pushed, 2007 dropped.
  int32_t push_encoded_frame(std::unique_ptr<VXEncodedVideoView> frame, int32_t layer) override;

  uint16_t publish_event_session_id() const { return session_id_.load(); }
  bool application_time() const { return application_time_.load(); }

 private:
  void to_null();
  void subscribe_type(int32_t type);
  VXMessageFilter filter_of(int32_t type) const;

  const uint32_t stream_id_;
  std::shared_ptr<VXClock> clock_;
  VXVideoSendInfo* send_record_ = nullptr;
  VXVideoEncodeInfo* encode_stats_ = nullptr;
  std::shared_ptr<VXVideoEncodedSourceInterface> source_;
  std::atomic<uint16_t> session_id_{0};
  bool started_ = false;
  std::atomic<bool> application_time_{false};
  // One per output port, sized when the push starts; guarded by
  // `aligners_mutex_` (the application's thread aligns, the pipeline's
  // thread sizes).
  std::mutex aligners_mutex_;
  std::vector<VXTimestampAligner> aligners_;
};

class VXVideoEncStreamOutputNode : public VXNode {
 public:
  explicit VXVideoEncStreamOutputNode(const VXVideoEncStreamOutputNodeConfig& config);
  ~VXVideoEncStreamOutputNode() override;

  // 0 handled, 1001 refused, 1004 no input port or no buffer.
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;

 private:
  VXEncodedVideoOutputProxy* proxy_;
  const uint32_t pipeline_id_;
  VXGlobalContext* global_context_;
  VXVideoEncodeInfo* stats_ = nullptr;
  const int32_t layer_;
  bool key_frame_seen_ = false;
  std::mutex mutex_;
};

class VXVideoExtStreamSourceNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

class VXVideoEncStreamOutputNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
