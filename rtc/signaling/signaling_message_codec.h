// The frame codec of signaling and real-time messages on a data channel.
//
// One frame: a 16-bit little-endian header (kind and switches), an optional
// LEB128 sequence number for request/reply pairing, an optional 8-byte seed
// of the cipher counter, and the body: the type and payload as the text of a
// JSON array (raw bytes for "rtm"), optionally deflated and then optionally
// enciphered with AES in counter mode under the caller's Base64 key text.
//
// An instance keeps two scratch buffers and is used from one thread at a
// time. Every call answers a code (SignalingCodecError); on failure nothing
// is written to the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

struct SignalingFrame {
  int32_t kind = 1;  // 1-6; Decode yields 0 for kind bits it does not know
  bool compressed = false;
  bool encrypted = false;
  bool needs_reply = false;
  bool is_reply = false;
  uint64_t sequence = 0;  // carried only with needs_reply or is_reply
  std::string type;
  std::string payload;  // JSON text, or opaque bytes for "rtm"
};

// Result codes; their numbers reach logs and error reports.
enum SignalingCodecError : int32_t {
  kCodecOk = 0,
  kCodecBadSequence = 1,
  kCodecDeflateFailed = 2,
  kCodecInflateFailed = 3,
  kCodecEmptyKey = 4,
  kCodecKeyNotBase64 = 5,
  kCodecKeyTooShort = 6,
  kCodecEncryptFailed = 7,
  kCodecDecryptFailed = 8,
  kCodecTooLarge = 9,
  kCodecMalformed = 10,
  kCodecPayloadNotObject = 11,  // used by the owners for a payload that is not a JSON object
};

class SignalingMessageCodec {
 public:
  static constexpr size_t kMaxFrameSize = 0x40000;         // 262144
  static constexpr size_t kInitialBufferSize = 0x10000;    // 65536
  static constexpr size_t kMaxInflatedSize = 0x100000;     // 1048576
  static constexpr uint16_t kHeaderBase = 0x0002;
  static constexpr uint16_t kHeaderCompressed = 0x0010;
  static constexpr uint16_t kHeaderEncrypted = 0x0020;
  static constexpr uint16_t kHeaderNeedsReply = 0x0100;
  static constexpr uint16_t kHeaderIsReply = 0x0200;
  static constexpr uint16_t kHeaderKindMask = 0x3C00;

  SignalingMessageCodec();
  ~SignalingMessageCodec();
  SignalingMessageCodec(const SignalingMessageCodec&) = delete;
  SignalingMessageCodec& operator=(const SignalingMessageCodec&) = delete;

  // Builds one frame; `out` receives a new block of `out_size` bytes (a block
  // already held there is freed first). `key` is read only when encrypted.
  int32_t Encode(const SignalingFrame& frame, const std::string& key,
                 std::unique_ptr<uint8_t[]>& out, size_t& out_size);
  // Reads one received frame into `frame`.
  int32_t Decode(const uint8_t* data, size_t size, const std::string& key, SignalingFrame& frame);

  // Kind bits of the header for a kind (0 for 1 and for values outside 2-6),
  // and the kind of header bits (0 for bits without a kind).
  static uint16_t KindBits(int32_t kind);
  static int32_t KindOfBits(uint16_t header);

  // Current capacities of the scratch buffers (they never shrink).
  size_t compression_capacity() const { return compression_.capacity; }
  size_t cipher_capacity() const { return cipher_.capacity; }

  // The seed of the next encrypted frame is at least this value. Seeds start
  // from the wall clock in milliseconds and rise by at least one per frame,
  // so no two frames of one codec share a keystream under one key.
  int64_t last_seed() const { return last_seed_; }

 private:
  struct Scratch {
    std::unique_ptr<uint8_t[]> block;
    size_t capacity = kInitialBufferSize;
    // Raises the capacity (never lowers it) and drops a block of the old size.
    void Grow(size_t to);
    uint8_t* Get();
  };

  int64_t NextSeed();

  Scratch compression_;
  Scratch cipher_;
  int64_t last_seed_ = 0;
};

// Key bytes of a Base64 key text: 16 (AES-128) or 32 (AES-256). Answers 0 or
// kCodecEmptyKey, kCodecKeyNotBase64, kCodecKeyTooShort.
int32_t DeriveSignalingKey(const std::string& key_text, std::string& key);

// True when the text is standard Base64 with "=" padding and nothing else.
bool IsStrictBase64(const std::string& text);

}  // namespace vedodado
