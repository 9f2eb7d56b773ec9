#pragma once

namespace cricket {

// A camera or screen capturer handed to the factory's video-source
// operations. This engine captures through its media engine instead; the
// factory destroys a capturer it is given.
class VideoCapturer {
 public:
  virtual ~VideoCapturer() = default;
};

}  // namespace cricket
