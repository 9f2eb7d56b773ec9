#include "p2p/base/multi_link_redundancy.h"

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
  return bits_ && (bits_[seq >> 3] & (1u << (seq & 7))) != 0;
}

void MultiLinkDuplicateWindow::Set(uint16_t seq) {
  bits_[seq >> 3] = static_cast<uint8_t>(bits_[seq >> 3] | (1u << (seq & 7)));
}

void MultiLinkDuplicateWindow::ClearBit(uint16_t seq) {
  bits_[seq >> 3] = static_cast<uint8_t>(bits_[seq >> 3] & ~(1u << (seq & 7)));
}

MultiLinkDuplicateWindow::Result MultiLinkDuplicateWindow::Accept(uint16_t seq, uint16_t* step) {
  Result result = Result::kInWindow;
  *step = 0;
  if (!bits_) {
    bits_.reset(new uint8_t[65536 / 8]);
    std::memset(bits_.get(), 0, 65536 / 8);
    newest_ = seq;
    left_ = static_cast<uint16_t>(seq - 32768);
    result = Result::kFirst;
  } else {
    uint16_t s = static_cast<uint16_t>(seq - newest_);
    if (s >= 1 && s <= 32767) {
      for (uint16_t i = 0; i < s; ++i) ClearBit(static_cast<uint16_t>(left_ + i));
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
