#include "rtc/signaling/kcp/kcp_protocol.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "rtc/signaling/kcp/little_endian.h"

namespace vedodado::kcp {
namespace {

constexpr uint32_t kAskSend = 1;
constexpr uint32_t kAskTell = 2;
constexpr uint32_t kProbeInit = 7000;
constexpr uint32_t kProbeLimit = 120000;
constexpr int32_t kRtoMax = 60000;
constexpr int32_t kRtoNoDelay = 30;
constexpr int32_t kRtoMin = 100;

int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace

void SegmentHeader::Write(uint8_t* out) const {
  Put16(out, conv);
  out[2] = flags;
  out[3] = cmd;
  Put16(out + 4, frg);
  Put16(out + 6, wnd);
  Put32(out + 8, ts);
  Put32(out + 12, sn);
  Put32(out + 16, una);
  Put32(out + 20, len);
}

SegmentHeader SegmentHeader::Read(const uint8_t* in) {
  SegmentHeader h;
  h.conv = Get16(in);
  h.flags = in[2];
  h.cmd = in[3];
  h.frg = Get16(in + 4);
  h.wnd = Get16(in + 6);
  h.ts = Get32(in + 8);
  h.sn = Get32(in + 12);
  h.una = Get32(in + 16);
  h.len = Get32(in + 20);
  return h;
}

KcpControlBlock::KcpControlBlock(uint32_t conv, bool reliable, bool ordered, Output output)
    : conv_(conv), reliable_(reliable), ordered_(ordered), output_(std::move(output)) {
  buffer_.reserve(static_cast<size_t>(mtu_) * 3);
}

int32_t KcpControlBlock::SetMtu(int32_t mtu) {
  if (mtu < 50) return -1;
  mtu_ = mtu;
  mss_ = static_cast<uint32_t>(mtu) - kHeaderSize;
  buffer_.reserve(static_cast<size_t>(mtu_) * 3);
  return 0;
}

void KcpControlBlock::SetNoDelay(int32_t nodelay, int32_t interval, int32_t resend, int32_t nc) {
  if (nodelay >= 0) {
    nodelay_ = nodelay;
    rx_minrto_ = nodelay ? kRtoNoDelay : kRtoMin;
  }
  if (interval >= 0) interval_ = static_cast<uint32_t>(std::clamp(interval, 10, 5000));
  if (resend >= 0) fastresend_ = static_cast<uint32_t>(resend);
  if (nc >= 0) nocwnd_ = nc != 0;
}

void KcpControlBlock::SetWindow(uint32_t send, uint32_t receive) {
  if (send > 0) snd_wnd_ = send;
  if (receive > 0) rcv_wnd_ = std::max(receive, kMinRcvWnd);
}

int32_t KcpControlBlock::Send(const uint8_t* data, int32_t size) {
  if (size < 0) return -1;
  const uint32_t len = static_cast<uint32_t>(size);
  const uint32_t count = len <= mss_ ? 1 : (len + mss_ - 1) / mss_;
  if (count > static_cast<uint32_t>(kMaxFragments)) return -2;
  const bool flagged = !(reliable_ && ordered_);
  for (uint32_t i = 0; i < count; ++i) {
    Segment seg;
    const uint32_t part = std::min(mss_, len - i * mss_);
    if (part > 0) seg.data.assign(reinterpret_cast<const char*>(data) + i * mss_, part);
    seg.h.frg = static_cast<uint16_t>(count - i - 1);
    if (flagged) {
      seg.h.flags = static_cast<uint8_t>((reliable_ ? 0 : kFlagUnreliable) |
                                         (ordered_ ? 0 : kFlagUnordered) | (i == 0 ? kFlagFirst : 0));
    }
    snd_queue_.push_back(std::move(seg));
  }
  return 0;
}

void KcpControlBlock::UpdateAck(int32_t rtt) {
  // A peer's echoed time stamp is outside input: work in 64 bits so that
  // any sample stays defined, and keep the estimates in 32-bit range.
  const int64_t sample = rtt;
  int64_t srtt = rx_srtt_;
  int64_t rttval = rx_rttval_;
  if (srtt == 0) {
    srtt = sample;
    rttval = sample / 2;
  } else {
    const int64_t delta = sample > srtt ? sample - srtt : srtt - sample;
    rttval = (3 * rttval + delta) / 4;
    srtt = std::max<int64_t>(1, (7 * srtt + sample) / 8);
  }
  rx_srtt_ = static_cast<int32_t>(std::min<int64_t>(srtt, INT32_MAX));
  rx_rttval_ = static_cast<int32_t>(std::min<int64_t>(rttval, INT32_MAX));
  const int64_t rto = srtt + std::max<int64_t>(interval_, 4 * rttval);
  rx_rto_ = static_cast<int32_t>(std::clamp<int64_t>(rto, rx_minrto_, kRtoMax));
}

void KcpControlBlock::ShrinkBuf() { snd_una_ = snd_buf_.empty() ? snd_nxt_ : snd_buf_.front().h.sn; }

void KcpControlBlock::ParseAck(uint32_t sn) {
  if (Diff(sn, snd_una_) < 0 || Diff(sn, snd_nxt_) >= 0) return;
  for (auto it = snd_buf_.begin(); it != snd_buf_.end(); ++it) {
    if (it->h.sn == sn) {
      snd_buf_.erase(it);
      return;
    }
    if (Diff(sn, it->h.sn) < 0) return;
  }
}

void KcpControlBlock::ParseUna(uint32_t una) {
  while (!snd_buf_.empty() && Diff(una, snd_buf_.front().h.sn) > 0) snd_buf_.pop_front();
}

void KcpControlBlock::ParseFastack(uint32_t sn, uint32_t ts) {
  if (Diff(sn, snd_una_) < 0 || Diff(sn, snd_nxt_) >= 0) return;
  for (Segment& seg : snd_buf_) {
    if (Diff(sn, seg.h.sn) < 0) break;
    if (sn != seg.h.sn && Diff(seg.h.ts, ts) <= 0) ++seg.fastack;
  }
}

int32_t KcpControlBlock::Input(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize) return -1;
  const uint32_t prev_una = snd_una_;
  bool have_ack = false;
  uint32_t max_ack = 0;
  uint32_t latest_ts = 0;
  while (size >= kHeaderSize) {
    const SegmentHeader h = SegmentHeader::Read(data);
    data += kHeaderSize;
    size -= kHeaderSize;
    if (h.conv != static_cast<uint16_t>(conv_)) return -1;
    if (h.len > size) return -2;
    if (h.cmd < kCmdPush || h.cmd > kCmdWins) return -3;
    rmt_wnd_ = h.wnd;
    ParseUna(h.una);
    ShrinkBuf();
    if (h.cmd == kCmdAck) {
      if (Diff(current_, h.ts) >= 0) UpdateAck(Diff(current_, h.ts));
      ParseAck(h.sn);
      ShrinkBuf();
      if (!have_ack || Diff(h.ts, latest_ts) > 0) {
        have_ack = true;
        max_ack = h.sn;
        latest_ts = h.ts;
      }
    } else if (h.cmd == kCmdPush) {
      if (Diff(h.sn, rcv_nxt_ + rcv_wnd_) < 0) {
        acklist_.emplace_back(h.sn, h.ts);
        if (Diff(h.sn, rcv_nxt_) >= 0) {
          Segment seg;
          seg.h = h;
          seg.arrival = current_;
          seg.data.assign(reinterpret_cast<const char*>(data), h.len);
          ParseData(std::move(seg));
        }
      }
    } else if (h.cmd == kCmdWask) {
      probe_ |= kAskTell;
    }
    data += h.len;
    size -= h.len;
  }
  if (have_ack) ParseFastack(max_ack, latest_ts);
  if (Diff(snd_una_, prev_una) > 0 && cwnd_ < rmt_wnd_) {
    const uint32_t mss = mss_;
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss;
    } else {
      if (incr_ < mss) incr_ = mss;
      incr_ += (mss * mss) / incr_ + (mss / 16);
      if ((cwnd_ + 1) * mss <= incr_) cwnd_ = (incr_ + mss - 1) / (mss > 0 ? mss : 1);
    }
    if (cwnd_ > rmt_wnd_) {
      cwnd_ = rmt_wnd_;
      incr_ = rmt_wnd_ * mss;
    }
  }
  return 0;
}

void KcpControlBlock::ParseData(Segment segment) {
  const uint32_t sn = segment.h.sn;
  if (!ordered_ && received_.count(sn) != 0) return;  // delivered or waiting already
  auto it = rcv_buf_.end();
  while (it != rcv_buf_.begin()) {
    auto prev = std::prev(it);
    if (prev->h.sn == sn) return;  // duplicate
    if (Diff(sn, prev->h.sn) > 0) break;
    it = prev;
  }
  rcv_buf_.insert(it, std::move(segment));
  if (!ordered_) received_.insert(sn);
  MoveReceived();
}

void KcpControlBlock::MoveReceived() {
  if (reliable_ && ordered_) {
    MoveReliable();
  } else if (ordered_) {
    MoveUnreliableOrdered();
  } else {
    MoveUnordered();
  }
}

void KcpControlBlock::MoveReliable() {
  while (!rcv_buf_.empty() && rcv_buf_.front().h.sn == rcv_nxt_ &&
         rcv_queue_.size() < rcv_wnd_) {
    rcv_queue_.push_back(std::move(rcv_buf_.front()));
    rcv_buf_.pop_front();
    ++rcv_nxt_;
  }
}

size_t KcpControlBlock::CompleteAt(std::list<Segment>::iterator it) const {
  if (it == rcv_buf_.end() || (it->h.flags & kFlagFirst) == 0) return 0;
  const uint32_t first = it->h.sn;
  const uint32_t frg = it->h.frg;
  size_t count = 0;
  for (uint32_t k = 0; k <= frg; ++k, ++it, ++count) {
    if (it == rcv_buf_.end() || it->h.sn != first + k || it->h.frg != frg - k) return 0;
  }
  return count;
}

void KcpControlBlock::MoveUnreliableOrdered() {
  while (!rcv_buf_.empty()) {
    const size_t count = CompleteAt(rcv_buf_.begin());
    if (count > 0) {
      const uint32_t next = rcv_buf_.front().h.sn + static_cast<uint32_t>(count);
      for (size_t i = 0; i < count; ++i) {
        rcv_queue_.push_back(std::move(rcv_buf_.front()));
        rcv_buf_.pop_front();
      }
      if (Diff(next, rcv_nxt_) > 0) rcv_nxt_ = next;
      continue;
    }
    const Segment& head = rcv_buf_.front();
    if (Diff(current_, head.arrival) < static_cast<int32_t>(rcv_timeout_)) return;
    bool complete_behind = false;
    for (auto it = std::next(rcv_buf_.begin()); it != rcv_buf_.end() && !complete_behind; ++it) {
      complete_behind = CompleteAt(it) > 0;
    }
    if (!complete_behind) return;
    if (Diff(head.h.sn + 1, rcv_nxt_) > 0) rcv_nxt_ = head.h.sn + 1;
    rcv_buf_.pop_front();
  }
}

void KcpControlBlock::MoveUnordered() {
  // Expired fragments, and the oldest beyond the receive window, go first.
  while (!rcv_buf_.empty()) {
    const Segment& head = rcv_buf_.front();
    const bool expired = Diff(current_, head.arrival) >= static_cast<int32_t>(kUnorderedExpiryMs);
    if (!expired && rcv_buf_.size() <= rcv_wnd_) break;
    if (Diff(head.h.sn + 1, rcv_nxt_) > 0) rcv_nxt_ = head.h.sn + 1;
    rcv_buf_.pop_front();
  }
  for (auto it = rcv_buf_.begin(); it != rcv_buf_.end();) {
    const size_t count = CompleteAt(it);
    if (count == 0) {
      ++it;
      continue;
    }
    for (size_t i = 0; i < count; ++i) {
      rcv_queue_.push_back(std::move(*it));
      it = rcv_buf_.erase(it);
    }
  }
  while (!received_.empty()) {
    auto it = received_.begin();
    if (Diff(*it, rcv_nxt_) < 0) {
      received_.erase(it);
    } else if (*it == rcv_nxt_) {
      received_.erase(it);
      ++rcv_nxt_;
    } else {
      break;
    }
  }
}

int32_t KcpControlBlock::PeekSize() const {
  if (rcv_queue_.empty()) return -1;
  const Segment& head = rcv_queue_.front();
  if (head.h.frg == 0) return static_cast<int32_t>(head.data.size());
  if (rcv_queue_.size() < static_cast<size_t>(head.h.frg) + 1) return -1;
  size_t total = 0;
  for (const Segment& seg : rcv_queue_) {
    total += seg.data.size();
    if (seg.h.frg == 0) break;
  }
  return static_cast<int32_t>(total);
}

int32_t KcpControlBlock::Recv(uint8_t* buffer, int32_t size) {
  if (rcv_queue_.empty()) return -1;
  const int32_t peek = PeekSize();
  if (peek < 0) return -2;
  if (peek > size) return -3;
  const bool recover = rcv_queue_.size() >= rcv_wnd_;
  int32_t written = 0;
  while (!rcv_queue_.empty()) {
    Segment& seg = rcv_queue_.front();
    if (!seg.data.empty()) std::memcpy(buffer + written, seg.data.data(), seg.data.size());
    written += static_cast<int32_t>(seg.data.size());
    const bool last = seg.h.frg == 0;
    rcv_queue_.pop_front();
    if (last) break;
  }
  MoveReceived();
  if (recover && rcv_queue_.size() < rcv_wnd_) probe_ |= kAskTell;
  return written;
}

uint16_t KcpControlBlock::WndUnused() const {
  const size_t used = rcv_queue_.size();
  if (used >= rcv_wnd_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(rcv_wnd_ - used, 0xFFFF));
}

void KcpControlBlock::Emit(std::vector<uint8_t>& buffer, const SegmentHeader& h,
                           const std::string& data) {
  if (buffer.size() + kHeaderSize + data.size() > static_cast<size_t>(mtu_) && !buffer.empty()) {
    output_(buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.clear();
  }
  const size_t at = buffer.size();
  buffer.resize(at + kHeaderSize);
  h.Write(buffer.data() + at);
  buffer.insert(buffer.end(), data.begin(), data.end());
}

void KcpControlBlock::Flush() {
  if (!updated_) return;
  if (!ordered_ || !reliable_) MoveReceived();
  std::vector<uint8_t>& buffer = buffer_;
  buffer.clear();
  SegmentHeader control;
  control.conv = static_cast<uint16_t>(conv_);
  control.cmd = kCmdAck;
  control.wnd = WndUnused();
  control.una = rcv_nxt_;
  static const std::string kEmpty;
  for (const auto& [sn, ts] : acklist_) {
    control.sn = sn;
    control.ts = ts;
    Emit(buffer, control, kEmpty);
  }
  acklist_.clear();

  if (rmt_wnd_ == 0) {
    if (probe_wait_ == 0) {
      probe_wait_ = kProbeInit;
      ts_probe_ = current_ + probe_wait_;
    } else if (Diff(current_, ts_probe_) >= 0) {
      probe_wait_ = std::min(kProbeLimit, std::max(kProbeInit, probe_wait_ + probe_wait_ / 2));
      ts_probe_ = current_ + probe_wait_;
      probe_ |= kAskSend;
    }
  } else {
    ts_probe_ = 0;
    probe_wait_ = 0;
  }
  control.sn = 0;
  control.ts = 0;
  if (probe_ & kAskSend) {
    control.cmd = kCmdWask;
    Emit(buffer, control, kEmpty);
  }
  if (probe_ & kAskTell) {
    control.cmd = kCmdWins;
    Emit(buffer, control, kEmpty);
  }
  probe_ = 0;

  uint32_t limit = std::min(snd_wnd_, rmt_wnd_);
  if (!nocwnd_) limit = std::min(cwnd_, limit);
  while (Diff(snd_nxt_, snd_una_ + limit) < 0 && !snd_queue_.empty()) {
    Segment seg = std::move(snd_queue_.front());
    snd_queue_.pop_front();
    seg.h.conv = static_cast<uint16_t>(conv_);
    seg.h.cmd = kCmdPush;
    seg.h.wnd = control.wnd;
    seg.h.ts = current_;
    seg.h.sn = snd_nxt_++;
    seg.h.una = rcv_nxt_;
    seg.h.len = static_cast<uint32_t>(seg.data.size());
    seg.resend_ts = current_;
    seg.rto = static_cast<uint32_t>(rx_rto_);
    snd_buf_.push_back(std::move(seg));
  }

  const uint32_t resent = fastresend_ > 0 ? fastresend_ : 0xFFFFFFFFu;
  const uint32_t rtomin = nodelay_ == 0 ? static_cast<uint32_t>(rx_rto_ >> 3) : 0;
  bool lost = false;
  bool change = false;
  for (auto it = snd_buf_.begin(); it != snd_buf_.end();) {
    Segment& seg = *it;
    bool send = false;
    const bool spent = !reliable_ && max_trans_ > 0 && seg.xmit >= static_cast<uint32_t>(max_trans_);
    if (seg.xmit == 0) {
      send = true;
      seg.xmit = 1;
      seg.rto = static_cast<uint32_t>(rx_rto_);
      seg.resend_ts = current_ + seg.rto + rtomin;
    } else if (Diff(current_, seg.resend_ts) >= 0) {
      if (spent) {
        it = snd_buf_.erase(it);
        continue;
      }
      send = true;
      ++seg.xmit;
      if (nodelay_ == 0) {
        seg.rto += std::max(seg.rto, static_cast<uint32_t>(rx_rto_));
      } else if (nodelay_ == 1) {
        seg.rto += seg.rto / 2;
      } else {
        seg.rto += static_cast<uint32_t>(rx_rto_) / 2;
      }
      seg.resend_ts = current_ + seg.rto;
      lost = true;
    } else if (seg.fastack >= resent && (fastlimit_ <= 0 || seg.xmit <= static_cast<uint32_t>(fastlimit_))) {
      if (spent) {
        it = snd_buf_.erase(it);
        continue;
      }
      send = true;
      ++seg.xmit;
      seg.fastack = 0;
      seg.resend_ts = current_ + seg.rto;
      change = true;
    }
    if (send) {
      seg.h.ts = current_;
      seg.h.wnd = control.wnd;
      seg.h.una = rcv_nxt_;
      Emit(buffer, seg.h, seg.data);
      if (seg.xmit >= dead_link_) dead_ = true;
    }
    ++it;
  }
  if (!buffer.empty()) {
    output_(buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.clear();
  }
  if (change) {
    ssthresh_ = std::max<uint32_t>((snd_nxt_ - snd_una_) / 2, 2);
    cwnd_ = ssthresh_ + resent;
    incr_ = cwnd_ * mss_;
  }
  if (lost) {
    ssthresh_ = std::max<uint32_t>(limit / 2, 2);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

void KcpControlBlock::Update(uint32_t now_ms) {
  current_ = now_ms;
  // The unreliable receivers also give way to time.
  if (!ordered_ || !reliable_) MoveReceived();
  if (!updated_) {
    updated_ = true;
    ts_flush_ = current_;
  }
  int32_t slap = Diff(current_, ts_flush_);
  if (slap >= 10000 || slap < -10000) {
    ts_flush_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    ts_flush_ += interval_;
    if (Diff(current_, ts_flush_) >= 0) ts_flush_ = current_ + interval_;
    Flush();
  }
}

}  // namespace vedodado::kcp
