#include "rtc/signaling/kcp/rtm_transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "rtc/signaling/kcp/little_endian.h"

namespace vedodado {
namespace {

constexpr uint8_t kVersion = 3;
constexpr size_t kShortHeader = 12;
constexpr size_t kLongHeader = 20;
constexpr uint8_t kPlainType = 100;

size_t Round4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

RtmTransport::Flags RtmTransport::ParseFlags(uint8_t b) {
  Flags f;
  f.dir = b & 0x80;
  f.binary = b & 0x40;
  f.first_marker = b & 0x20;
  f.second_marker = b & 0x10;
  f.first_fragment = b & 0x08;
  f.third_marker = b & 0x04;
  f.further = b & 0x02;
  return f;
}

RtmTransport::RtmTransport(int32_t mode, Output output, bool first_marker, bool second_marker,
                           Clock clock)
    : mode_(mode),
      output_(std::move(output)),
      first_marker_(first_marker),
      second_marker_(second_marker),
      clock_(std::move(clock)) {}

RtmTransport::~RtmTransport() = default;

int64_t RtmTransport::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t RtmTransport::Send(const std::shared_ptr<RtmMessage>& message) {
  if (!message) return 0;
  const RtmMessage& m = *message;
  const bool identity = m.type != kPlainType;
  // Options of the first fragment; texts are cut to 255 bytes.
  std::vector<uint8_t> options;
  auto text_option = [&](uint8_t type, const std::string& value) {
    if (value.empty()) return;
    const size_t n = std::min(value.size(), kMaxOptionText);
    const size_t at = options.size();
    options.resize(at + Round4(2 + n), 0);
    options[at] = type;
    options[at + 1] = static_cast<uint8_t>(n);
    std::memcpy(&options[at + 2], value.data(), n);
  };
  auto int_option = [&](uint8_t type, int64_t value) {
    if (value == 0) return;
    const size_t at = options.size();
    options.resize(at + 12, 0);
    options[at] = type;
    options[at + 1] = 8;
    kcp::Put64(&options[at + 2], value);
  };
  if (identity) {
    text_option(0, m.from);
    text_option(1, m.to);
    text_option(2, m.room);
    text_option(3, m.app);
    if (m.dir != 0) {
      int_option(4, m.s2s_time);
      int_option(5, m.s2e_time);
      int_option(6, m.time);
    } else {
      int_option(6, Now());
    }
  }
  const size_t first_header = identity ? kLongHeader + options.size() : kShortHeader;
  // The first fragment's payload shrinks when long options would not fit.
  const size_t first_cap = std::min(kMaxPayload, kPacketSize - first_header - 2);
  const size_t n = m.msg.size();
  size_t fragments = 1;
  if (n > first_cap) fragments += (n - first_cap + kMaxPayload - 1) / kMaxPayload;
  const uint32_t sequence = send_counter_++;
  uint8_t base_flags = 0;
  if (m.dir != 0) base_flags |= 0x80;
  if (m.binary) base_flags |= 0x40;
  if (first_marker_) base_flags |= 0x20;
  if (second_marker_) base_flags |= 0x10;
  if (third_marker_) base_flags |= 0x04;
  if (m.further_flag) base_flags |= 0x02;
  size_t offset = 0;
  std::vector<uint8_t> packet(kPacketSize);
  for (size_t i = 0; i < fragments; ++i) {
    std::fill(packet.begin(), packet.end(), 0);
    const bool first = i == 0;
    const size_t header = first ? first_header : kShortHeader;
    packet[0] = kVersion;
    packet[1] = static_cast<uint8_t>(m.type);
    kcp::Put16(&packet[2], static_cast<uint16_t>(header));
    packet[4] = static_cast<uint8_t>(base_flags | (first ? 0x08 : 0));
    kcp::Put16(&packet[6], static_cast<uint16_t>(fragments - i - 1));
    kcp::Put32(&packet[8], sequence);
    if (first && identity) {
      kcp::Put32(&packet[12], static_cast<uint32_t>(m.id));
      if (!options.empty()) std::memcpy(&packet[kLongHeader], options.data(), options.size());
    }
    const size_t cap = first ? first_cap : kMaxPayload;
    const size_t part = std::min(cap, n - offset);
    kcp::Put16(&packet[header], static_cast<uint16_t>(part));
    if (part > 0) std::memcpy(&packet[header + 2], m.msg.data() + offset, part);
    offset += part;
    if (output_) output_(packet.data(), static_cast<int32_t>(header + 2 + part), mode_);
  }
  return 0;
}

int32_t RtmTransport::Input(const uint8_t* data, int32_t size) {
  if (data == nullptr || size < static_cast<int32_t>(kShortHeader)) return -1;
  const int32_t result = FileFragments(data, size);
  // The bounds hold after every input, also one that ends in a fault, and
  // even an input that filed nothing lets a timed-out head give way.
  Prune(Now());
  if (mode_ == 1) MoveOrdered();
  return result;
}

int32_t RtmTransport::FileFragments(const uint8_t* data, int32_t size) {
  size_t left = static_cast<size_t>(size);
  const uint8_t* p = data;
  while (left >= kShortHeader) {
    Fragment f;
    f.version = p[0];
    f.type = p[1];
    f.header_length = kcp::Get16(p + 2);
    f.flags = p[4];
    f.bits = ParseFlags(f.flags);
    f.fragment = kcp::Get16(p + 6);
    f.sequence = kcp::Get32(p + 8);
    const size_t header = f.header_length;
    const bool identity = f.bits.first_fragment && f.type != kPlainType;
    // A header shorter than its fixed part ends the input here.
    if (header < kShortHeader || (identity && header < kLongHeader)) return 0;
    if (left < header + 2) return 0;
    if (identity) {
      f.id = kcp::Get32(p + 12);
      f.err = kcp::Get16(p + 16);
      size_t at = kLongHeader;
      while (at + 2 <= header) {
        const uint8_t type = p[at];
        const size_t len = p[at + 1];
        if (at + 2 + len > header) break;
        const uint8_t* value = p + at + 2;
        switch (type) {
          case 0: f.from.assign(reinterpret_cast<const char*>(value), len); break;
          case 1: f.to.assign(reinterpret_cast<const char*>(value), len); break;
          case 2: f.room.assign(reinterpret_cast<const char*>(value), len); break;
          case 3: f.app.assign(reinterpret_cast<const char*>(value), len); break;
          case 4: if (len >= 8) f.s2s_time = kcp::Get64(value); break;
          case 5: if (len >= 8) f.s2e_time = kcp::Get64(value); break;
          case 6: if (len >= 8) f.time = kcp::Get64(value); break;
          default: break;
        }
        at += Round4(2 + len);
      }
    }
    const size_t payload = kcp::Get16(p + header);
    if (left - header - 2 < payload) return -2;
    if (f.type > kPlainType) return -3;
    if (static_cast<int32_t>(f.sequence - next_expected_) >= 0) {
      f.payload.assign(reinterpret_cast<const char*>(p + header + 2), payload);
      f.arrival = Now();
      InsertFragment(std::move(f));
    }
    p += header + 2 + payload;
    left -= header + 2 + payload;
  }
  return 0;
}

RtmTransport::FragmentList::iterator RtmTransport::EraseWaiting(FragmentList::iterator it) {
  auto arrival = arrivals_.find(it->arrival);
  if (arrival != arrivals_.end()) arrivals_.erase(arrival);
  return rcv_buf_.erase(it);
}

void RtmTransport::PopHead() {
  if (!rcv_buf_.empty()) EraseWaiting(rcv_buf_.begin());
}

void RtmTransport::DropHead() {
  if (rcv_buf_.empty()) return;
  Fragment& head = rcv_buf_.front();
  if (mode_ == 1) {
    if (head.bits.first_fragment && head.complete) {
      MoveHeadMessage();  // a complete message is delivered, not dropped
      return;
    }
    next_expected_ = head.sequence + 1;
    expected_fragment_ = head.fragment - 1;
  }
  PopHead();
}

void RtmTransport::Prune(int64_t now) {
  while (rcv_buf_.size() > kMaxWaiting) DropHead();
  auto expired = [&] { return !arrivals_.empty() && now - *arrivals_.begin() >= kExpiryMs; };
  if (!expired()) return;
  // Messages usually arrive in sequence order, so the oldest wait at the head.
  while (!rcv_buf_.empty() && now - rcv_buf_.front().arrival >= kExpiryMs &&
         !(rcv_buf_.front().bits.first_fragment && rcv_buf_.front().complete)) {
    DropHead();
  }
  if (!expired()) return;
  // An old fragment further back: one pass over the buffer. Complete
  // messages of mode 1 stay; they leave in order.
  for (auto it = rcv_buf_.begin(); it != rcv_buf_.end();) {
    if (it->bits.first_fragment && it->complete) {
      const int32_t count = it->count;
      for (int32_t i = 0; i < count && it != rcv_buf_.end(); ++i) ++it;
      continue;
    }
    it = now - it->arrival >= kExpiryMs ? EraseWaiting(it) : std::next(it);
  }
}

bool RtmTransport::FindComplete(FragmentList::iterator it, FragmentList::iterator& first,
                                FragmentList::iterator& last, bool require_present) const {
  // Toward the head to the first fragment, numbers rising by one.
  FragmentList::iterator f = it;
  while (!(f->bits.first_fragment)) {
    if (f == rcv_buf_.begin()) return false;
    auto prev = std::prev(f);
    if (prev->sequence != f->sequence || prev->fragment != f->fragment + 1) return false;
    f = prev;
  }
  // Toward the tail down to fragment 0.
  FragmentList::iterator l = it;
  while (l->fragment != 0) {
    auto next = std::next(l);
    if (next == rcv_buf_.end() || next->sequence != l->sequence ||
        next->fragment != l->fragment - 1) {
      return false;
    }
    l = next;
  }
  if (require_present) {
    for (auto x = f;; ++x) {
      if (!x->present) return false;
      if (x == l) break;
    }
  }
  first = f;
  last = l;
  return true;
}

void RtmTransport::InsertFragment(Fragment fragment) {
  auto it = rcv_buf_.end();
  while (it != rcv_buf_.begin()) {
    auto prev = std::prev(it);
    if (prev->sequence == fragment.sequence && prev->fragment == fragment.fragment) return;
    const int32_t d = static_cast<int32_t>(fragment.sequence - prev->sequence);
    if (d > 0 || (d == 0 && fragment.fragment < prev->fragment)) break;
    it = prev;
  }
  // Duplicates further toward the head (the walk stops at the insert point).
  for (auto x = it; x != rcv_buf_.end() && x->sequence == fragment.sequence; ++x) {
    if (x->fragment == fragment.fragment) return;
  }
  const int64_t arrival = fragment.arrival;
  arrivals_.insert(arrival);
  auto inserted = rcv_buf_.insert(it, std::move(fragment));
  FragmentList::iterator first;
  FragmentList::iterator last;
  if (!FindComplete(inserted, first, last, mode_ != 1)) {
    if (mode_ == 1) MoveOrdered();
    return;
  }
  const uint32_t sequence = first->sequence;
  if (mode_ == 1) {
    first->complete = true;
    first->count = first->fragment + 1;
    ++complete_waiting_;
    if (sequence == next_expected_) ++next_expected_;
    MoveOrdered();
    return;
  }
  if (sequence == next_expected_) ++next_expected_;
  for (auto x = first;;) {
    const bool end = x == last;
    // The placeholder expires like a fragment that arrived with the last one.
    Fragment placeholder;
    placeholder.sequence = x->sequence;
    placeholder.fragment = x->fragment;
    placeholder.present = false;
    placeholder.arrival = arrival;
    auto old_arrival = arrivals_.find(x->arrival);
    if (old_arrival != arrivals_.end()) arrivals_.erase(old_arrival);
    arrivals_.insert(arrival);
    rcv_queue_.push_back(std::move(*x));
    *x = std::move(placeholder);
    if (end) break;
    ++x;
  }
}

void RtmTransport::MoveHeadMessage() {
  Fragment& head = rcv_buf_.front();
  const int32_t count = head.count;
  next_expected_ = head.sequence + 1;
  expected_fragment_ = -1;
  --complete_waiting_;
  for (int32_t i = 0; i < count && !rcv_buf_.empty(); ++i) {
    rcv_queue_.push_back(std::move(rcv_buf_.front()));
    PopHead();
  }
}

void RtmTransport::MoveOrdered() {
  const int64_t now = Now();
  while (!rcv_buf_.empty()) {
    Fragment& head = rcv_buf_.front();
    if (head.bits.first_fragment && head.complete) {
      MoveHeadMessage();
      continue;
    }
    if (static_cast<uint64_t>(now - head.arrival) >= static_cast<uint64_t>(rcv_timeout_) &&
        complete_waiting_ > 0) {
      next_expected_ = head.sequence + 1;
      expected_fragment_ = head.fragment - 1;
      PopHead();
      continue;
    }
    break;
  }
}

int32_t RtmTransport::PeekSize() const {
  if (rcv_queue_.empty()) return -1;
  const Fragment& head = rcv_queue_.front();
  if (head.fragment == 0) return static_cast<int32_t>(head.payload.size());
  if (rcv_queue_.size() < static_cast<size_t>(head.fragment) + 1) return -1;
  size_t total = 0;
  for (const Fragment& f : rcv_queue_) {
    total += f.payload.size();
    if (f.fragment == 0) break;
  }
  return static_cast<int32_t>(total);
}

int32_t RtmTransport::Recv(const std::shared_ptr<RtmMessage>& message) {
  if (rcv_queue_.empty()) return -1;
  if (PeekSize() < 0 || !message) return -2;
  RtmMessage& m = *message;
  int32_t total = 0;
  while (!rcv_queue_.empty()) {
    Fragment f = std::move(rcv_queue_.front());
    rcv_queue_.pop_front();
    if (f.bits.first_fragment) {
      m.version = f.version;
      m.type = f.type;
      m.dir = f.bits.dir ? 1 : 0;
      m.binary = f.bits.binary;
      if (f.type != kPlainType) {
        m.room = f.room;
        m.id = f.id;
        m.err = f.err;
        m.from = f.from;
        m.to = f.to;
        m.time = f.time;
        m.s2e_time = f.s2e_time;
        m.s2s_time = f.s2s_time;
        m.app = f.app;
        m.identity_filled = true;
      }
    }
    m.received_mode = mode_;
    m.msg.append(f.payload);
    total += static_cast<int32_t>(f.payload.size());
    if (f.fragment == 0) break;
  }
  if (mode_ == 1) {
    MoveOrdered();
  } else {
    // Placeholders at the head go at the first pass.
    const int64_t now = Now();
    while (!rcv_buf_.empty() &&
           (!rcv_buf_.front().present || now - rcv_buf_.front().arrival >= kExpiryMs ||
            rcv_buf_.size() > kMaxWaiting)) {
      PopHead();
    }
  }
  return total;
}

}  // namespace vedodado
