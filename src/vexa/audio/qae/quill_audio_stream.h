#pragma once

// The audio engine's input and output streams as the media engine's tracks
// use them. The audio engine implements them; streams lock internally.

namespace qae {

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
};

class QuillAudioInputStream {
 public:
  virtual ~QuillAudioInputStream() = default;
  virtual int set_mute(bool mute) = 0;
};

class IQuillAudioEngine;

}  // namespace qae
