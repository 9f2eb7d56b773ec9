#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/network_route.h"
#include "webrtc/rtc_base/socket.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

// A transport that carries whole packets (an ICE channel, a DTLS transport).
// Used and destroyed on its network thread; its signals are raised there.
class PacketTransportInternal : public sigslot::has_slots<> {
 public:
  PacketTransportInternal() = default;
  PacketTransportInternal(const PacketTransportInternal&) = delete;
  PacketTransportInternal& operator=(const PacketTransportInternal&) = delete;
  ~PacketTransportInternal() override = default;

  virtual const std::string& transport_name() const = 0;
  // Packets can be sent.
  virtual bool writable() const = 0;
  // Packets are arriving.
  virtual bool receiving() const = 0;
  // Sends one packet; bytes sent or -1 with GetError() set. `flags` other
  // than 0 are refused.
  virtual int SendPacket(const char* data, size_t len,
                         const PacketOptions& options, int flags = 0) = 0;
  // 0 on success.
  virtual int SetOption(Socket::Option opt, int value) = 0;
  // True and the value when the option was set.
  virtual bool GetOption(Socket::Option opt, int* value);
  virtual int GetError() = 0;
  virtual std::optional<NetworkRoute> network_route() const;

  // The writable state changed.
  sigslot::signal1<PacketTransportInternal*> SignalWritableState;
  // Sending may be tried again.
  sigslot::signal1<PacketTransportInternal*> SignalReadyToSend;
  // The receiving state changed.
  sigslot::signal1<PacketTransportInternal*> SignalReceivingState;
  // (transport, data, length, arrival time in microseconds, flags)
  sigslot::signal5<PacketTransportInternal*, const char*, size_t,
                   const int64_t&, int>
      SignalReadPacket;
  sigslot::signal2<PacketTransportInternal*, const SentPacket&> SignalSentPacket;
  sigslot::signal1<std::optional<NetworkRoute>> SignalNetworkRouteChanged;
  // The transport closed for good.
  sigslot::signal1<PacketTransportInternal*> SignalClosed;
};

}  // namespace rtc
