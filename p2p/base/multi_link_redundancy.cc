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

// Word by word: at most kWords + 1 steps whatever `count` is.
void MultiLinkDuplicateWindow::ClearRange(uint16_t first, uint32_t count) {
  while (count > 0) {
    const unsigned bit = first & 63;
    const uint32_t n = std::min<uint32_t>(64 - bit, count);
    const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
    bits_[first >> 6] &= ~mask;
    first = static_cast<uint16_t>(first + n);
    count -= n;
  }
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
