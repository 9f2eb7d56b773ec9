#pragma once

// What the audio engine tells its owner: stream events, device events and
// volume changes, called on the audio engine's callback thread. The media
// engine implements the stream, device and volume operations; every
// operation has an empty default.

#include <cstdint>

namespace qae {

// One device event: the direction (0 playout, 1 recording), the error code
// (0 none), the event kind, the system error and the texts describing the
// device and the call (each may be null).
struct QuillAudioDeviceEvent {
  int32_t direction = 0;
  int32_t code = 0;
  int32_t event_kind = 0;
  int32_t sys_err = 0;
  const char* sys_api = nullptr;
  const char* call_params = nullptr;
  const char* verbose = nullptr;
  const char* location = nullptr;
  const char* device_id = nullptr;
  const char* device_name = nullptr;
  const char* media_mode = nullptr;
  const char* scenario = nullptr;
  const char* event_session_id = nullptr;
  const char* device_vid = nullptr;
  const char* device_pid = nullptr;
};

class QuillAudioEventHandler {
 public:
  virtual ~QuillAudioEventHandler() = default;
  // A stream or device event: `code` is the stream id for stream events.
  virtual void on_event(int32_t /*key*/, int32_t /*code*/, const char* /*message*/) {}
  virtual void on_device_event(const QuillAudioDeviceEvent& /*event*/) {}
  virtual void on_device_state_changed(const char* /*device_id*/, int32_t /*device_type*/,
                                       int32_t /*device_state*/, const char* /*device_info*/) {}
  virtual void on_default_device_changed(int32_t /*direction*/, const char* /*device_id*/) {}
  virtual void on_volume_changed(int32_t /*direction*/, int32_t /*volume*/, bool /*muted*/,
                                 bool /*system*/, const char* /*message*/) {}
  // Diagnostics of the audio engine; the media engine keeps these empty.
  virtual void on_log_message(int32_t /*level*/, const char* /*message*/) {}
  virtual void on_api_call_entry(const char* /*api*/, const char* /*params*/) {}
  virtual void on_api_call_error(const char* /*api*/, int32_t /*error*/,
                                 const char* /*message*/) {}
  virtual void on_engine_info(int32_t /*key*/, const char* /*info*/) {}
};

}  // namespace qae
