#include "rtc/signaling/signaling_message_codec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "rtc/util/base64.h"

namespace vedodado {
namespace {

constexpr size_t kMaxVarintBytes = 5;
constexpr size_t kSeedSize = 8;
constexpr char kRtmType[] = "rtm";

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// AES-CTR over `size` bytes with the counter block seed||seed. Answers the
// output length, or -1 on any cipher failure.
int64_t CtrCrypt(const std::string& key, int64_t seed, const uint8_t* in, size_t size,
                 uint8_t* out, bool encrypt) {
  uint8_t iv[16];
  for (int i = 0; i < 8; ++i) {
    iv[i] = static_cast<uint8_t>(static_cast<uint64_t>(seed) >> (8 * i));
    iv[8 + i] = iv[i];
  }
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_ctr() : EVP_aes_128_ctr();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return -1;
  int64_t total = -1;
  int len = 0;
  int final_len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (size <= static_cast<size_t>(INT32_MAX) &&
      EVP_CipherInit_ex(ctx, cipher, nullptr, k, iv, encrypt ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(size)) == 1 &&
      EVP_CipherFinal_ex(ctx, out + len, &final_len) == 1) {
    total = static_cast<int64_t>(len) + final_len;
  }
  EVP_CIPHER_CTX_free(ctx);
  return total;
}

}  // namespace

bool IsStrictBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t pad = 0;
  if (text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    if (!IsBase64Char(text[i])) return false;
  }
  return true;
}

int32_t DeriveSignalingKey(const std::string& key_text, std::string& key) {
  if (key_text.empty()) return kCodecEmptyKey;
  if (!IsStrictBase64(key_text)) return kCodecKeyNotBase64;
  std::string bytes = Base64DecodeStrict(key_text);
  if (bytes.size() < 16) return kCodecKeyTooShort;
  bytes.resize(bytes.size() >= 32 ? 32 : 16);
  key = std::move(bytes);
  return kCodecOk;
}

void SignalingMessageCodec::Scratch::Grow(size_t to) {
  if (to <= capacity) return;
  capacity = to;
  block.reset();
}

uint8_t* SignalingMessageCodec::Scratch::Get() {
  if (!block) block = std::make_unique<uint8_t[]>(capacity);
  return block.get();
}

SignalingMessageCodec::SignalingMessageCodec() = default;
SignalingMessageCodec::~SignalingMessageCodec() = default;

uint16_t SignalingMessageCodec::KindBits(int32_t kind) {
  if (kind < 2 || kind > 6) return 0;
  return static_cast<uint16_t>((kind - 1) << 10);
}

int32_t SignalingMessageCodec::KindOfBits(uint16_t header) {
  const uint16_t bits = header & kHeaderKindMask;
  const int32_t index = bits >> 10;
  return index <= 5 ? index + 1 : 0;
}

int64_t SignalingMessageCodec::NextSeed() {
  last_seed_ = std::max(WallClockMs(), last_seed_ + 1);
  return last_seed_;
}

int32_t SignalingMessageCodec::Encode(const SignalingFrame& frame, const std::string& key_text,
                                      std::unique_ptr<uint8_t[]>& out, size_t& out_size) {
  uint16_t header = kHeaderBase;
  if (frame.compressed) header |= kHeaderCompressed;
  if (frame.encrypted) header |= kHeaderEncrypted;
  header |= KindBits(frame.kind);
  if (frame.is_reply) header |= kHeaderIsReply;
  if (frame.needs_reply) header |= kHeaderNeedsReply;

  uint8_t varint[kMaxVarintBytes];
  size_t varint_size = 0;
  if (frame.needs_reply || frame.is_reply) {
    uint64_t value = frame.sequence;
    do {
      if (varint_size == kMaxVarintBytes) return kCodecBadSequence;
      uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      varint[varint_size++] = byte;
    } while (value != 0);
  }

  std::string text;
  if (frame.type == kRtmType) {
    text = frame.payload;
  } else {
    text.reserve(frame.type.size() + frame.payload.size() + 5);
    text.push_back('[');
    if (!frame.type.empty()) {
      text.push_back('"');
      text.append(frame.type);
      text.append("\",");
    }
    text.append(frame.payload);
    text.push_back(']');
  }
  const uint8_t* body = reinterpret_cast<const uint8_t*>(text.data());
  size_t body_size = text.size();

  if (frame.compressed) {
    if (body_size > compression_.capacity) compression_.Grow(kMaxFrameSize);
    uint8_t* buffer = compression_.Get();
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return kCodecDeflateFailed;
    stream.next_in = const_cast<uint8_t*>(body);
    stream.avail_in = static_cast<uInt>(body_size);
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(compression_.capacity);
    const int result = deflate(&stream, Z_FINISH);
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END || produced == 0) return kCodecDeflateFailed;
    if (produced > kMaxFrameSize) return kCodecTooLarge;
    body = buffer;
    body_size = produced;
  }

  int64_t seed = 0;
  if (frame.encrypted) {
    if (body_size > kMaxFrameSize) return kCodecTooLarge;
    if (body_size > cipher_.capacity) cipher_.Grow(kMaxFrameSize);
    std::string key;
    if (int32_t error = DeriveSignalingKey(key_text, key); error != kCodecOk) return error;
    seed = NextSeed();
    uint8_t* buffer = cipher_.Get();
    const int64_t produced = CtrCrypt(key, seed, body, body_size, buffer, true);
    if (produced <= 0) return kCodecEncryptFailed;
    body = buffer;
    body_size = static_cast<size_t>(produced);
  }

  const size_t total = 2 + varint_size + (frame.encrypted ? kSeedSize : 0) + body_size;
  if (total > kMaxFrameSize) return kCodecTooLarge;
  auto block = std::make_unique<uint8_t[]>(total);
  uint8_t* p = block.get();
  *p++ = static_cast<uint8_t>(header & 0xFF);
  *p++ = static_cast<uint8_t>(header >> 8);
  std::memcpy(p, varint, varint_size);
  p += varint_size;
  if (frame.encrypted) {
    for (size_t i = 0; i < kSeedSize; ++i) *p++ = static_cast<uint8_t>(static_cast<uint64_t>(seed) >> (8 * i));
  }
  if (body_size > 0) std::memcpy(p, body, body_size);
  out = std::move(block);
  out_size = total;
  return kCodecOk;
}

int32_t SignalingMessageCodec::Decode(const uint8_t* data, size_t size, const std::string& key_text,
                                      SignalingFrame& frame) {
  if (data == nullptr || size < 2) return kCodecMalformed;
  if (size > kMaxFrameSize) return kCodecTooLarge;
  const uint16_t header = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const int32_t kind = KindOfBits(header);
  const bool compressed = (header & kHeaderCompressed) != 0;
  const bool encrypted = (header & kHeaderEncrypted) != 0;
  const bool needs_reply = (header & kHeaderNeedsReply) != 0;
  const bool is_reply = (header & kHeaderIsReply) != 0;

  size_t offset = 2;
  uint64_t sequence = 0;
  if (needs_reply || is_reply) {
    bool ended = false;
    for (size_t i = 0; i < kMaxVarintBytes && offset < size; ++i) {
      const uint8_t byte = data[offset++];
      sequence |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) {
        ended = true;
        break;
      }
    }
    if (!ended || sequence > 0xFFFFFFFFull) return kCodecBadSequence;
  }
  if (offset >= size) return kCodecMalformed;

  const uint8_t* body = data + offset;
  size_t body_size = size - offset;

  if (encrypted) {
    if (body_size <= kSeedSize) return kCodecMalformed;
    std::string key;
    if (int32_t error = DeriveSignalingKey(key_text, key); error != kCodecOk) return error;
    uint64_t seed = 0;
    for (size_t i = 0; i < kSeedSize; ++i) seed |= static_cast<uint64_t>(body[i]) << (8 * i);
    body += kSeedSize;
    body_size -= kSeedSize;
    if (body_size > cipher_.capacity) cipher_.Grow(kMaxFrameSize);
    uint8_t* buffer = cipher_.Get();
    const int64_t produced =
        CtrCrypt(key, static_cast<int64_t>(seed), body, body_size, buffer, false);
    if (produced <= 0) return kCodecDecryptFailed;
    body = buffer;
    body_size = static_cast<size_t>(produced);
  }

  if (compressed) {
    for (int attempt = 0;; ++attempt) {
      uint8_t* buffer = compression_.Get();
      z_stream stream{};
      if (inflateInit(&stream) != Z_OK) return kCodecInflateFailed;
      stream.next_in = const_cast<uint8_t*>(body);
      stream.avail_in = static_cast<uInt>(body_size);
      stream.next_out = buffer;
      stream.avail_out = static_cast<uInt>(compression_.capacity);
      const int result = inflate(&stream, Z_FINISH);
      const size_t produced = stream.total_out;
      inflateEnd(&stream);
      if (result == Z_STREAM_END) {
        body = buffer;
        body_size = produced;
        break;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) return kCodecInflateFailed;
      if (attempt > 0 || compression_.capacity >= kMaxInflatedSize) return kCodecTooLarge;
      compression_.Grow(kMaxInflatedSize);
    }
  }

  std::string type;
  std::string payload;
  if (kind == 6) {
    type = kRtmType;
    payload.assign(reinterpret_cast<const char*>(body), body_size);
  } else {
    if (body_size < 2 || body[0] != '[' || body[body_size - 1] != ']') return kCodecMalformed;
    const char* text = reinterpret_cast<const char*>(body);
    const size_t last = body_size - 1;  // the closing bracket
    size_t start = 1;
    if (text[1] == '"') {
      size_t quote = 2;
      while (quote < last && text[quote] != '"') ++quote;
      if (quote >= last) return kCodecMalformed;
      if (quote + 1 >= last || text[quote + 1] != ',') return kCodecMalformed;
      type.assign(text + 2, quote - 2);
      start = quote + 2;
    }
    payload.assign(text + start, last - start);
  }

  frame.kind = kind;
  frame.compressed = compressed;
  frame.encrypted = encrypted;
  frame.needs_reply = needs_reply;
  frame.is_reply = is_reply;
  frame.sequence = sequence;
  frame.type = std::move(type);
  frame.payload = std::move(payload);
  return kCodecOk;
}

}  // namespace vedodado
