#include "src/vexa/engine/webrtc/pc/unopened_data_channel.h"

#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace webrtc {

bool UnopenedDataChannel::IsValidConfig(int32_t type, const InternalDataChannelInit& config) {
  if (type == 1) {
    if (config.reliable || config.id != -1 || config.maxRetransmits != -1 ||
        config.maxRetransmitTime != -1) {
      RTC_LOG(LS_ERROR) << "Failed to initialize the RTP data channel due to invalid "
                           "DataChannelInit.";
      return false;
    }
    return true;
  }
  if (config.id < -1 || config.maxRetransmits < -1 || config.maxRetransmitTime < -1) {
    RTC_LOG(LS_ERROR) << "Failed to initialize the SCTP data channel due to invalid "
                         "DataChannelInit.";
    return false;
  }
  if (config.maxRetransmits != -1 && config.maxRetransmitTime != -1) {
    RTC_LOG(LS_ERROR) << "maxRetransmits and maxRetransmitTime should not be both set.";
    return false;
  }
  return true;
}

UnopenedDataChannel::UnopenedDataChannel(int32_t type, std::string label,
                                         const InternalDataChannelInit& config)
    : type_(type), label_(std::move(label)), config_(config) {}

bool UnopenedDataChannel::reliable() const {
  if (type_ == 1) return false;
  return config_.maxRetransmits == -1 && config_.maxRetransmitTime == -1;
}

uint16_t UnopenedDataChannel::maxRetransmitTime() const {
  return static_cast<uint16_t>(config_.maxRetransmitTime);
}

uint16_t UnopenedDataChannel::maxRetransmits() const {
  return static_cast<uint16_t>(config_.maxRetransmits);
}

void UnopenedDataChannel::Close() {
  if (state_ == kClosed) return;
  state_ = kClosed;
  if (observer_) observer_->OnStateChange();
}

bool UnopenedDataChannel::Send(const DataBuffer& /*buffer*/) {
  // Never open: there is no transport to carry the data.
  return false;
}

}  // namespace webrtc
