#pragma once

// Bit-level reader and writer over a caller-owned byte buffer. Bits are read
// and written most significant first; a read or write that does not fit in
// the remaining bits fails and leaves the position unchanged.

#include <cstddef>
#include <cstdint>

namespace rtc {

class BitBuffer {
 public:
  BitBuffer(const uint8_t* bytes, size_t byte_count);
  BitBuffer(const BitBuffer&) = delete;
  BitBuffer& operator=(const BitBuffer&) = delete;

  // Byte and bit position of the next bit to read.
  void GetCurrentOffset(size_t* out_byte_offset, size_t* out_bit_offset) const;
  uint64_t RemainingBitCount() const;

  bool ReadUInt8(uint8_t& val);
  bool ReadUInt16(uint16_t& val);
  bool ReadUInt32(uint32_t& val);

  // Reads `bit_count` bits (at most 32, or 64 for the 64-bit form) into the
  // low bits of `val`.
  bool ReadBits(size_t bit_count, uint32_t& val);
  bool ReadBits(size_t bit_count, uint64_t& val);
  // As ReadBits without moving the position.
  bool PeekBits(size_t bit_count, uint32_t& val);
  bool PeekBits(size_t bit_count, uint64_t& val);

  bool ConsumeBytes(size_t byte_count);
  bool ConsumeBits(size_t bit_count);

  // Unsigned and signed Exp-Golomb codes (ue(v), se(v)). Values that do not
  // fit 32 bits fail; on failure the position is unchanged.
  bool ReadExponentialGolomb(uint32_t& val);
  bool ReadSignedExponentialGolomb(int32_t& val);

  // Moves to an absolute position; fails when it lies beyond the end.
  bool Seek(size_t byte_offset, size_t bit_offset);

 protected:
  const uint8_t* const bytes_;
  const size_t byte_count_;
  size_t byte_offset_ = 0;
  size_t bit_offset_ = 0;  // 0..7, counted from the most significant bit
};

class BitBufferWriter {
 public:
  BitBufferWriter(uint8_t* bytes, size_t byte_count);
  BitBufferWriter(const BitBufferWriter&) = delete;
  BitBufferWriter& operator=(const BitBufferWriter&) = delete;

  // Whole bytes written and bits of the partly written byte.
  void GetCurrentOffset(size_t* out_byte_offset, size_t* out_bit_offset) const;
  uint64_t RemainingBitCount() const;

  bool ConsumeBits(size_t bit_count);
  bool Seek(size_t byte_offset, size_t bit_offset);

  bool WriteUInt8(uint8_t val);
  bool WriteUInt16(uint16_t val);
  bool WriteUInt32(uint32_t val);

  // Writes the lowest `bit_count` bits of `val` (at most 64), most
  // significant first. Other bits of the touched bytes are kept.
  bool WriteBits(uint64_t val, size_t bit_count);

  // Exp-Golomb codes; the signed form cannot write INT32_MIN (its code
  // number does not fit 32 bits) and fails for it.
  bool WriteExponentialGolomb(uint32_t val);
  bool WriteSignedExponentialGolomb(int32_t val);

 private:
  uint8_t* const bytes_;
  const size_t byte_count_;
  size_t byte_offset_ = 0;
  size_t bit_offset_ = 0;
};

}  // namespace rtc
