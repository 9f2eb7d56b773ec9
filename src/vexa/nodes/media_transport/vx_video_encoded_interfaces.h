#pragma once

// The application's ends of the encoded-video paths. A receiver hands the
// engine a VXVideoEncodedSinkInterface and gets the received frames; the
// node delivering them registers itself as the sink's observer, through which
// the application asks for key frames. A sender hands the engine a
// VXVideoEncodedSourceInterface; the source node registers itself as the
// source's sink, and the application pushes its encoded frames into it. The
// frames locally encoded for the application leave through a
// VXEncodedVideoOutputProxy.

#include <cstdint>
#include <memory>
#include <mutex>

#include "src/vexa/base/vx_frame_views.h"

namespace vexa {

class VXVideoEncodedSinkObserver {
 public:
  virtual void request_key_frame() = 0;
  virtual ~VXVideoEncodedSinkObserver() = default;
};

class VXVideoEncodedSinkInterface {
 public:
  virtual ~VXVideoEncodedSinkInterface() = default;
  // Writes the observer slot (null clears it).
  void set_observer(VXVideoEncodedSinkObserver* observer) {
    std::lock_guard<std::mutex> lock(observer_mutex_);
    observer_ = observer;
  }
  // Takes one received encoded frame.
  virtual void on_encoded_frame(std::unique_ptr<VXEncodedVideoView> frame) = 0;
  // Asks the registered observer for a key frame; false when none is set.
  // The slot's mutex is held across the call, so an observer clearing the
  // slot waits for a request in progress.
  bool request_key_frame() {
    std::lock_guard<std::mutex> lock(observer_mutex_);
    if (observer_ == nullptr) return false;
    observer_->request_key_frame();
    return true;
  }

 private:
  std::mutex observer_mutex_;
  VXVideoEncodedSinkObserver* observer_ = nullptr;
};

// What the application's encoded source pushes into.
class VXVideoEncodedSourceSink {
 public:
  virtual ~VXVideoEncodedSourceSink() = default;
  // 0 pushed; 2007 dropped.
  virtual int32_t push_encoded_frame(std::unique_ptr<VXEncodedVideoView> frame,
                                     int32_t layer) = 0;
};

struct VXVideoEncodedBitrate {
  int32_t reserved = 0;
  int32_t bitrate = 0;
};

class VXVideoEncodedSourceInterface {
 public:
  virtual ~VXVideoEncodedSourceInterface() = default;
  virtual void on_start_push() = 0;
  virtual void on_stop_push() = 0;
  virtual void on_bitrate_update(int32_t layer, const VXVideoEncodedBitrate& bitrate) = 0;
  virtual void on_key_frame_request(int32_t layer) = 0;
  virtual void set_sink(VXVideoEncodedSourceSink* sink) = 0;
};

// Hands locally encoded frames to the application's media-transport handler
// with the stream id; destroys them when no handler is set.
class VXEncodedVideoOutputProxy {
 public:
  virtual ~VXEncodedVideoOutputProxy() = default;
  virtual void on_encoded_video_frame(std::unique_ptr<VXEncodedVideoView> frame) = 0;
};

}  // namespace vexa
