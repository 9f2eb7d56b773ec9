#pragma once

// Nodes that connect the audio pipelines to the application's media
// transport. The input node ("AESI") takes encoded frames the application
// pushes, stamps them with RTP time stamps and pushes them down the send
// pipeline on the application's thread. The output node ("AESO") runs the
// poller thread "vx_audio_out_poller" from kReady to kNull, which pulls from
// the receive pipeline on an absolute 10 ms schedule and hands each frame to
// the decoded-audio proxy. The node's state is read by the poller without a
// lock; the running flag is atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/media_transport/vx_media_transport.h"

namespace vexa {

class VXThread;

class VXAudioExtStreamInputNode : public VXNode, public VXMediaTransportSinkInternal {
 public:
  explicit VXAudioExtStreamInputNode(VXMediaTransportProxy* proxy);
  ~VXAudioExtStreamInputNode() override;

  // 0 pushed (whatever the push answered), 2 dropped.
  int32_t push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) override;

 private:
  VXMediaTransportProxy* proxy_;
  int64_t first_ms_ = -1;
};

class VXAudioExtStreamOutputNode : public VXNode {
 public:
  explicit VXAudioExtStreamOutputNode(const VXAudioExtStreamOutputNodeConfig& config);
  ~VXAudioExtStreamOutputNode() override;

  int32_t on_state_change(int32_t from, int32_t to) override;

  // One poll of the poller; answers the running flag.
  bool poll();
  bool poller_running() const { return poller_ != nullptr; }
  uint64_t poll_count() const { return count_.load(); }

 private:
  void stop_poller();
  int64_t now_us() const { return clock_->now() / 1000; }
  void sleep(int64_t us) const;

  VXDecodedAudioProxy* proxy_;
  std::shared_ptr<VXClock> clock_;
  std::function<void(int64_t)> sleep_us_;
  std::unique_ptr<VXThread> poller_;
  std::atomic<bool> running_{false};
  int64_t start_us_ = 0;
  std::atomic<uint64_t> count_{0};
  bool has_last_ = false;
  int64_t last_us_ = 0;
  uint32_t last_rtp_ = 0;
};

// Factories of the two nodes ("audio_ext_stream_input",
// "audio_ext_stream_output").
class VXAudioExtStreamInputNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

class VXAudioExtStreamOutputNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
