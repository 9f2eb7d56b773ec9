// SCTP association over a DTLS transport, on the user-space SCTP stack. The
// stack's packets travel through its "conn" address family: what it emits is
// sent on the DTLS transport, what the DTLS transport delivers is fed in.
// The object lives on the network thread and raises its signals there; the
// stack's own threads only post work to the network thread, and that work
// finds the transport through a registry, so a transport destroyed while a
// callback is in flight is never touched.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "rtc/signaling/channel/ice_channel_interface.h"

struct socket;

namespace rtc {
class PacketTransportInternal;
class Thread;
}  // namespace rtc

namespace vedodado {

class UsrsctpTransport : public SctpTransportInternal, public sigslot::has_slots<> {
 public:
  // Largest message taken or delivered.
  static constexpr size_t kMaxMessageSize = 256 * 1024;

  UsrsctpTransport(rtc::Thread* network_thread, cricket::DtlsTransportInternal* dtls_transport);
  ~UsrsctpTransport() override;

  void SetConfig(const SignalingSctpConfig& config) override;
  void SetDtlsTransport(cricket::DtlsTransportInternal* transport) override;
  bool Start(int32_t local_port, int32_t remote_port) override;
  bool OpenStream(int32_t sid) override;
  bool SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                int32_t* result) override;

  // Asks the peer to reset our outgoing stream `sid` (closing a channel).
  bool ResetStream(int32_t sid);
  bool ready_to_send() const { return ready_to_send_; }

  // Called on the network thread by the registry's posted tasks.
  void OnPacketFromStack(const std::vector<uint8_t>& packet);
  void OnMessageFromStack(std::vector<uint8_t> data, uint16_t sid, uint32_t ppid, int flags);
  void OnSendSpace();

 private:
  void ConnectDtls(cricket::DtlsTransportInternal* transport);
  void OnDtlsWritable(rtc::PacketTransportInternal* transport);
  void OnDtlsDestroyed(cricket::DtlsTransportInternal* transport);
  void OnDtlsReadPacket(rtc::PacketTransportInternal* transport, const char* data, size_t size,
                        const int64_t& packet_time_us, int flags);
  bool OpenSocket();
  void ApplyConfig();
  bool Connect();
  void CloseSocket();
  void OnNotification(const uint8_t* data, size_t size);
  void SetReadyToSend(bool ready);

  rtc::Thread* network_thread_;
  cricket::DtlsTransportInternal* dtls_transport_ = nullptr;
  uintptr_t id_;
  struct socket* sock_ = nullptr;
  SignalingSctpConfig config_;
  bool started_ = false;
  bool connect_sent_ = false;
  bool ready_to_send_ = false;
  bool association_up_ = false;
  int32_t local_port_ = -1;
  int32_t remote_port_ = -1;
  std::set<int32_t> open_streams_;
  // The message being reassembled from partial deliveries.
  std::vector<uint8_t> partial_;
  uint16_t partial_sid_ = 0;
  uint32_t partial_ppid_ = 0;
  bool partial_too_big_ = false;
};

}  // namespace vedodado
