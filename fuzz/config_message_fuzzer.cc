// Any configuration message body, under both message names: the parser
// never crashes, and a builder it gives builds data of its own id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto parser = webrtc::quill::CreateOverallMessageParser();
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"joinRoom", "updateAudioConfig"}) {
    webrtc::quill::ConfigMessage message{name, body, "application/json", "fuzz"};
    auto builder = parser->parse(message);
    if (!builder) continue;
    auto built = builder->build();
    const bool matches =
        builder->id() == webrtc::quill::kRoomSettingsMessageId
            ? dynamic_cast<webrtc::quill::RoomSettingsData*>(built.get()) != nullptr
            : dynamic_cast<webrtc::quill::ChangeCodecData*>(built.get()) != nullptr;
    if (!matches) abort();
  }
  return 0;
}
