// Received signaling frames: header, sequence, cipher, inflation and body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vedodado::SignalingMessageCodec codec;
  vedodado::SignalingFrame frame;
  // The first byte picks the key text: none, AES-128 or AES-256.
  static const std::string keys[] = {"", "AAAAAAAAAAAAAAAAAAAAAA==",
                                     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="};
  const std::string& key = keys[size > 0 ? data[0] % 3 : 0];
  if (codec.Decode(data, size, key, frame) == vedodado::kCodecOk) {
    std::unique_ptr<uint8_t[]> out;
    size_t out_size = 0;
    frame.encrypted = frame.encrypted && !key.empty();
    codec.Encode(frame, key, out, out_size);
  }
  return 0;
}
