// Real-time messages as binary packets and back. Each packet: version,
// type, header length H, flags, fragments still to come, message sequence,
// and on a message's first fragment (type other than 100) the id, the error
// code and type-length-value options ("from", "to", "room", "app" and three
// times); then the payload length and at most 1100 payload bytes. Mode 1
// waits for an incomplete message at most the receive time-out and delivers
// in order; mode 2 delivers each message once complete. In both modes a
// fragment that has waited 10000 ms is dropped, and at most 32768 fragments
// wait: both bounds hold on every input, so a stream of fragments that never
// complete costs bounded memory. No retransmission: the carrying channel
// decides reliability. One thread uses an instance.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace vedodado {

// The real-time message as the transport reads and fills it.
struct RtmMessage {
  int32_t dir = 0;
  bool binary = false;
  int32_t type = 0;  // 100: no identity fields
  int64_t id = 0;    // 32 bits travel
  int32_t err = 0;   // 16 bits travel
  std::string from;
  std::string to;
  std::string room;
  std::string app;
  int64_t time = 0;
  int64_t s2e_time = 0;
  int64_t s2s_time = 0;
  std::string msg;
  // Sending side: 1 ordered, 2 unordered; the further flag travels as bit 1.
  int32_t delivery_mode = 1;
  bool further_flag = false;
  // Receiving side.
  int32_t version = 0;
  int32_t received_mode = 0;
  bool identity_filled = false;
};

class RtmTransport {
 public:
  static constexpr size_t kMaxPayload = 1100;
  static constexpr size_t kPacketSize = 1500;
  static constexpr size_t kMaxOptionText = 255;
  static constexpr int64_t kExpiryMs = 10000;
  static constexpr size_t kMaxWaiting = 32768;

  using Output = std::function<void(const uint8_t* data, int32_t size, int32_t mode)>;
  using Clock = std::function<int64_t()>;  // monotonic ms

  struct Flags {
    bool dir = false;
    bool binary = false;
    bool first_marker = false;
    bool second_marker = false;
    bool first_fragment = false;
    bool third_marker = false;
    bool further = false;
  };
  static Flags ParseFlags(uint8_t byte);

  RtmTransport(int32_t mode, Output output, bool first_marker, bool second_marker,
               Clock clock = nullptr);
  virtual ~RtmTransport();

  virtual int32_t Send(const std::shared_ptr<RtmMessage>& message);
  // 0, -1 (nothing or fewer than 12 bytes), -2 (payload beyond the data),
  // -3 (a type above 100). Fragments read before a fault stay filed.
  virtual int32_t Input(const uint8_t* data, int32_t size);
  virtual int32_t PeekSize() const;
  // The text length; -1 when nothing waits, -2 when no message is complete.
  virtual int32_t Recv(const std::shared_ptr<RtmMessage>& message);
  virtual void SetRcvTimeout(int32_t ms) { rcv_timeout_ = ms; }
  virtual void SetOption(int32_t value) { option_ = value; }

  int32_t mode() const { return mode_; }
  // Fragments (placeholders included) in the receive buffer and the oldest
  // arrival among them (0 when empty).
  size_t waiting_fragments() const { return rcv_buf_.size(); }
  int64_t oldest_waiting_arrival() const { return arrivals_.empty() ? 0 : *arrivals_.begin(); }

 private:
  struct Fragment {
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t header_length = 0;
    uint8_t flags = 0;
    int32_t fragment = 0;
    uint32_t sequence = 0;
    uint32_t id = 0;
    uint16_t err = 0;
    Flags bits;
    std::string from, to, room, app;
    int64_t s2s_time = 0, s2e_time = 0, time = 0;
    std::string payload;
    int64_t arrival = 0;
    bool present = true;
    bool complete = false;  // on the first fragment of a complete message
    int32_t count = 0;
  };
  using FragmentList = std::list<Fragment>;

  int64_t Now() const;
  // Reads the packets of one input and files their fragments: Input's result.
  int32_t FileFragments(const uint8_t* data, int32_t size);
  void InsertFragment(Fragment fragment);
  // The fragments of the message around `it` when complete: [first, last].
  bool FindComplete(FragmentList::iterator it, FragmentList::iterator& first,
                    FragmentList::iterator& last, bool require_present) const;
  void MoveOrdered();
  // Mode 1: the complete message at the head goes to the receive queue.
  void MoveHeadMessage();
  // The intake bounds: expiry and the fragment cap.
  void Prune(int64_t now);
  // Leaves the head of the receive buffer the way the ordered mover gives up
  // on it (mode 1) or simply drops it (mode 2).
  void DropHead();
  void PopHead();
  FragmentList::iterator EraseWaiting(FragmentList::iterator it);

  int32_t mode_;
  Output output_;
  bool first_marker_;
  bool second_marker_;
  bool third_marker_ = false;
  uint32_t send_counter_ = 0;
  uint32_t next_expected_ = 0;
  int32_t expected_fragment_ = -1;
  int32_t rcv_timeout_ = 100;
  int32_t complete_waiting_ = 0;
  int32_t option_ = 0;
  FragmentList rcv_buf_;
  // Arrival times of the receive buffer's entries, for the expiry.
  std::multiset<int64_t> arrivals_;
  FragmentList rcv_queue_;
  Clock clock_;
};

}  // namespace vedodado
