#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"

#include <algorithm>
#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace webrtc {

const char* RtpTransceiverDirectionName(RtpTransceiverDirection direction) {
  switch (direction) {
    case RtpTransceiverDirection::kSendRecv:
      return "kSendRecv";
    case RtpTransceiverDirection::kSendOnly:
      return "kSendOnly";
    case RtpTransceiverDirection::kRecvOnly:
      return "kRecvOnly";
    case RtpTransceiverDirection::kInactive:
      return "kInactive";
    default:
      return "";
  }
}

bool RtpTransceiverDirectionHasSend(RtpTransceiverDirection direction) {
  return direction == RtpTransceiverDirection::kSendRecv ||
         direction == RtpTransceiverDirection::kSendOnly;
}

bool RtpTransceiverDirectionHasRecv(RtpTransceiverDirection direction) {
  return direction == RtpTransceiverDirection::kSendRecv ||
         direction == RtpTransceiverDirection::kRecvOnly;
}

RtpTransceiverDirection RtpTransceiverDirectionFromSendRecv(bool send, bool recv) {
  if (send && recv) return RtpTransceiverDirection::kSendRecv;
  if (send) return RtpTransceiverDirection::kSendOnly;
  if (recv) return RtpTransceiverDirection::kRecvOnly;
  return RtpTransceiverDirection::kInactive;
}

RtpTransceiverDirection RtpTransceiverDirectionReversed(RtpTransceiverDirection direction) {
  return RtpTransceiverDirectionFromSendRecv(RtpTransceiverDirectionHasRecv(direction),
                                             RtpTransceiverDirectionHasSend(direction));
}

RtpTransceiverDirection RtpTransceiverDirectionIntersection(RtpTransceiverDirection a,
                                                            RtpTransceiverDirection b) {
  return RtpTransceiverDirectionFromSendRecv(
      RtpTransceiverDirectionHasSend(a) && RtpTransceiverDirectionHasSend(b),
      RtpTransceiverDirectionHasRecv(a) && RtpTransceiverDirectionHasRecv(b));
}

RtpTransceiver::RtpTransceiver(cricket::MediaType media_type) : media_type_(media_type) {}

RtpTransceiver::RtpTransceiver(rtc::scoped_refptr<SenderProxy> sender,
                               rtc::scoped_refptr<ReceiverProxy> receiver)
    : created_with_sender_and_receiver_(true), media_type_(sender->media_type()) {
  senders_.push_back(std::move(sender));
  receivers_.push_back(std::move(receiver));
}

RtpTransceiver::~RtpTransceiver() {
  DetachAndStopAll();
  stopped_ = true;
  current_direction_ = std::nullopt;
  senders_.clear();
  receivers_.clear();
  DirectionChangedSignal.disconnect_all();
}

rtc::scoped_refptr<RtpSenderInterface> RtpTransceiver::sender() const {
  return senders_.empty() ? nullptr : rtc::scoped_refptr<RtpSenderInterface>(senders_[0]);
}

rtc::scoped_refptr<RtpReceiverInterface> RtpTransceiver::receiver() const {
  return receivers_.empty() ? nullptr : rtc::scoped_refptr<RtpReceiverInterface>(receivers_[0]);
}

RtpSenderInternal* RtpTransceiver::sender_internal() const {
  return senders_.empty() ? nullptr : senders_[0]->internal();
}

RtpReceiverInternal* RtpTransceiver::receiver_internal() const {
  return receivers_.empty() ? nullptr : receivers_[0]->internal();
}

void RtpTransceiver::SetDirection(RtpTransceiverDirection new_direction) {
  if (stopped_ || new_direction == direction_) return;
  direction_ = new_direction;
  DirectionChangedSignal();
}

void RtpTransceiver::DetachAndStopAll() {
  for (const auto& sender : senders_) {
    sender->internal()->SetTrackId(0);
    sender->internal()->Stop();
  }
  for (const auto& receiver : receivers_) {
    receiver->internal()->SetTrackId(0);
    receiver->internal()->Stop();
  }
}

void RtpTransceiver::Stop() {
  DetachAndStopAll();
  stopped_ = true;
  current_direction_ = std::nullopt;
}

void RtpTransceiver::SetCurrentDirection(RtpTransceiverDirection direction) {
  RTC_LOG(LS_INFO) << "Changing transceiver (MID=" << mid_.value_or("<not set>")
                   << ") current direction from "
                   << (current_direction_ ? RtpTransceiverDirectionName(*current_direction_)
                                          : "<not set>")
                   << " to " << RtpTransceiverDirectionName(direction);
  current_direction_ = direction;
  if (RtpTransceiverDirectionHasSend(direction)) has_ever_been_used_to_send_ = true;
}

void RtpTransceiver::AddSender(rtc::scoped_refptr<SenderProxy> sender) {
  senders_.push_back(std::move(sender));
}

void RtpTransceiver::AddReceiver(rtc::scoped_refptr<ReceiverProxy> receiver) {
  receivers_.push_back(std::move(receiver));
}

bool RtpTransceiver::DropSender(RtpSenderInterface* sender) {
  auto it = std::find_if(senders_.begin(), senders_.end(),
                         [sender](const auto& s) { return s.get() == sender; });
  if (it == senders_.end()) return false;
  (*it)->internal()->Stop();
  senders_.erase(it);
  return true;
}

bool RtpTransceiver::DropReceiver(RtpReceiverInterface* receiver) {
  auto it = std::find_if(receivers_.begin(), receivers_.end(),
                         [receiver](const auto& r) { return r.get() == receiver; });
  if (it == receivers_.end()) return false;
  (*it)->internal()->Stop();
  receivers_.erase(it);
  return true;
}

void UsagePattern::ReportUsagePattern(PeerConnectionObserver* observer) const {
  const int local = static_cast<int>(UsageEvent::SET_LOCAL_DESCRIPTION_SUCCEEDED);
  const int gathered = static_cast<int>(UsageEvent::CANDIDATE_COLLECTED);
  const int blocking = static_cast<int>(UsageEvent::SET_REMOTE_DESCRIPTION_SUCCEEDED) |
                       static_cast<int>(UsageEvent::REMOTE_CANDIDATE_ADDED) |
                       static_cast<int>(UsageEvent::ICE_STATE_CONNECTED);
  const int pattern = usage_event_accumulator_;
  const bool interesting =
      (pattern & local) && (pattern & gathered) && (pattern & blocking) == 0;
  if (!interesting) return;
  if (observer) {
    observer->OnInterestingUsage(pattern);
  } else {
    RTC_LOG(LS_INFO) << "Interesting usage signature " << pattern
                     << " observed after observer shutdown";
  }
}

}  // namespace webrtc
