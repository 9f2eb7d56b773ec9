// The data channel of a signaling channel of the KCP type: signaling frames
// as KCP messages inside DTLS application data, each datagram behind the
// 4-byte channel header C7 00 00 04. Three conversations on the manager's
// KcpSession: reliable ordered (id 0, message kind 3), unreliable ordered
// (id 13, kind 1) and unreliable unordered (id 11, kind 2); the unreliable
// ones are opened when first used for sending or receiving.
//
// Constructed, fed and destroyed on the network thread; messages arrive on
// "kcp_worker_thread".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "rtc/signaling/kcp/kcp_session.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class AsyncInvoker;
class PacketTransportInternal;
class Thread;
}  // namespace rtc
namespace cricket {
class DtlsTransportInternal;
}

namespace vedodado {

class KcpDataChannel : public sigslot::has_slots<> {
 public:
  static constexpr uint8_t kMarker = 0xC7;
  static constexpr size_t kChannelHeaderSize = 4;
  static constexpr uint32_t kReliableConv = 0;
  static constexpr uint32_t kUnorderedConv = 11;
  static constexpr uint32_t kOrderedConv = 13;
  // Packet kind the DTLS layer marks its own records with.
  static constexpr int32_t kPacketKind = 4;

  using MessageCallback = std::function<void(const uint8_t* data, int32_t size)>;

  KcpDataChannel(KcpSession* session, rtc::Thread* network_thread,
                 cricket::DtlsTransportInternal* transport, int32_t rcv_timeout,
                 int32_t max_trans);
  virtual ~KcpDataChannel();

  // Kind 1 unreliable ordered, 2 unreliable unordered, 3 reliable; any other
  // kind frees the buffer and sends nothing.
  virtual void Send(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t kind,
                    KcpSendCallback callback);
  virtual void SetMessageCallback(MessageCallback callback);
  // snd_una, snd_nxt, rcv_nxt of the reliable conversation.
  virtual KcpConversationStats GetStats();

 private:
  void OnReadPacket(rtc::PacketTransportInternal* transport, const char* data, size_t size,
                    const int64_t& packet_time_us, int flags);
  void OnKcpSendPacket(const uint8_t* data, int32_t size);
  void OnKcpMessage(const uint8_t* data, int32_t size);
  KcpHandle Unreliable(bool ordered);

  KcpSession* session_;
  KcpHandle reliable_ = nullptr;
  KcpHandle unreliable_ordered_ = nullptr;
  KcpHandle unreliable_unordered_ = nullptr;
  std::mutex create_mutex_;
  int32_t rcv_timeout_;
  int32_t max_trans_;
  rtc::Thread* network_thread_;
  std::unique_ptr<rtc::AsyncInvoker> invoker_;
  // Read on the network thread when a posted send runs.
  cricket::DtlsTransportInternal* transport_;
  std::mutex callback_mutex_;
  MessageCallback message_callback_;
  uint8_t header_[kChannelHeaderSize];
};

}  // namespace vedodado
