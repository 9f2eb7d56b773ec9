#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_payload_reader.h"

namespace vexa {

namespace {

constexpr int32_t kApiOpusCodecId = 10001;
constexpr int32_t kApiMaxOpusFrameBytes = 1275;
constexpr int32_t kApiMaxOpusPacketSamples48k = 5760;

struct ApiPaddingHeader {
  bool valid = false;
  int32_t padding = 0;  // P
  int32_t type = 0;     // t
  uint8_t header = 0;   // h
};

ApiPaddingHeader ApiReadPaddingHeader(const uint8_t* payload, size_t size) {
  ApiPaddingHeader out;
  const int32_t p = OpusPaddingLength(payload, size);
  if (p <= 0 || static_cast<size_t>(p) >= size) return out;
  out.padding = p;
  out.header = payload[size - static_cast<size_t>(p)];
  out.type = out.header >> 2;
  out.valid = out.type >= 1 && out.type <= 11;
  return out;
}

// Bytes of padding-length coding starting at `pos`; −1 when it runs past.
int32_t ApiPaddingCoding(const uint8_t* payload, size_t size, size_t pos, int32_t* padding) {
  int32_t total = 0;
  size_t at = pos;
  while (true) {
    if (at >= size) return -1;
    const uint8_t v = payload[at++];
    if (v == 255) {
      total += 254;
    } else {
      total += v;
      break;
    }
  }
  *padding = total;
  return static_cast<int32_t>(at - pos);
}

}  // namespace

int32_t OpusFrameCount(const uint8_t* payload, size_t size) {
  if (payload == nullptr || size < 1) return -1;
  switch (payload[0] & 0x3) {
    case 0:
      return 1;
    case 1:
    case 2:
      return 2;
    default:
      if (size < 2) return -4;
      return payload[1] & 0x3F;
  }
}

int32_t OpusSamplesPerFrame(const uint8_t* payload, int32_t sample_rate_hz) {
  if (payload == nullptr) return 0;
  const uint8_t toc = payload[0];
  const int32_t s = (toc >> 3) & 0x3;
  if (toc & 0x80) return (sample_rate_hz << s) / 400;
  if ((toc & 0x60) == 0x60) return (toc & 0x08) ? sample_rate_hz / 50 : sample_rate_hz / 100;
  if (s == 3) return sample_rate_hz * 60 / 1000;
  return (sample_rate_hz << s) / 100;
}

int32_t OpusFrameLength(const uint8_t* bytes, size_t available, int32_t* out_length) {
  if (bytes == nullptr || available < 1) {
    if (out_length != nullptr) *out_length = -1;
    return -1;
  }
  if (bytes[0] < 252) {
    if (out_length != nullptr) *out_length = bytes[0];
    return 1;
  }
  if (available < 2) {
    if (out_length != nullptr) *out_length = -1;
    return -1;
  }
  if (out_length != nullptr) *out_length = bytes[0] + 4 * bytes[1];
  return 2;
}

int32_t OpusPaddingLength(const uint8_t* payload, size_t size) {
  if (payload == nullptr || size <= 2) return 0;
  if ((payload[0] & 0x3) != 3 || (payload[1] & 0x40) == 0) return 0;
  int32_t padding = 0;
  if (ApiPaddingCoding(payload, size, 2, &padding) < 0) return 0;
  if (padding >= 1 && static_cast<size_t>(padding) < size) return padding;
  return 0;
}

bool OpusPacketHasLbrr(const uint8_t* payload, size_t size) {
  if (payload == nullptr || size == 0) return false;
  const uint8_t toc = payload[0];
  if (toc & 0x80) return false;
  const int32_t spf48 = OpusSamplesPerFrame(payload, 48000);
  const int32_t ms = spf48 / 48;
  int32_t n;
  if (ms <= 10 || ms == 20) {
    n = 2;
  } else if (ms == 40) {
    n = 3;
  } else if (ms == 60) {
    n = 4;
  } else {
    return false;
  }
  const uint8_t* first = nullptr;
  int64_t first_len = 0;
  int64_t last_len = 0;
  const int64_t total = static_cast<int64_t>(size);
  switch (toc & 0x3) {
    case 0:
      first = payload + 1;
      first_len = last_len = total - 1;
      break;
    case 1:
      if ((total - 1) % 2 != 0) return false;
      first = payload + 1;
      first_len = last_len = (total - 1) / 2;
      break;
    case 2: {
      int32_t len = 0;
      const int32_t used = OpusFrameLength(payload + 1, size - 1, &len);
      if (used < 0) return false;
      const int64_t remaining = total - 1 - used;
      if (len > remaining) return false;
      first = payload + 1 + used;
      first_len = len;
      last_len = remaining - len;
      break;
    }
    default: {
      if (size < 2) return false;
      const int32_t m = payload[1] & 0x3F;
      if (m < 1 || static_cast<int64_t>(m) * spf48 > kApiMaxOpusPacketSamples48k) return false;
      size_t pos = 2;
      int64_t padding = 0;
      if (payload[1] & 0x40) {
        int32_t pad = 0;
        const int32_t used = ApiPaddingCoding(payload, size, pos, &pad);
        if (used < 0) return false;
        pos += static_cast<size_t>(used);
        padding = pad;
      }
      int64_t remaining = total - static_cast<int64_t>(pos) - padding;
      if (remaining < 0) return false;
      if (payload[1] & 0x80) {
        int64_t sum = 0;
        for (int32_t i = 0; i < m - 1; ++i) {
          if (pos >= size) return false;
          int32_t len = 0;
          const int32_t used = OpusFrameLength(payload + pos, size - pos, &len);
          if (used < 0) return false;
          pos += static_cast<size_t>(used);
          remaining -= used;
          if (i == 0) first_len = len;
          sum += len;
        }
        if (remaining < 0 || sum > remaining) return false;
        last_len = remaining - sum;
        if (m == 1) first_len = last_len;
      } else {
        if (remaining % m != 0) return false;
        first_len = last_len = remaining / m;
      }
      first = payload + pos;
      break;
    }
  }
  if (last_len > kApiMaxOpusFrameBytes || first_len <= 1) return false;
  if (first + first_len > payload + size) return false;
  const uint8_t b = first[0];
  if (b & (0x80 >> (n - 1))) return true;
  if ((toc & 0x4) && (b & (0x80 >> (2 * n - 1)))) return true;
  return false;
}

bool HasPaddingRedundancy(const uint8_t* payload, size_t size) {
  return ApiReadPaddingHeader(payload, size).valid;
}

bool HasPaddingFrameCopy(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled) {
  if (payload == nullptr || size == 0 || codec_id != kApiOpusCodecId || !enabled) return false;
  const ApiPaddingHeader h = ApiReadPaddingHeader(payload, size);
  if (!h.valid) return false;
  const size_t base = size - static_cast<size_t>(h.padding);
  int64_t e = 1;
  if (h.header & 0x3) {
    if (h.padding < 2) return false;
    e = static_cast<int64_t>(payload[base + 1]) + 2;
  }
  if (e >= h.padding) return false;
  if (h.type == 3 || (h.type >= 8 && h.type <= 11)) {
    const int32_t frames = OpusFrameCount(payload, size);
    if (frames < 0) return false;
    e += frames;
  }
  return e < h.padding && payload[base + static_cast<size_t>(e)] != 0;
}

bool HasRedundantCopy(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled) {
  if (payload == nullptr || size < 1 || codec_id != kApiOpusCodecId) return false;
  if (!enabled) return OpusPacketHasLbrr(payload, size);
  if (size <= 2) return false;
  const ApiPaddingHeader h = ApiReadPaddingHeader(payload, size);
  if (h.valid && h.type >= 4) return true;
  return OpusPacketHasLbrr(payload, size);
}

int32_t RedundancyDistance(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled) {
  if (codec_id != kApiOpusCodecId) return -1;
  if (!enabled) return 1;
  if (payload == nullptr || size <= 2) return 0;
  const ApiPaddingHeader h = ApiReadPaddingHeader(payload, size);
  if (h.valid && h.type >= 4) {
    static constexpr int32_t kDistances[4] = {2, 4, 8, 16};
    return kDistances[h.type % 4];
  }
  return OpusPacketHasLbrr(payload, size) ? 1 : 0;
}

int32_t FramesToDecode(int32_t codec_id, uint32_t frame_role, const uint8_t* payload, size_t size,
                       bool skip, bool enabled) {
  if (enabled && codec_id == kApiOpusCodecId && !skip && frame_role == 2 &&
      HasPaddingRedundancy(payload, size)) {
    return 2;
  }
  return 1;
}

int32_t PacketDurationSamples(const AudioCodecInfo& info, const uint8_t* payload, size_t size,
                              bool fec_copy, bool enabled) {
  const int32_t ch = info.channels;
  if (ch != 1 && ch != 2) return 0;
  const int32_t rate = info.sample_rate_hz;
  switch (info.codec_id) {
    case 10000:
      return static_cast<int32_t>(size / (2 * static_cast<size_t>(ch)));
    case 10002:
    case 10003:
      return static_cast<int32_t>(size / static_cast<size_t>(ch));
    case 10004:
      return 1024;
    case 10005:
      return rate == 16000 ? 320 : rate == 32000 ? 640 : 0;
    case kApiOpusCodecId:
      break;
    default:
      return 0;
  }
  if (payload == nullptr || size < 1 || rate <= 0) return 0;
  int32_t frames;
  switch (payload[0] & 0x3) {
    case 0:
      frames = 1;
      break;
    case 1:
    case 2:
      frames = 2;
      break;
    default:
      if (size < 2) return 0;
      frames = payload[1] & 0x3F;
      break;
  }
  const int32_t spf = OpusSamplesPerFrame(payload, rate);
  int64_t result;
  int64_t minimum;
  const bool single_frame =
      enabled ? (!HasPaddingRedundancy(payload, size) && fec_copy) : fec_copy;
  if (!enabled && fec_copy && !OpusPacketHasLbrr(payload, size)) return 0;
  if (single_frame) {
    result = spf;
    minimum = static_cast<int64_t>(rate) * 10 / 1000;
  } else {
    result = static_cast<int64_t>(frames) * spf;
    minimum = static_cast<int64_t>(rate) * 5 / 2000;
  }
  if (result > static_cast<int64_t>(rate) * 120 / 1000 || result < minimum) return 0;
  return static_cast<int32_t>(result);
}

}  // namespace vexa
