#pragma once

// The per-sub-pipeline actions of the RTCP send node: each takes a
// sub-pipeline id and some feedback, finds the sub-pipeline's senders under
// the node's mutex and calls one sender operation, only while the node
// plays. Beside them: the routing of the engine messages to the actions, the
// receive-time records fed to every sender's report queue, the sender-timer
// task that re-checks its sender before running, and the acknowledgement
// packet-ready hand-over.
//
// The node owns the mutex, the sender table and its RTCP output; the actions
// borrow them. Lock order: node mutex, then a sender's mutex (taken inside
// the sender operations); nothing takes them the other way round.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_receive_time_info.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"

namespace vexa {

class VXNode;

// Engine messages routed to the actions.
inline constexpr int32_t kVXMsgRtcpKeyFrameRequest = 1002;
inline constexpr int32_t kVXMsgRtcpNack = 1003;
inline constexpr int32_t kVXMsgRtcpRemb = 1004;
inline constexpr int32_t kVXMsgRtcpTransportFeedback = 1005;
inline constexpr int32_t kVXMsgRtcpFirstRtpFeedback = 1007;
inline constexpr int32_t kVXMsgRtcpFecNack = 1010;
inline constexpr int32_t kVXMsgRtcpFrameAck = 1025;

class VXNetRtcpSendActions {
 public:
  using SenderTable = std::map<uint32_t, std::vector<std::unique_ptr<VXNetRtcpSender>>>;
  // Emits bytes as one RTCP buffer of the message's sub-pipeline (key 3).
  using RtcpOutput = std::function<void(const VXMessage& message, const uint8_t* data,
                                        size_t size)>;

  static constexpr size_t kMaxReceiveTimeQueue = 50;
  static constexpr int64_t kSystemInfoIntervalMs = 1000;

  // `node` gives the state and the global context; `clock` is the node's.
  // Construction stores the clock's reading as the last system-information
  // time.
  VXNetRtcpSendActions(VXNode* node, std::mutex* node_mutex, SenderTable* senders,
                       const VXClock* clock, RtcpOutput output);

  void send_frame_ack(uint32_t id, const std::vector<uint16_t>& frame_ids, bool flag_a,
                      bool flag_b, uint32_t stream_index, std::optional<uint16_t> value);
  void request_key_frame(uint32_t id, bool prefer_fir);
  void send_nack(uint32_t id, const std::vector<uint16_t>& sequence_numbers, bool fec_stream);
  void send_remb(uint32_t id, uint64_t bitrate_bps, const std::vector<uint32_t>& ssrcs);
  void send_transport_feedback(uint32_t id, const uint8_t* data, size_t size);
  void request_first_rtp_feedback(uint32_t id);
  void add_receive_time_info(uint32_t id, const VXNetReceiveTimeInfo& info);

  // Routes messages 1002, 1003, 1004, 1005, 1007, 1010 and 1025; false for
  // another type or a message without a key its action needs.
  bool handle_message(const VXMessage& message);

  // The task a sender asks to run later: it runs `fn` under the node mutex
  // only while the sender that stood at `index` when it was made is there.
  std::function<void()> make_sender_timer_task(uint32_t id, size_t index,
                                               std::function<void()> fn);
  // Hands one finished acknowledgement packet of `message` to the output.
  static void on_ack_packet_ready(void* context, const std::vector<uint8_t>& bytes);
  struct AckContext {
    VXNetRtcpSendActions* actions;
    const VXMessage* message;
  };

  int64_t last_system_info_ns() const { return last_system_info_ns_; }

 private:
  // Runs `fn` on the first sender of `id` under the node mutex, in kPlaying.
  template <class Fn>
  void OnEntry(uint32_t id, Fn&& fn);
  uint8_t EngineFirByte() const;

  VXNode* const node_;
  std::mutex* const node_mutex_;
  SenderTable* const senders_;
  const VXClock* const clock_;
  RtcpOutput output_;
  int64_t last_system_info_ns_;
};

}  // namespace vexa
