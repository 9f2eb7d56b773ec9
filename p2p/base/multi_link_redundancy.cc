#include "p2p/base/multi_link_redundancy.h"

#include <algorithm>
#include <cstring>

namespace cricket {

bool ParseMultiLinkHeader(const uint8_t* data, size_t size, uint16_t* sequence) {
  if (!data || size < kMultiLinkHeaderSize || data[0] != kMultiLinkMarker) return false;
  *sequence = static_cast<uint16_t>((data[1] << 8) | data[2]);
  return true;
}

void WriteMultiLinkHeader(uint16_t sequence, uint8_t* out) {
  out[0] = kMultiLinkMarker;
  out[1] = static_cast<uint8_t>(sequence >> 8);
  out[2] = static_cast<uint8_t>(sequence & 0xFF);
  out[3] = 0;
}

MultiLinkDuplicateWindow::MultiLinkDuplicateWindow() = default;

bool MultiLinkDuplicateWindow::IsSet(uint16_t seq) const {
  return bits_ && (bits_[seq >> 6] >> (seq & 63) & 1u) != 0;
}

void MultiLinkDuplicateWindow::Set(uint16_t seq) { bits_[seq >> 6] |= uint64_t{1} << (seq & 63); }

// The partial words at both ends by mask, the whole words between them by
// at most two block clears (the range may wrap at 65536).
void MultiLinkDuplicateWindow::ClearRange(uint16_t first, uint32_t count) {
  const unsigned bit = first & 63;
  if (bit != 0 && count > 0) {
    const uint32_t n = std::min<uint32_t>(64 - bit, count);
    const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
    bits_[first >> 6] &= ~mask;
    first = static_cast<uint16_t>(first + n);
    count -= n;
  }
  while (count >= 64) {
    const size_t word = first >> 6;
    const size_t words = std::min<size_t>(count / 64, kWords - word);
    std::memset(&bits_[word], 0, words * sizeof(uint64_t));
    first = static_cast<uint16_t>(first + words * 64);
    count -= static_cast<uint32_t>(words * 64);
  }
  if (count > 0) bits_[first >> 6] &= ~((uint64_t{1} << count) - 1);
}

MultiLinkDuplicateWindow::Result MultiLinkDuplicateWindow::Accept(uint16_t seq, uint16_t* step) {
  Result result = Result::kInWindow;
  *step = 0;
  if (!bits_) {
    bits_.reset(new uint64_t[kWords]);
    std::memset(bits_.get(), 0, kWords * sizeof(uint64_t));
    newest_ = seq;
    left_ = static_cast<uint16_t>(seq - 32768);
    result = Result::kFirst;
  } else {
    uint16_t s = static_cast<uint16_t>(seq - newest_);
    if (s >= 1 && s <= 32767) {
      // The numbers that leave the window are cleared for their next turn.
      ClearRange(left_, s);
      newest_ = seq;
      left_ = static_cast<uint16_t>(seq - 32768);
      *step = s;
      result = Result::kNewer;
    }
  }
  if (IsSet(seq)) return Result::kDuplicate;
  Set(seq);
  return result;
}

}  // namespace cricket
