#include "webrtc/rtc_base/bit_buffer.h"

#include <algorithm>
#include <limits>

namespace rtc {
namespace {

// Bits [bit_offset, bit_offset + count) of `byte`, counted from the most
// significant bit, as a right-aligned value. count + bit_offset <= 8.
uint8_t ExtractBits(uint8_t byte, size_t bit_offset, size_t count) {
  const unsigned shift = static_cast<unsigned>(8 - bit_offset - count);
  const unsigned mask = (1u << count) - 1u;
  return static_cast<uint8_t>((byte >> shift) & mask);
}

size_t BitLength(uint64_t v) {
  size_t n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------- reader

BitBuffer::BitBuffer(const uint8_t* bytes, size_t byte_count)
    : bytes_(bytes), byte_count_(bytes == nullptr ? 0 : byte_count) {}

void BitBuffer::GetCurrentOffset(size_t* out_byte_offset,
                                 size_t* out_bit_offset) const {
  if (out_byte_offset != nullptr) *out_byte_offset = byte_offset_;
  if (out_bit_offset != nullptr) *out_bit_offset = bit_offset_;
}

uint64_t BitBuffer::RemainingBitCount() const {
  return (static_cast<uint64_t>(byte_count_) - byte_offset_) * 8 - bit_offset_;
}

bool BitBuffer::PeekBits(size_t bit_count, uint64_t& val) {
  if (bit_count > 64 || bit_count > RemainingBitCount()) return false;
  uint64_t out = 0;
  size_t byte = byte_offset_;
  size_t bit = bit_offset_;
  size_t left = bit_count;
  while (left > 0) {
    const size_t take = std::min(left, 8 - bit);
    out = (out << take) | ExtractBits(bytes_[byte], bit, take);
    left -= take;
    bit += take;
    if (bit == 8) {
      bit = 0;
      ++byte;
    }
  }
  val = out;
  return true;
}

bool BitBuffer::PeekBits(size_t bit_count, uint32_t& val) {
  if (bit_count > 32) return false;
  uint64_t v = 0;
  if (!PeekBits(bit_count, v)) return false;
  val = static_cast<uint32_t>(v);
  return true;
}

bool BitBuffer::ReadBits(size_t bit_count, uint64_t& val) {
  return PeekBits(bit_count, val) && ConsumeBits(bit_count);
}

bool BitBuffer::ReadBits(size_t bit_count, uint32_t& val) {
  return PeekBits(bit_count, val) && ConsumeBits(bit_count);
}

bool BitBuffer::ReadUInt8(uint8_t& val) {
  uint32_t v = 0;
  if (!ReadBits(8, v)) return false;
  val = static_cast<uint8_t>(v);
  return true;
}

bool BitBuffer::ReadUInt16(uint16_t& val) {
  uint32_t v = 0;
  if (!ReadBits(16, v)) return false;
  val = static_cast<uint16_t>(v);
  return true;
}

bool BitBuffer::ReadUInt32(uint32_t& val) { return ReadBits(32, val); }

bool BitBuffer::ConsumeBytes(size_t byte_count) {
  if (byte_count > std::numeric_limits<size_t>::max() / 8) return false;
  return ConsumeBits(byte_count * 8);
}

bool BitBuffer::ConsumeBits(size_t bit_count) {
  if (bit_count > RemainingBitCount()) return false;
  const size_t total = bit_offset_ + bit_count;
  byte_offset_ += total / 8;
  bit_offset_ = total % 8;
  return true;
}

bool BitBuffer::ReadExponentialGolomb(uint32_t& val) {
  const size_t start_byte = byte_offset_;
  const size_t start_bit = bit_offset_;
  // Leading zero bits, then a one, then as many value bits as zeros.
  size_t zeros = 0;
  uint32_t bit = 0;
  while (true) {
    if (!ReadBits(1, bit)) {
      Seek(start_byte, start_bit);
      return false;
    }
    if (bit == 1) break;
    if (++zeros > 32) {
      Seek(start_byte, start_bit);
      return false;
    }
  }
  uint64_t rest = 0;
  if (!ReadBits(zeros, rest)) {
    Seek(start_byte, start_bit);
    return false;
  }
  const uint64_t value = ((uint64_t{1} << zeros) | rest) - 1;
  if (value > std::numeric_limits<uint32_t>::max()) {
    Seek(start_byte, start_bit);
    return false;
  }
  val = static_cast<uint32_t>(value);
  return true;
}

bool BitBuffer::ReadSignedExponentialGolomb(int32_t& val) {
  const size_t start_byte = byte_offset_;
  const size_t start_bit = bit_offset_;
  uint32_t k = 0;
  if (!ReadExponentialGolomb(k)) return false;
  // 1 -> 1, 2 -> -1, 3 -> 2, 4 -> -2, ...
  const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
  const int64_t value = (k & 1) ? magnitude : -magnitude;
  if (value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    Seek(start_byte, start_bit);
    return false;
  }
  val = static_cast<int32_t>(value);
  return true;
}

bool BitBuffer::Seek(size_t byte_offset, size_t bit_offset) {
  if (bit_offset > 7 || byte_offset > byte_count_ ||
      (byte_offset == byte_count_ && bit_offset > 0)) {
    return false;
  }
  byte_offset_ = byte_offset;
  bit_offset_ = bit_offset;
  return true;
}

// ---------------------------------------------------------------- writer

BitBufferWriter::BitBufferWriter(uint8_t* bytes, size_t byte_count)
    : bytes_(bytes), byte_count_(bytes == nullptr ? 0 : byte_count) {}

void BitBufferWriter::GetCurrentOffset(size_t* out_byte_offset,
                                       size_t* out_bit_offset) const {
  if (out_byte_offset != nullptr) *out_byte_offset = byte_offset_;
  if (out_bit_offset != nullptr) *out_bit_offset = bit_offset_;
}

uint64_t BitBufferWriter::RemainingBitCount() const {
  return (static_cast<uint64_t>(byte_count_) - byte_offset_) * 8 - bit_offset_;
}

bool BitBufferWriter::ConsumeBits(size_t bit_count) {
  if (bit_count > RemainingBitCount()) return false;
  const size_t total = bit_offset_ + bit_count;
  byte_offset_ += total / 8;
  bit_offset_ = total % 8;
  return true;
}

bool BitBufferWriter::Seek(size_t byte_offset, size_t bit_offset) {
  if (bit_offset > 7 || byte_offset > byte_count_ ||
      (byte_offset == byte_count_ && bit_offset > 0)) {
    return false;
  }
  byte_offset_ = byte_offset;
  bit_offset_ = bit_offset;
  return true;
}

bool BitBufferWriter::WriteBits(uint64_t val, size_t bit_count) {
  if (bit_count > 64 || bit_count > RemainingBitCount()) return false;
  size_t left = bit_count;
  while (left > 0) {
    const size_t room = 8 - bit_offset_;
    const size_t take = std::min(left, room);
    // The next `take` bits of the value, from its most significant end.
    const uint64_t chunk = (val >> (left - take)) & ((uint64_t{1} << take) - 1);
    const unsigned shift = static_cast<unsigned>(room - take);
    const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1u) << shift);
    uint8_t& byte = bytes_[byte_offset_];
    byte = static_cast<uint8_t>((byte & ~mask) | (chunk << shift));
    left -= take;
    bit_offset_ += take;
    if (bit_offset_ == 8) {
      bit_offset_ = 0;
      ++byte_offset_;
    }
  }
  return true;
}

bool BitBufferWriter::WriteUInt8(uint8_t val) { return WriteBits(val, 8); }
bool BitBufferWriter::WriteUInt16(uint16_t val) { return WriteBits(val, 16); }
bool BitBufferWriter::WriteUInt32(uint32_t val) { return WriteBits(val, 32); }

bool BitBufferWriter::WriteExponentialGolomb(uint32_t val) {
  const uint64_t code = static_cast<uint64_t>(val) + 1;
  const size_t bits = BitLength(code);
  if (2 * bits - 1 > RemainingBitCount()) return false;
  return WriteBits(0, bits - 1) && WriteBits(code, bits);
}

bool BitBufferWriter::WriteSignedExponentialGolomb(int32_t val) {
  const int64_t v = val;
  const uint64_t k = v > 0 ? static_cast<uint64_t>(2 * v - 1)
                           : static_cast<uint64_t>(-2 * v);
  if (k > std::numeric_limits<uint32_t>::max()) return false;
  return WriteExponentialGolomb(static_cast<uint32_t>(k));
}

}  // namespace rtc
