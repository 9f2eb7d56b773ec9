#pragma once

// The audio engine's input and output streams as the media engine's tracks
// and audio pipelines use them, and the records and sinks that pass encoded
// frames between a stream and a pipeline. The audio engine implements the
// streams; streams lock internally. The stream operations the pipelines call
// answer -1 (not supported) unless a stream implements them.

#include <cstdint>
#include <string>

namespace qae {

// Codec codes of the audio engine.
inline constexpr int32_t kQuillCodecPcm16 = 10000;
inline constexpr int32_t kQuillCodecOpus = 10001;
inline constexpr int32_t kQuillCodecG7221 = 10005;
// Any code outside 10000..10005, as the send pipeline maps it.
inline constexpr int32_t kQuillCodecUnknown = 10006;

struct QuillAudioStreamFormat {
  int32_t sample_rate = 0;
  int32_t channel_num = 0;
  int32_t bitrate_bps = 0;
  int32_t alloc_bitrate_bps = 0;
  int32_t frame_size_ms = 0;
  int32_t aac_trans_type = 0;
  int32_t aac_aot = 0;
  int32_t codec_type = 0;
  bool enable_dtx = false;
};

// One encoded frame between a stream and its sink; valid for the call only.
struct QuillAudioEncodedFrame {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  QuillAudioStreamFormat format;
  uint16_t meta_word = 0;
  int32_t meta_value = 0;
  bool meta_flag_a = false;
  bool meta_flag_b = true;
  int32_t ranges[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  int32_t range_count = 0;
  int32_t meta_mode = 2;
  uint16_t meta_id = 0;
  uint16_t meta_sub_id = 0;
  int64_t extra_value = 0;
  int64_t encode_time_ns = 0;
  int64_t capture_time_ns = 0;
  const char* sync_info = "";
  int32_t sync_info_size = -1;
  // The frame kind of the buffer's audio meta (0 to 4; 5 other).
  int32_t frame_kind = 0;
};

// A packet the output stream asks its sink for: `data` has `capacity` bytes.
struct QuillAudioPacket {
  uint8_t* data = nullptr;
  int32_t capacity = 0;
  QuillAudioEncodedFrame frame;
};

// The output stream's pull request; the sink resets and writes back the two
// output fields.
struct QuillAudioPullRequest {
  int32_t result = 0;
  int32_t frame_kind = 0;
  bool flag_a = false;
  bool flag_b = false;
  int32_t values[5] = {0, 0, 0, 0, 0};
};

// One decoded frame of 16-bit samples.
struct QuillAudioDecodedFrame {
  const int16_t* data = nullptr;
  int32_t size = 0;  // bytes
  int32_t sample_rate = 0;
  int32_t channel_num = 0;
  uint8_t flags = 0;
};

class QuillAudioInputStream;
class QuillAudioOutputStream;

class QuillAudioInputSink {
 public:
  virtual ~QuillAudioInputSink() = default;
  // 0 taken, -1 dropped. Called on the stream's encoder thread.
  virtual int on_encoded_frame(QuillAudioInputStream* stream,
                               const QuillAudioEncodedFrame& frame) = 0;
};

class QuillAudioOutputSink {
 public:
  virtual ~QuillAudioOutputSink() = default;
  virtual int pull_packet(QuillAudioPacket* packet, QuillAudioPullRequest* request) = 0;
};

class QuillAudioOutputFrameObserver {
 public:
  virtual ~QuillAudioOutputFrameObserver() = default;
  virtual int on_decoded_frame(QuillAudioOutputStream* stream,
                               const QuillAudioDecodedFrame& frame) = 0;
};

// The spatial-rendering value of an output stream: 16 bytes the audio engine
// interprets.
struct QuillAudioSpatialRenderInfo {
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(QuillAudioSpatialRenderInfo) == 16);

class QuillAudioOutputStream {
 public:
  virtual ~QuillAudioOutputStream() = default;
  // Playout gain in percent (100 is unity).
  virtual int set_gain(int gain_percent) = 0;
  virtual int set_gain_with_fade(int gain_percent, int fade_interval) = 0;
  virtual int set_spatial_render_info(QuillAudioSpatialRenderInfo info) = 0;
  virtual int set_stream_format(const QuillAudioStreamFormat&) { return -1; }
  virtual int set_output_stream_sink(QuillAudioOutputSink*) { return -1; }
  virtual int set_frame_observer(QuillAudioOutputFrameObserver*) { return -1; }
  virtual int set_value(int32_t, bool) { return -1; }
  virtual int start_stream() { return -1; }
  virtual int stop_stream() { return -1; }
  virtual int32_t get_stream_id() const { return -1; }
};

class QuillAudioInputStream {
 public:
  virtual ~QuillAudioInputStream() = default;
  virtual int set_mute(bool mute) = 0;
  // Options: keys 10001-10004, 10007, 10008, 10014, 10017 take bools,
  // 10009 and 10015 integers.
  virtual int set_value(int32_t, bool) { return -1; }
  virtual int set_value(int32_t, int32_t) { return -1; }
  virtual int update_stream_format(const QuillAudioStreamFormat&) { return -1; }
  virtual int set_input_stream_sink(QuillAudioInputSink*) { return -1; }
  virtual int start_stream() { return -1; }
  virtual int stop_stream() { return -1; }
  // The audio engine's id of the stream, -1 when it has none.
  virtual int32_t get_stream_id() const { return -1; }
};

class QuillAudioEventHandler;

class IQuillAudioEngine {
 public:
  virtual ~IQuillAudioEngine() = default;
  // The handlers the audio engine calls on its callback thread; a handler is
  // not called after its removal returns.
  virtual void add_event_handler(QuillAudioEventHandler* /*handler*/) {}
  virtual void remove_event_handler(QuillAudioEventHandler* /*handler*/) {}
  virtual int destroy_output_stream(QuillAudioOutputStream* stream) = 0;
  // Named streams the engine owns until they are destroyed; null when the
  // audio engine makes none.
  virtual QuillAudioInputStream* create_input_stream(const std::string& /*name*/) {
    return nullptr;
  }
  virtual int destroy_input_stream(QuillAudioInputStream* /*stream*/) { return -1; }
  virtual QuillAudioOutputStream* create_output_stream(const std::string& /*name*/) {
    return nullptr;
  }
  // The byte size of a value (101: the engine's audio codecs, 36 bytes an
  // entry) and the value itself into a buffer of that size; 0 on success.
  virtual int32_t get_value_size(int32_t /*key*/) { return 0; }
  virtual int get_value(int32_t /*key*/, void* /*value*/, int32_t /*size*/) { return -1; }
  // A text value (19, 46, 47: paths of downloaded models); 0 when taken.
  virtual int set_value(int32_t /*key*/, const std::string& /*text*/) { return -1; }
};

}  // namespace qae
