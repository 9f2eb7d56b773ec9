#pragma once

// Arbitrates between the local camera stream and the local screen-sharing
// stream when the machine or an encoder is overloaded or has room to spare.
// Each timer step looks at every video-send stream's highest active layer,
// decides whether it wants a downgrade or an upgrade, and writes at most one
// request (1 downgrade, 2 upgrade) into one stream's adapt_request; the video
// sending side carries it out. Screen sharing has priority: an overloaded
// screen makes the camera give way first, and the camera is not upgraded
// while the screen has just been downgraded or is busy.
//
// It stands aside while its switch is off and once the engine performance
// controller has published its unit states. Runs on the engine's worker
// thread only.

#include <cstdint>
#include <memory>

namespace vexa {

class VXGlobalContext;
class VXOveruseFrameDetector;

// One layer's overuse verdict: check answers 0 nothing, 1 overuse, 2
// underuse.
class VXLayerOveruseSource {
 public:
  virtual ~VXLayerOveruseSource() = default;
  virtual int32_t check(int64_t now_ms) = 0;
  virtual int32_t encode_usage() const = 0;
};

// The source over an encode path's overuse detector (not owned; it must
// outlive the source).
class VXOveruseDetectorSource : public VXLayerOveruseSource {
 public:
  explicit VXOveruseDetectorSource(VXOveruseFrameDetector* detector) : detector_(detector) {}
  int32_t check(int64_t now_ms) override;
  int32_t encode_usage() const override;

 private:
  VXOveruseFrameDetector* const detector_;
};

class VXPerfManager {
 public:
  // `period_ms`: the engine's performance interval; 2000 when not positive.
  VXPerfManager(VXGlobalContext* global_context, int64_t period_ms);

  // False without a context; otherwise true (acting only while enabled and
  // while the engine performance controller has not published its states).
  bool on_timer(int64_t now_ms);

 private:
  void on_perf_report(int64_t now_ms);

  VXGlobalContext* const global_context_;
  const int64_t period_ms_;
  int64_t overuse_count_ = 0;
  int64_t underuse_count_ = 0;
  int64_t last_screen_downgrade_ms_ = -1;
};

}  // namespace vexa
