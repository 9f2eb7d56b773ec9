#pragma once

// Application encryption hooks for tests: XOR with a stream's byte, the same
// both ways; a stream without a byte has its media refused (null). Records
// the sizes of the blocks it was handed, audio and video apart.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"

namespace corvane_test {

class XorMediaTransportHandler : public vexa::VXMediaTransportHandler {
 public:
  std::shared_ptr<vexa::VXMemory> on_video_stream_encyption(
      const std::string& id, std::shared_ptr<vexa::VXMemory> frame) override {
    return Apply(id, frame, &video_sizes);
  }
  std::shared_ptr<vexa::VXMemory> on_audio_stream_encyption(
      const std::string& id, std::shared_ptr<vexa::VXMemory> frame) override {
    return Apply(id, frame, &audio_sizes);
  }
  std::shared_ptr<vexa::VXMemory> on_video_stream_decyption(
      const std::string& id, std::shared_ptr<vexa::VXMemory> frame) override {
    return Apply(id, frame, &video_sizes);
  }
  std::shared_ptr<vexa::VXMemory> on_audio_stream_decyption(
      const std::string& id, std::shared_ptr<vexa::VXMemory> frame) override {
    return Apply(id, frame, &audio_sizes);
  }

  std::map<std::string, uint8_t> stream_bytes;
  std::vector<size_t> video_sizes;
  std::vector<size_t> audio_sizes;

 private:
  std::shared_ptr<vexa::VXMemory> Apply(const std::string& id,
                                        const std::shared_ptr<vexa::VXMemory>& frame,
                                        std::vector<size_t>* sizes) {
    const vexa::VXByteMemory* in = frame ? frame->byte_memory() : nullptr;
    auto found = stream_bytes.find(id);
    if (in == nullptr || found == stream_bytes.end()) return nullptr;
    sizes->push_back(in->size());
    auto out = std::make_shared<vexa::VXByteMemory>(in->size());
    for (size_t i = 0; i < in->size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(in->data()[i] ^ found->second);
      out->append(&b, 1);
    }
    return out;
  }
};

}  // namespace corvane_test
