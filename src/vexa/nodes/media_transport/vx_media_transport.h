#pragma once

// Frames that travel between the application's media transport and the
// external-stream nodes, and the proxies that stand between them. The
// application pushes frames into a proxy, which forwards them to the one
// sink registered with it; decoded frames go out through a decoded-audio
// proxy to the application's handler with the stream id.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/base/vx_buffer.h"

namespace vexa {

// An owned audio buffer (encoded-audio kind) with its data pointer and size.
class VXMediaTransportAudioFrame {
 public:
  VXMediaTransportAudioFrame();
  explicit VXMediaTransportAudioFrame(std::unique_ptr<VXBuffer> buffer);
  // A frame whose memory wraps `data` (not copied; valid while the frame is).
  static std::unique_ptr<VXMediaTransportAudioFrame> Wrap(const uint8_t* data, size_t size,
                                                          int32_t channels, int32_t sample_rate,
                                                          int64_t timestamp_us, uint8_t flag);

  VXBuffer* buffer() { return buffer_.get(); }
  std::unique_ptr<VXBuffer> take_buffer() { return std::move(buffer_); }
  const uint8_t* data() const;
  size_t size() const;
  // Stored in the buffer in nanoseconds.
  void set_timestamp_us(int64_t us);
  int64_t timestamp_us() const;
  void set_channels(int32_t channels);
  void set_sample_rate(int32_t rate);
  void set_flag(uint8_t flag);
  void set_rtp_timestamp(uint32_t rtp);

 private:
  std::unique_ptr<VXBuffer> buffer_;
};

// An owned encoded-video buffer.
class VXMediaTransportVideoFrame {
 public:
  explicit VXMediaTransportVideoFrame(std::unique_ptr<VXBuffer> buffer)
      : buffer_(std::move(buffer)) {}
  VXBuffer* buffer() { return buffer_.get(); }
  std::unique_ptr<VXBuffer> take_buffer() { return std::move(buffer_); }

 private:
  std::unique_ptr<VXBuffer> buffer_;
};

// Codes of the media-transport paths.
inline constexpr int32_t kVXTransportDone = 0;
inline constexpr int32_t kVXTransportDropped = 2;
inline constexpr int32_t kVXTransportNotSupported = 3;

class VXMediaTransportSinkInternal {
 public:
  virtual ~VXMediaTransportSinkInternal() = default;
  // Defaults destroy the frame and answer 3 (not supported).
  virtual int32_t push_video_frame(std::unique_ptr<VXMediaTransportVideoFrame> frame);
  virtual int32_t push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame);
};

// The application's audio input: one registered sink at most; frames pushed
// while none is registered answer 2.
class VXMediaTransportProxy {
 public:
  void register_sink(VXMediaTransportSinkInternal* sink);
  void unregister_sink();
  VXMediaTransportSinkInternal* sink();
  int32_t push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame);
  int32_t push_video_frame(std::unique_ptr<VXMediaTransportVideoFrame> frame);

 private:
  std::mutex mutex_;
  VXMediaTransportSinkInternal* sink_ = nullptr;
};

// Where decoded audio of one received stream goes.
class VXDecodedAudioProxy {
 public:
  virtual ~VXDecodedAudioProxy() = default;
  // Takes the frame; destroys it when the application has no handler.
  virtual void on_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) = 0;
  virtual void on_output_stream(const std::string& stream_id) { (void)stream_id; }
};

}  // namespace vexa
