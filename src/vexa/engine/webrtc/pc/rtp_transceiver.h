#pragma once

// RtpTransceiver pairs the senders and receivers of one media kind with the
// negotiation state of one media section (MID, m-line index, desired,
// current and fired directions, stopped). Lives on the signaling thread;
// other threads reach it through RtpTransceiverProxyWithInternal below.
// Also: the usage pattern of a peer connection and its report rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/proxy.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/api/rtp_transceiver_interface.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace webrtc {

// "kSendRecv", "kSendOnly", "kRecvOnly", "kInactive"; "" otherwise.
const char* RtpTransceiverDirectionName(RtpTransceiverDirection direction);
bool RtpTransceiverDirectionHasSend(RtpTransceiverDirection direction);
bool RtpTransceiverDirectionHasRecv(RtpTransceiverDirection direction);
RtpTransceiverDirection RtpTransceiverDirectionFromSendRecv(bool send, bool recv);
RtpTransceiverDirection RtpTransceiverDirectionReversed(RtpTransceiverDirection direction);
RtpTransceiverDirection RtpTransceiverDirectionIntersection(RtpTransceiverDirection a,
                                                            RtpTransceiverDirection b);

class RtpTransceiver : public rtc::RefCountedObject<RtpTransceiverInterface>,
                       public sigslot::has_slots<sigslot::single_threaded> {
 public:
  using SenderProxy = RtpSenderProxyWithInternal<RtpSenderInternal>;
  using ReceiverProxy = RtpReceiverProxyWithInternal<RtpReceiverInternal>;

  explicit RtpTransceiver(cricket::MediaType media_type);
  RtpTransceiver(rtc::scoped_refptr<SenderProxy> sender,
                 rtc::scoped_refptr<ReceiverProxy> receiver);
  ~RtpTransceiver() override;

  cricket::MediaType media_type() const override { return media_type_; }
  std::optional<std::string> mid() const override { return mid_; }
  rtc::scoped_refptr<RtpSenderInterface> sender() const override;
  rtc::scoped_refptr<RtpReceiverInterface> receiver() const override;
  bool stopped() const override { return stopped_; }
  RtpTransceiverDirection direction() const override { return direction_; }
  void SetDirection(RtpTransceiverDirection new_direction) override;
  std::optional<RtpTransceiverDirection> current_direction() const override {
    return current_direction_;
  }
  std::optional<RtpTransceiverDirection> fired_direction() const override {
    return fired_direction_;
  }
  void Stop() override;
  void SetCodecPreferences(const std::vector<RtpCodecCapability>& /*codecs*/) override {}

  // Null when the list is empty.
  RtpSenderInternal* sender_internal() const;
  RtpReceiverInternal* receiver_internal() const;
  const std::vector<rtc::scoped_refptr<SenderProxy>>& senders() const { return senders_; }
  const std::vector<rtc::scoped_refptr<ReceiverProxy>>& receivers() const { return receivers_; }

  void SetCurrentDirection(RtpTransceiverDirection direction);
  void SetFiredDirection(RtpTransceiverDirection direction) { fired_direction_ = direction; }
  void AddSender(rtc::scoped_refptr<SenderProxy> sender);
  void AddReceiver(rtc::scoped_refptr<ReceiverProxy> receiver);
  // Stops and removes the entry; false when it is not in the list.
  bool DropSender(RtpSenderInterface* sender);
  bool DropReceiver(RtpReceiverInterface* receiver);
  void set_mid(const std::optional<std::string>& mid) { mid_ = mid; }
  std::optional<size_t> mline_index() const { return mline_index_; }
  void set_mline_index(const std::optional<size_t>& index) { mline_index_ = index; }
  bool created_by_addtrack() const { return created_by_addtrack_; }
  void set_created_by_addtrack(bool v) { created_by_addtrack_ = v; }
  bool has_ever_been_used_to_send() const { return has_ever_been_used_to_send_; }
  bool created_with_sender_and_receiver() const { return created_with_sender_and_receiver_; }

  sigslot::signal0<> DirectionChangedSignal;

 private:
  void DetachAndStopAll();

  bool created_with_sender_and_receiver_ = false;
  cricket::MediaType media_type_;
  std::vector<rtc::scoped_refptr<SenderProxy>> senders_;
  std::vector<rtc::scoped_refptr<ReceiverProxy>> receivers_;
  bool stopped_ = false;
  RtpTransceiverDirection direction_ = RtpTransceiverDirection::kInactive;
  std::optional<RtpTransceiverDirection> current_direction_;
  std::optional<RtpTransceiverDirection> fired_direction_;
  std::optional<std::string> mid_;
  std::optional<size_t> mline_index_;
  bool created_by_addtrack_ = false;
  bool has_ever_been_used_to_send_ = false;
};

// Bits of the usage pattern a peer connection accumulates.
enum class UsageEvent : int {
  TURN_SERVER_ADDED = 0x001,
  STUN_SERVER_ADDED = 0x002,
  DATA_ADDED = 0x004,
  AUDIO_ADDED = 0x008,
  VIDEO_ADDED = 0x010,
  SET_LOCAL_DESCRIPTION_SUCCEEDED = 0x020,
  SET_REMOTE_DESCRIPTION_SUCCEEDED = 0x040,
  CANDIDATE_COLLECTED = 0x080,
  REMOTE_CANDIDATE_ADDED = 0x100,
  ICE_STATE_CONNECTED = 0x200,
  CLOSE_CALLED = 0x400,
  PRIVATE_CANDIDATE_COLLECTED = 0x800,
};

class UsagePattern {
 public:
  void RecordUsageEvent(UsageEvent event) { usage_event_accumulator_ |= static_cast<int>(event); }
  int accumulator() const { return usage_event_accumulator_; }
  // Tells the observer (or logs, without one) when the pattern is one worth
  // reporting: a local description and a gathered candidate, but no remote
  // description, no remote candidate and no ICE connection.
  void ReportUsagePattern(PeerConnectionObserver* observer) const;

 private:
  int usage_event_accumulator_ = 0;
};

BEGIN_PROXY_MAP(RtpTransceiver, RtpTransceiver)
  PROXY_CONSTMETHOD0(cricket::MediaType, media_type)
  PROXY_CONSTMETHOD0(std::optional<std::string>, mid)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<RtpSenderInterface>, sender)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<RtpReceiverInterface>, receiver)
  PROXY_CONSTMETHOD0(bool, stopped)
  PROXY_CONSTMETHOD0(RtpTransceiverDirection, direction)
  PROXY_METHOD1(void, SetDirection, RtpTransceiverDirection)
  PROXY_CONSTMETHOD0(std::optional<RtpTransceiverDirection>, current_direction)
  PROXY_CONSTMETHOD0(std::optional<RtpTransceiverDirection>, fired_direction)
  PROXY_METHOD0(void, Stop)
  PROXY_METHOD1(void, SetCodecPreferences, const std::vector<RtpCodecCapability>&)
END_PROXY_MAP()

}  // namespace webrtc
