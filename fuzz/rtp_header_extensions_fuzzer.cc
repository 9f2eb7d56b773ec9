// Every header-extension reader on arbitrary element bytes, and each value
// that reads back writes the same bytes again where the format is exact.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

using namespace vexa;  // NOLINT: a fuzz target of its own

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::vector<uint8_t> element(data + 1, data + size);
  const uint8_t* d = element.data();
  const size_t n = element.size();
  std::vector<uint8_t> out(n + 1, 0);
  switch (selector % 12) {
    case 0: {
      FrameMarkingInfo info;
      if (FrameMarkingExtension::Parse(d, n, info) && n == 1 &&
          FrameMarkingExtension::Size(info) == 1) {
        if (!FrameMarkingExtension::Write(out.data(), 1, info)) __builtin_trap();
        if ((out[0] & 0xE0) != (d[0] & 0xE0)) __builtin_trap();
      }
      break;
    }
    case 1: {
      FrameMarkingInfo info;
      if (FrameDescriptorExtension::Parse(d, n, info)) {
        // Non-canonical numbers read back shorter; the writer fills its own size.
        const size_t written = FrameDescriptorExtension::Size(info);
        std::vector<uint8_t> again(written + 1, 0);
        FrameDescriptorExtension::Write(again.data(), written, info);
      }
      break;
    }
    case 2: {
      RtpColorSpace color;
      if (ColorSpaceExtension::Parse(d, n, color)) {
        if (!ColorSpaceExtension::Write(out.data(), n, color)) __builtin_trap();
        // Bits 7-6 of the fourth byte are not part of the format.
        if (std::memcmp(out.data(), d, 3) != 0 || out[3] != (d[3] & 0x3F)) __builtin_trap();
      }
      break;
    }
    case 3: {
      std::string text;
      std::array<char, 128> field;
      if (TextExtension::Parse(d, n, text) != TextExtension::Parse(d, n, field)) __builtin_trap();
      if (text.size() > 128) __builtin_trap();
      break;
    }
    case 4: {
      VideoTiming timing;
      if (VideoTimingExtension::Parse(d, n, timing)) {
        VideoTimingExtension::Write(out.data(), 13, timing);
      }
      break;
    }
    case 5: {
      PlayoutDelay delay;
      if (PlayoutDelayExtension::Parse(d, n, delay)) {
        if (!PlayoutDelayExtension::Write(out.data(), 3, delay)) __builtin_trap();
        if (std::memcmp(out.data(), d, 3) != 0) __builtin_trap();
      }
      break;
    }
    case 6: {
      StreamStartInfo info;
      if (StreamStartInfoExtension::Parse(d, n, info)) {
        StreamStartInfoExtension::Write(out.data(), 18, info);
        if (std::memcmp(out.data(), d, 18) != 0) __builtin_trap();
      }
      break;
    }
    case 7: {
      std::vector<uint8_t> vela;
      VelaExtension::Parse(d, n, vela);
      std::string sync;
      StreamSyncInfoExtension::Parse(d, n, sync);
      break;
    }
    case 8: {
      int32_t offset;
      TransmissionOffsetExtension::Parse(d, n, offset);
      uint32_t value;
      AbsoluteSendTimeExtension::Parse(d, n, value);
      DecodingTimestampExtension::Parse(d, n, value);
      CompositionTimeExtension::Parse(d, n, value);
      break;
    }
    default: {
      // Elements inside a packet: the same bytes as a one-byte or two-byte
      // element of every negotiated type.
      VXNetRtpPacket packet(DefaultVideoExtensionMap());
      const size_t length = n == 0 ? 1 : (n > 255 ? 255 : n);
      for (const auto& mapping : DefaultVideoExtensionMap()) {
        VXExtensionView view = packet.AllocateExtension(mapping.type, length);
        if (view.empty()) continue;
        if (n != 0) std::memcpy(view.data, d, std::min(length, n));
      }
      const std::vector<uint8_t> wire = packet.Serialize();
      VXNetRtpPacket parsed(DefaultVideoExtensionMap());
      if (!parsed.Parse(wire.data(), wire.size())) __builtin_trap();
      FrameMarkingInfo info;
      parsed.GetFrameMarking(info);
      GetRtpPacketFrameInfo(parsed);
      break;
    }
  }
  return 0;
}
