#pragma once

// UnopenedDataChannel: a data channel of the engine's peer connection, which
// never obtains a data transport. The channel is created, numbered and kept
// in the connecting state; sends are refused; Close ends it at once.
// Signaling thread only (callers hold its proxy).

#include <cstdint>
#include <string>

#include "webrtc/api/data_channel_interface.h"

namespace webrtc {

// The channel's configuration: the application's init plus the opening
// handshake role (0 opener, 1 acker, 2 none).
struct InternalDataChannelInit : DataChannelInit {
  InternalDataChannelInit() = default;
  explicit InternalDataChannelInit(const DataChannelInit& base)
      : DataChannelInit(base), open_handshake_role(base.negotiated ? 2 : 0) {}
  int32_t open_handshake_role = 0;
};

class UnopenedDataChannel : public DataChannelInterface {
 public:
  // False when the configuration is not valid for the channel type (1 RTP,
  // 2 SCTP): RTP channels take none of reliable, id and the retransmit
  // limits; SCTP channels take no value below -1 and not both limits.
  static bool IsValidConfig(int32_t type, const InternalDataChannelInit& config);

  UnopenedDataChannel(int32_t type, std::string label, const InternalDataChannelInit& config);

  void RegisterObserver(DataChannelObserver* observer) override { observer_ = observer; }
  void UnregisterObserver() override { observer_ = nullptr; }
  std::string label() const override { return label_; }
  bool reliable() const override;
  bool ordered() const override { return config_.ordered; }
  uint16_t maxRetransmitTime() const override;
  uint16_t maxRetransmits() const override;
  std::string protocol() const override { return config_.protocol; }
  bool negotiated() const override { return config_.negotiated; }
  int id() const override { return config_.id; }
  DataState state() const override { return state_; }
  uint32_t messages_sent() const override { return 0; }
  uint64_t bytes_sent() const override { return 0; }
  uint32_t messages_received() const override { return 0; }
  uint64_t bytes_received() const override { return 0; }
  uint64_t buffered_amount() const override { return 0; }
  void Close() override;
  bool Send(const DataBuffer& buffer) override;

  int32_t type() const { return type_; }
  // RTP channels: the SSRC the local description gave the channel (0 none).
  void SetSendSsrc(uint32_t ssrc) { send_ssrc_ = ssrc; }
  uint32_t send_ssrc() const { return send_ssrc_; }
  // The remote side closed the channel.
  void RemotePeerRequestClose() { Close(); }

 protected:
  ~UnopenedDataChannel() override = default;

 private:
  const int32_t type_;
  const std::string label_;
  InternalDataChannelInit config_;
  DataState state_ = kConnecting;
  DataChannelObserver* observer_ = nullptr;
  uint32_t send_ssrc_ = 0;
};

}  // namespace webrtc
