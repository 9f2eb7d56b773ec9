// An audio engine double (component 13) that only answers value 101, the
// engine's audio codec list, with the entries it is given (nine 32-bit
// fields each: clock rate, channels, bitrate, two unread, mode, object type,
// codec type, flag). Other values and streams are not served.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_stream.h"

namespace vedodado::testing {

class CodecListAudioEngine : public qae::IQuillAudioEngine {
 public:
  using Entry = std::array<int32_t, 9>;
  // Opus at 48 kHz, two channels.
  static Entry Opus() { return Entry{48000, 2, 0, 0, 20, 0, -1, 10001, 0}; }

  explicit CodecListAudioEngine(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  int destroy_output_stream(qae::QuillAudioOutputStream*) override { return 0; }
  int32_t get_value_size(int32_t key) override {
    return key == 101 ? static_cast<int32_t>(entries_.size() * sizeof(Entry)) : 0;
  }
  int get_value(int32_t key, void* value, int32_t size) override {
    if (key != 101 || value == nullptr ||
        size < static_cast<int32_t>(entries_.size() * sizeof(Entry))) {
      return -1;
    }
    std::memcpy(value, entries_.data(), entries_.size() * sizeof(Entry));
    return 0;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vedodado::testing
