// A data channel on one SCTP stream. The channel talks to its transport only
// through a provider (the ICE channel) and reports to one observer. All of
// it runs on the provider's thread (the signaling queue).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/channel/sctp_messages.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace vedodado {

class SctpDataChannel;

// Outcome written to the result of SctpTransportInternal::SendData.
enum SctpSendResult : int32_t {
  kSctpSendSuccess = 0,
  kSctpSendBlock = 1,
  kSctpSendError = 2,
};

struct DataBuffer {
  DataBuffer() = default;
  DataBuffer(rtc::CopyOnWriteBuffer bytes, bool is_binary) : data(std::move(bytes)), binary(is_binary) {}
  rtc::CopyOnWriteBuffer data;
  bool binary = true;
};

class SctpDataChannelProviderInterface {
 public:
  virtual ~SctpDataChannelProviderInterface() = default;
  virtual bool SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                        int32_t* result) = 0;
  virtual bool ConnectDataChannel(SctpDataChannel* channel) = 0;
  virtual void DisconnectDataChannel(SctpDataChannel* channel) = 0;
  virtual void AddSctpDataStream(int sid) = 0;
  virtual void RemoveSctpDataStream(int sid) = 0;
  virtual bool ReadyToSendData() const = 0;
};

class SctpDataChannelObserver {
 public:
  virtual ~SctpDataChannelObserver() = default;
  virtual void OnStateChange() = 0;
  virtual void OnMessage(const DataBuffer& buffer) = 0;
  virtual void OnBufferedAmountChange(uint64_t /*sent_data_size*/) {}
};

class SctpDataChannel : public sigslot::has_slots<>,
                        public std::enable_shared_from_this<SctpDataChannel> {
 public:
  // None when the configuration is unusable (a negotiated channel without an
  // id, an id outside 0..65534, both retransmission limits set).
  static std::shared_ptr<SctpDataChannel> Create(SctpDataChannelProviderInterface* provider,
                                                 const std::string& label,
                                                 const SctpDataChannelInit& init);
  ~SctpDataChannel() override;

  void RegisterObserver(SctpDataChannelObserver* observer) { observer_ = observer; }
  void UnregisterObserver() { observer_ = nullptr; }

  const std::string& label() const { return label_; }
  int32_t id() const { return init_.id; }
  DataChannelState state() const { return state_; }
  uint64_t buffered_amount() const { return buffered_amount_; }

  // Sends one message; false when the channel is not open or the transport
  // refused it. A message the transport cannot take now waits in order.
  bool Send(const DataBuffer& buffer);
  void Close();

  // The provider's transport now exists.
  void OnTransportChannelCreated();

  // Provider signals.
  void OnChannelReady(bool writable);
  void OnDataReceived(const SctpReceiveParams& params, const rtc::CopyOnWriteBuffer& payload);
  void OnClosingProcedureStartedRemotely(int sid);
  void OnClosingProcedureComplete(int sid);

  // Raised once when the channel reaches the closed state.
  sigslot::signal1<SctpDataChannel*> SignalClosed;

 private:
  SctpDataChannel(SctpDataChannelProviderInterface* provider, const std::string& label,
                  const SctpDataChannelInit& init);
  enum class Handshake { kPending, kWaitingForAck, kReady };

  void UpdateState();
  void SetState(DataChannelState state);
  void DisconnectFromProvider();
  bool SendControl(const std::vector<uint8_t>& message);
  bool SendNow(const DataBuffer& buffer, int32_t* result);
  void FlushQueued();
  void DeliverQueuedReceived();

  SctpDataChannelProviderInterface* provider_;
  std::string label_;
  SctpDataChannelInit init_;
  SctpDataChannelObserver* observer_ = nullptr;
  DataChannelState state_ = kDataChannelConnecting;
  Handshake handshake_ = Handshake::kPending;
  bool connected_to_provider_ = false;
  bool writable_ = false;
  uint64_t buffered_amount_ = 0;
  std::deque<DataBuffer> queued_send_;
  std::deque<DataBuffer> queued_received_;
};

}  // namespace vedodado
