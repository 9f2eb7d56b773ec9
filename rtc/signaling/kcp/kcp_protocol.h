// One KCP conversation: the automatic-repeat-request protocol with the
// segment header of this system (16-bit conversation id, a flags byte and a
// 16-bit fragment count) and two unreliable delivery modes.
//
// Segment header, 24 bytes, little-endian: conv (16), flags (8), cmd (8),
// frg (16), wnd (16), ts (32), sn (32), una (32), len (32). Flags: 0x80
// unreliable, 0x40 unordered, 0x20 first fragment of a message; all 0 on
// reliable ordered conversations and on acknowledgement and window segments.
//
// An unreliable conversation drops a data segment once it has been sent the
// maximum number of times. Its ordered receiver delivers a complete message
// at the head of the buffer even after gaps, and discards an incomplete head
// once it has waited the receive time-out while a complete message waits
// behind it; its unordered receiver delivers each message once complete and
// discards fragments older than 10000 ms or beyond the receive window.
//
// Not thread-safe: one thread drives a conversation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vedodado::kcp {

inline constexpr uint8_t kCmdPush = 81;
inline constexpr uint8_t kCmdAck = 82;
inline constexpr uint8_t kCmdWask = 83;
inline constexpr uint8_t kCmdWins = 84;
inline constexpr uint8_t kFlagUnreliable = 0x80;
inline constexpr uint8_t kFlagUnordered = 0x40;
inline constexpr uint8_t kFlagFirst = 0x20;
inline constexpr size_t kHeaderSize = 24;
inline constexpr int32_t kMaxFragments = 32767;
inline constexpr uint32_t kMinRcvWnd = 32768;
inline constexpr int32_t kDefaultMtu = 1400;
inline constexpr uint32_t kUnorderedExpiryMs = 10000;

struct SegmentHeader {
  uint16_t conv = 0;
  uint8_t flags = 0;
  uint8_t cmd = 0;
  uint16_t frg = 0;
  uint16_t wnd = 0;
  uint32_t ts = 0;
  uint32_t sn = 0;
  uint32_t una = 0;
  uint32_t len = 0;

  void Write(uint8_t* out) const;
  // Reads 24 bytes; the caller checks the size.
  static SegmentHeader Read(const uint8_t* in);
};

class KcpControlBlock {
 public:
  using Output = std::function<void(const uint8_t* data, int32_t size)>;

  KcpControlBlock(uint32_t conv, bool reliable, bool ordered, Output output);

  // Queues one message. 0, or -1 for a negative size, -2 for more than
  // 32767 fragments.
  int32_t Send(const uint8_t* data, int32_t size);
  // Feeds one datagram. 0, -1 (short or foreign conversation), -2 (a length
  // beyond the data), -3 (an unknown command). Segments before a fault stay.
  int32_t Input(const uint8_t* data, size_t size);
  // Size of the next complete message, or -1.
  int32_t PeekSize() const;
  // Takes the next complete message: its size, -1 none, -2 incomplete,
  // -3 buffer too small.
  int32_t Recv(uint8_t* buffer, int32_t size);
  void Update(uint32_t now_ms);
  void Flush();

  void SetOutput(Output output) { output_ = std::move(output); }
  // Refused (-1) below 50 bytes.
  int32_t SetMtu(int32_t mtu);
  void SetNoDelay(int32_t nodelay, int32_t interval, int32_t resend, int32_t nc);
  void SetWindow(uint32_t send, uint32_t receive);
  void SetRcvTimeout(int32_t ms) { rcv_timeout_ = ms < 0 ? 0 : static_cast<uint32_t>(ms); }
  void SetMaxTrans(int32_t count) { max_trans_ = count; }

  uint32_t conv() const { return conv_; }
  uint32_t snd_una() const { return snd_una_; }
  uint32_t snd_nxt() const { return snd_nxt_; }
  uint32_t rcv_nxt() const { return rcv_nxt_; }
  int32_t mtu() const { return mtu_; }
  int32_t waiting_send() const { return static_cast<int32_t>(snd_queue_.size()); }
  int32_t in_flight() const { return static_cast<int32_t>(snd_buf_.size()); }
  int32_t srtt() const { return rx_srtt_; }
  int32_t rto() const { return rx_rto_; }
  bool dead_link() const { return dead_; }

 private:
  struct Segment {
    SegmentHeader h;
    uint32_t resend_ts = 0;
    uint32_t rto = 0;
    uint32_t fastack = 0;
    uint32_t xmit = 0;
    uint32_t arrival = 0;
    std::string data;
  };

  uint16_t WndUnused() const;
  void UpdateAck(int32_t rtt);
  void ParseAck(uint32_t sn);
  void ParseUna(uint32_t una);
  void ParseFastack(uint32_t sn, uint32_t ts);
  void ShrinkBuf();
  void ParseData(Segment segment);
  // Moves deliverable messages from the receive buffer to the queue.
  void MoveReceived();
  void MoveReliable();
  void MoveUnreliableOrdered();
  void MoveUnordered();
  // Length of the complete message starting at `it`, in segments, or 0.
  size_t CompleteAt(std::list<Segment>::iterator it) const;
  void Emit(std::vector<uint8_t>& buffer, const SegmentHeader& h, const std::string& data);

  const uint32_t conv_;
  const bool reliable_;
  const bool ordered_;
  Output output_;
  int32_t mtu_ = kDefaultMtu;
  uint32_t mss_ = kDefaultMtu - kHeaderSize;
  uint32_t snd_una_ = 0;
  uint32_t snd_nxt_ = 0;
  uint32_t rcv_nxt_ = 0;
  uint32_t ssthresh_ = 2;
  int32_t rx_rttval_ = 0;
  int32_t rx_srtt_ = 0;
  int32_t rx_rto_ = 200;
  int32_t rx_minrto_ = 100;
  uint32_t snd_wnd_ = 32;
  uint32_t rcv_wnd_ = kMinRcvWnd;
  uint32_t rmt_wnd_ = kMinRcvWnd;
  uint32_t cwnd_ = 1;
  uint32_t incr_ = 0;
  uint32_t probe_ = 0;
  uint32_t probe_wait_ = 0;
  uint32_t ts_probe_ = 0;
  uint32_t current_ = 0;
  uint32_t interval_ = 100;
  uint32_t ts_flush_ = 100;
  bool updated_ = false;
  int32_t nodelay_ = 0;
  uint32_t fastresend_ = 0;
  int32_t fastlimit_ = 5;
  bool nocwnd_ = false;
  uint32_t dead_link_ = 20;
  bool dead_ = false;
  uint32_t rcv_timeout_ = 30;
  int32_t max_trans_ = 10;
  std::deque<Segment> snd_queue_;
  std::deque<Segment> snd_buf_;
  std::list<Segment> rcv_buf_;
  std::deque<Segment> rcv_queue_;
  std::vector<std::pair<uint32_t, uint32_t>> acklist_;
  std::set<uint32_t> received_;  // unordered: sequence numbers seen at or above rcv_nxt
  std::vector<uint8_t> buffer_;
};

}  // namespace vedodado::kcp
