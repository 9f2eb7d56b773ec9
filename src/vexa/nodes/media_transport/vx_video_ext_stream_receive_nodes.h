#pragma once

// Nodes that hand received encoded video to the application's encoded sink
// (VXVideoEncodedSinkAdaptor of the receive track). Without decoding, the
// sink node ("VeSSi") runs "fake_video_decode_thread" from kReady to kNull,
// which pulls assembled frames from the jitter buffer, keeps the decode
// statistics as the decoder "direct_fake_decoder" and delivers the frames.
// With decoding, the decoder pulls through the tee ("VeST"), which pushes a
// copy of each frame to the push sink ("VeSPS") on the decoder's thread.
//
// The sink and the push sink are the observer of the application's sink: key-
// frame requests arrive on the application's thread, read the node's state and
// write only the request time and the pending flag (atomics). The observer
// slot is cleared at kNull under the application sink's mutex.

#include <atomic>
#include <cstdint>
#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/media_transport/vx_video_encoded_interfaces.h"

namespace vexa {

class VXThread;
class VXRemoteNtpTimeEstimator;
struct VXVideoDecodeInfo;
struct VXPipelineInfo;

// Minimum spacing of the key-frame requests sent for one stream.
inline constexpr int64_t kVXKeyFrameRequestSpacingMs = 200;

// The observer part shared by the two delivering nodes.
class VXVideoEncodedDeliveryNode : public VXNode, public VXVideoEncodedSinkObserver {
 public:
  explicit VXVideoEncodedDeliveryNode(const VXVideoExtStreamNodeConfig& config);
  ~VXVideoEncodedDeliveryNode() override;

  // Sends message 1002 {3: stream id, 1012: true} unless one went out within
  // the last 200 ms; only in kPlaying.
  void request_key_frame() override;
  bool key_frame_pending() const { return key_frame_pending_.load(); }

 protected:
  // After a request went out.
  virtual void on_key_frame_requested() {}
  // Clears the application sink's observer slot.
  void clear_observer();
  VXVideoEncodedSinkInterface* app_sink() const;
  int64_t steady_ms() const { return clock_->now() / 1000000; }

  const uint32_t stream_id_;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> adaptor_;
  std::shared_ptr<VXClock> clock_;
  std::atomic<int64_t> last_request_ms_{0};
  std::atomic<bool> key_frame_pending_{false};
};

class VXVideoExtStreamSinkNode : public VXVideoEncodedDeliveryNode {
 public:
  explicit VXVideoExtStreamSinkNode(const VXVideoExtStreamNodeConfig& config);
  ~VXVideoExtStreamSinkNode() override;

  int32_t on_state_change(int32_t from, int32_t to) override;

  // One turn of the thread: pull and deliver one frame when playing with an
  // application sink; false when it slept instead.
  bool run_once();
  bool thread_running() const { return thread_ != nullptr; }

 protected:
  void on_key_frame_requested() override;

 private:
  void stop_thread();

  std::atomic<bool> stop_{true};
  std::unique_ptr<VXThread> thread_;
  std::shared_ptr<VXClock> wall_clock_;
  VXVideoDecodeInfo* decode_stats_ = nullptr;
  VXPipelineInfo* stream_stats_ = nullptr;
  std::shared_ptr<VXRemoteNtpTimeEstimator> ntp_estimator_;
};

class VXVideoExtStreamTeeNode : public VXNode {
 public:
  explicit VXVideoExtStreamTeeNode(const VXVideoExtStreamNodeConfig& config);
  ~VXVideoExtStreamTeeNode() override;

  int32_t on_pull_buffer(VXOutputPort* port, std::unique_ptr<VXBuffer>* buffer_out,
                         VXPullBufferOptions* options) override;

 private:
  std::shared_ptr<VXVideoEncodedSinkAdaptor> adaptor_;
};

class VXVideoExtStreamPushSinkNode : public VXVideoEncodedDeliveryNode {
 public:
  explicit VXVideoExtStreamPushSinkNode(const VXVideoExtStreamNodeConfig& config);
  ~VXVideoExtStreamPushSinkNode() override;

  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
};

// Codes of the encoded-video paths beyond the flow codes.
inline constexpr int32_t kVXExtStreamNothing = 1003;
inline constexpr int32_t kVXExtStreamNoInput = 1004;
inline constexpr int32_t kVXExtStreamFrameRefused = 2007;

// Factories ("video_ext_stream_sink", "video_ext_stream_tee",
// "video_ext_stream_push_sink").
class VXVideoExtStreamSinkNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

class VXVideoExtStreamTeeNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

class VXVideoExtStreamPushSinkNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
