// The redundancy header of multi-link sending and the receiver's duplicate
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cricket {

constexpr uint8_t kMultiLinkMarker = 0xC8;
constexpr size_t kMultiLinkHeaderSize = 4;
constexpr size_t kMultiLinkBufferSize = 2048;

// Parses the 4-byte header; false when `size` is below it or the marker is
// missing.
bool ParseMultiLinkHeader(const uint8_t* data, size_t size, uint16_t* sequence);
// Writes the header for `sequence` into `out` (4 bytes).
void WriteMultiLinkHeader(uint16_t sequence, uint8_t* out);

// Remembers which of the last 32768 sequence numbers were delivered. A jump
// forward clears the numbers it leaves behind a word or a block at a time.
class MultiLinkDuplicateWindow {
 public:
  enum class Result { kFirst, kNewer, kInWindow, kDuplicate };

  MultiLinkDuplicateWindow();
  // Records `seq`; kDuplicate when it was already delivered.
  Result Accept(uint16_t seq, uint16_t* step);
  bool started() const { return bits_ != nullptr; }
  uint16_t newest() const { return newest_; }
  uint16_t left_edge() const { return left_; }
  bool IsSet(uint16_t seq) const;

 private:
  static constexpr size_t kWords = 65536 / 64;
  void Set(uint16_t seq);
  // Clears `count` bits from `first` on, wrapping at 65536.
  void ClearRange(uint16_t first, uint32_t count);

  std::unique_ptr<uint64_t[]> bits_;  // 65536 bits
  uint16_t newest_ = 0;
  uint16_t left_ = 0;
};

}  // namespace cricket
