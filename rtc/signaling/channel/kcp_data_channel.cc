#include "rtc/signaling/channel/kcp_data_channel.h"

#include <cstring>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {

KcpDataChannel::KcpDataChannel(KcpSession* session, rtc::Thread* network_thread,
                               cricket::DtlsTransportInternal* transport, int32_t rcv_timeout,
                               int32_t max_trans)
    : session_(session),
      rcv_timeout_(rcv_timeout),
      max_trans_(max_trans),
      network_thread_(network_thread),
      invoker_(std::make_unique<rtc::AsyncInvoker>()),
      transport_(transport) {
  header_[0] = kMarker;
  header_[1] = 0;
  header_[2] = 0;
  header_[3] = static_cast<uint8_t>(kChannelHeaderSize);
  if (transport_ != nullptr) transport_->SignalReadPacket.connect(this, &KcpDataChannel::OnReadPacket);
  KcpConversationConfig config;
  config.conv_id = kReliableConv;
  reliable_ = session_->CreateKcp([this](const uint8_t* d, int32_t n) { OnKcpSendPacket(d, n); },
                                  [this](const uint8_t* d, int32_t n) { OnKcpMessage(d, n); },
                                  config);
}

KcpDataChannel::~KcpDataChannel() {
  session_->DestroyKcp(reliable_);
  {
    std::lock_guard<std::mutex> lock(create_mutex_);
    if (unreliable_ordered_ != nullptr) session_->DestroyKcp(unreliable_ordered_);
    if (unreliable_unordered_ != nullptr) session_->DestroyKcp(unreliable_unordered_);
  }
  invoker_->Clear();
  transport_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    message_callback_ = nullptr;
  }
  invoker_.reset();
  disconnect_all();
}

KcpHandle KcpDataChannel::Unreliable(bool ordered) {
  std::lock_guard<std::mutex> lock(create_mutex_);
  KcpHandle& handle = ordered ? unreliable_ordered_ : unreliable_unordered_;
  if (handle == nullptr) {
    KcpConversationConfig config;
    config.conv_id = ordered ? kOrderedConv : kUnorderedConv;
    config.reliable = false;
    config.ordered = ordered;
    config.rcv_timeout = rcv_timeout_;
    config.max_trans = max_trans_;
    handle = session_->CreateKcp([this](const uint8_t* d, int32_t n) { OnKcpSendPacket(d, n); },
                                 [this](const uint8_t* d, int32_t n) { OnKcpMessage(d, n); },
                                 config);
  }
  return handle;
}

void KcpDataChannel::Send(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t kind,
                          KcpSendCallback callback) {
  KcpHandle handle = nullptr;
  switch (kind) {
    case 1:
      handle = Unreliable(true);
      break;
    case 2:
      handle = Unreliable(false);
      break;
    case 3:
      handle = reliable_;
      break;
    default:
      return;  // the buffer goes with `data`
  }
  session_->Send(handle, std::move(data), size, std::move(callback));
}

void KcpDataChannel::SetMessageCallback(MessageCallback callback) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  message_callback_ = std::move(callback);
}

KcpConversationStats KcpDataChannel::GetStats() { return session_->GetStats(reliable_); }

void KcpDataChannel::OnKcpSendPacket(const uint8_t* data, int32_t size) {
  if (size < 0) return;
  auto packet = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size) + kChannelHeaderSize);
  std::memcpy(packet->data(), header_, kChannelHeaderSize);
  if (size > 0) std::memcpy(packet->data() + kChannelHeaderSize, data, static_cast<size_t>(size));
  invoker_->AsyncInvoke<void>(RTC_FROM_HERE, network_thread_, [this, packet] {
    if (transport_ == nullptr) return;
    rtc::PacketOptions options;
    options.media_kind = kPacketKind;
    transport_->SendPacket(reinterpret_cast<const char*>(packet->data()), packet->size(), options, 0);
  });
}

void KcpDataChannel::OnKcpMessage(const uint8_t* data, int32_t size) {
  MessageCallback callback;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = message_callback_;
  }
  if (callback) callback(data, size);
}

void KcpDataChannel::OnReadPacket(rtc::PacketTransportInternal*, const char* data, size_t size,
                                  const int64_t&, int flags) {
  if ((flags & cricket::PF_SRTP_BYPASS) != 0) return;
  // The marker, then a conversation id: anything shorter is dropped.
  if (data == nullptr || size < kChannelHeaderSize + 2) return;
  if (static_cast<uint8_t>(data[0]) != kMarker) return;
  const size_t rest = size - kChannelHeaderSize;
  const uint8_t* body = reinterpret_cast<const uint8_t*>(data) + kChannelHeaderSize;
  const uint16_t conv = static_cast<uint16_t>(body[0] | (body[1] << 8));
  KcpHandle handle = nullptr;
  if (conv == kReliableConv) {
    handle = reliable_;
  } else if (conv == kUnorderedConv) {
    handle = Unreliable(false);
  } else if (conv == kOrderedConv) {
    handle = Unreliable(true);
  } else {
    return;
  }
  auto buffer = std::make_unique<uint8_t[]>(rest);
  std::memcpy(buffer.get(), body, rest);
  session_->Input(handle, std::move(buffer), static_cast<int32_t>(rest));
}

}  // namespace vedodado
