#include "rtc/signaling/channel/sctp_data_channel.h"

#include <utility>

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {
constexpr char kSctpDataChannelTag[] = "Conn";
constexpr int32_t kMaxStreamId = 65534;
}  // namespace

std::shared_ptr<SctpDataChannel> SctpDataChannel::Create(SctpDataChannelProviderInterface* provider,
                                                         const std::string& label,
                                                         const SctpDataChannelInit& init) {
  if (provider == nullptr) return nullptr;
  if (init.id < -1 || init.id > kMaxStreamId) return nullptr;
  if (init.negotiated && init.id < 0) return nullptr;
  if (init.max_retransmits >= 0 && init.max_retransmit_time >= 0) return nullptr;
  return std::shared_ptr<SctpDataChannel>(new SctpDataChannel(provider, label, init));
}

SctpDataChannel::SctpDataChannel(SctpDataChannelProviderInterface* provider,
                                 const std::string& label, const SctpDataChannelInit& init)
    : provider_(provider), label_(label), init_(init) {
  if (init_.negotiated) init_.open_handshake_role = OpenHandshakeRole::kNone;
  if (init_.open_handshake_role == OpenHandshakeRole::kNone) handshake_ = Handshake::kReady;
}

SctpDataChannel::~SctpDataChannel() = default;

void SctpDataChannel::OnTransportChannelCreated() {
  if (state_ == kDataChannelClosed) return;
  auto self = shared_from_this();
  if (!connected_to_provider_) connected_to_provider_ = provider_->ConnectDataChannel(this);
  if (!connected_to_provider_) return;
  if (init_.id >= 0) provider_->AddSctpDataStream(init_.id);
  if (provider_->ReadyToSendData()) {
    OnChannelReady(true);
  } else {
    UpdateState();
  }
}

void SctpDataChannel::OnChannelReady(bool writable) {
  writable_ = writable;
  if (!writable) return;
  auto self = shared_from_this();
  FlushQueued();
  UpdateState();
}

bool SctpDataChannel::SendControl(const std::vector<uint8_t>& message) {
  SctpSendParams params;
  params.sid = init_.id;
  params.type = kSctpMessageControl;
  params.ordered = true;  // the handshake travels reliably and in order
  int32_t result = kSctpSendSuccess;
  return provider_->SendData(params, rtc::CopyOnWriteBuffer(message.data(), message.size()),
                             &result);
}

void SctpDataChannel::UpdateState() {
  switch (state_) {
    case kDataChannelConnecting:
      if (!connected_to_provider_ || !writable_) return;
      if (handshake_ == Handshake::kPending) {
        if (init_.open_handshake_role == OpenHandshakeRole::kOpener) {
          std::vector<uint8_t> open;
          if (!WriteDataChannelOpenMessage(label_, init_, &open) || !SendControl(open)) {
            VD_LOG_TAG(kLogError, kSctpDataChannelTag) << "Send data channel open message failed, sid: " << init_.id;
            return;
          }
          handshake_ = Handshake::kWaitingForAck;
        } else {
          if (!SendControl(WriteDataChannelOpenAckMessage())) {
            VD_LOG_TAG(kLogError, kSctpDataChannelTag) << "Send data channel open ack failed, sid: " << init_.id;
            return;
          }
          handshake_ = Handshake::kReady;
        }
      }
      SetState(kDataChannelOpen);
      if (state_ == kDataChannelOpen) DeliverQueuedReceived();
      return;
    case kDataChannelClosing:
      DisconnectFromProvider();
      SetState(kDataChannelClosed);
      return;
    default:
      return;
  }
}

void SctpDataChannel::SetState(DataChannelState state) {
  if (state_ == state) return;
  state_ = state;
  if (observer_ != nullptr) observer_->OnStateChange();
  if (state == kDataChannelClosed) SignalClosed(this);
}

void SctpDataChannel::DisconnectFromProvider() {
  if (!connected_to_provider_) return;
  provider_->DisconnectDataChannel(this);
  connected_to_provider_ = false;
}

bool SctpDataChannel::SendNow(const DataBuffer& buffer, int32_t* result) {
  SctpSendParams params;
  params.sid = init_.id;
  params.type = buffer.binary ? kSctpMessageBinary : kSctpMessageText;
  params.ordered = init_.ordered;
  params.max_rtx_count = init_.max_retransmits;
  params.max_rtx_ms = init_.max_retransmit_time;
  *result = kSctpSendSuccess;
  return provider_->SendData(params, buffer.data, result);
}

bool SctpDataChannel::Send(const DataBuffer& buffer) {
  if (state_ != kDataChannelOpen) return false;
  if (!queued_send_.empty()) {
    queued_send_.push_back(buffer);
    buffered_amount_ += buffer.data.size();
    return true;
  }
  int32_t result = kSctpSendSuccess;
  if (SendNow(buffer, &result)) return true;
  if (result == kSctpSendBlock) {
    queued_send_.push_back(buffer);
    buffered_amount_ += buffer.data.size();
    return true;
  }
  VD_LOG_TAG(kLogError, kSctpDataChannelTag) << "Send data failed, sid: " << init_.id << ", size: "
                              << buffer.data.size();
  return false;
}

void SctpDataChannel::FlushQueued() {
  uint64_t sent = 0;
  while (!queued_send_.empty() && state_ == kDataChannelOpen) {
    int32_t result = kSctpSendSuccess;
    if (!SendNow(queued_send_.front(), &result)) {
      if (result == kSctpSendBlock) break;
      VD_LOG_TAG(kLogError, kSctpDataChannelTag) << "Send queued data failed, sid: " << init_.id;
    }
    sent += queued_send_.front().data.size();
    buffered_amount_ -= queued_send_.front().data.size();
    queued_send_.pop_front();
  }
  if (sent > 0 && observer_ != nullptr) observer_->OnBufferedAmountChange(sent);
}

void SctpDataChannel::DeliverQueuedReceived() {
  auto self = shared_from_this();
  while (!queued_received_.empty() && state_ == kDataChannelOpen && observer_ != nullptr) {
    DataBuffer buffer = std::move(queued_received_.front());
    queued_received_.pop_front();
    observer_->OnMessage(buffer);
  }
}

void SctpDataChannel::OnDataReceived(const SctpReceiveParams& params,
                                     const rtc::CopyOnWriteBuffer& payload) {
  if (params.sid != init_.id || state_ == kDataChannelClosed) return;
  auto self = shared_from_this();
  if (params.type == kSctpMessageControl) {
    if (handshake_ == Handshake::kWaitingForAck && IsOpenAckMessage(payload.data(), payload.size())) {
      handshake_ = Handshake::kReady;
    } else {
      VD_LOG_TAG(kLogWarning, kSctpDataChannelTag) << "Unexpected data channel control message, sid: "
                                    << init_.id;
    }
    return;
  }
  if (params.type != kSctpMessageText && params.type != kSctpMessageBinary) return;
  // Data from the peer means it has our OPEN.
  if (handshake_ == Handshake::kWaitingForAck) handshake_ = Handshake::kReady;
  DataBuffer buffer(payload, params.type == kSctpMessageBinary);
  if (state_ == kDataChannelOpen && observer_ != nullptr) {
    observer_->OnMessage(buffer);
  } else if (state_ == kDataChannelConnecting || state_ == kDataChannelOpen) {
    queued_received_.push_back(std::move(buffer));
  }
}

void SctpDataChannel::Close() {
  if (state_ == kDataChannelClosing || state_ == kDataChannelClosed) return;
  auto self = shared_from_this();
  queued_send_.clear();
  buffered_amount_ = 0;
  SetState(kDataChannelClosing);
  if (state_ != kDataChannelClosing) return;
  if (connected_to_provider_ && init_.id >= 0) provider_->RemoveSctpDataStream(init_.id);
  UpdateState();
}

void SctpDataChannel::OnClosingProcedureStartedRemotely(int sid) {
  if (sid != init_.id || state_ == kDataChannelClosing || state_ == kDataChannelClosed) return;
  auto self = shared_from_this();
  queued_send_.clear();
  buffered_amount_ = 0;
  SetState(kDataChannelClosing);
}

void SctpDataChannel::OnClosingProcedureComplete(int sid) {
  if (sid != init_.id || state_ == kDataChannelClosed) return;
  auto self = shared_from_this();
  DisconnectFromProvider();
  SetState(kDataChannelClosed);
}

}  // namespace vedodado
