#pragma once

// Data channels of a peer connection.

#include <cstdint>
#include <string>

#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

struct DataChannelInit {
  bool reliable = false;
  bool ordered = true;
  // At most one of the two limits is set (-1: none).
  int maxRetransmitTime = -1;
  int maxRetransmits = -1;
  std::string protocol;
  bool negotiated = false;
  int id = -1;
};

struct DataBuffer {
  DataBuffer(const rtc::CopyOnWriteBuffer& data, bool binary) : data(data), binary(binary) {}
  explicit DataBuffer(const std::string& text)
      : data(text.data(), text.size()), binary(false) {}
  size_t size() const { return data.size(); }

  rtc::CopyOnWriteBuffer data;
  bool binary;
};

class DataChannelObserver {
 public:
  virtual void OnStateChange() = 0;
  virtual void OnMessage(const DataBuffer& buffer) = 0;
  virtual void OnBufferedAmountChange(uint64_t /*sent_data_size*/) {}

 protected:
  virtual ~DataChannelObserver() = default;
};

class DataChannelInterface : public rtc::RefCountInterface {
 public:
  enum DataState { kConnecting, kOpen, kClosing, kClosed };

  virtual void RegisterObserver(DataChannelObserver* observer) = 0;
  virtual void UnregisterObserver() = 0;
  virtual std::string label() const = 0;
  virtual bool reliable() const = 0;
  virtual bool ordered() const { return false; }
  virtual uint16_t maxRetransmitTime() const { return 0; }
  virtual uint16_t maxRetransmits() const { return 0; }
  virtual std::string protocol() const { return std::string(); }
  virtual bool negotiated() const { return false; }
  virtual int id() const = 0;
  virtual DataState state() const = 0;
  virtual uint32_t messages_sent() const = 0;
  virtual uint64_t bytes_sent() const = 0;
  virtual uint32_t messages_received() const = 0;
  virtual uint64_t bytes_received() const = 0;
  virtual uint64_t buffered_amount() const = 0;
  virtual void Close() = 0;
  virtual bool Send(const DataBuffer& buffer) = 0;

 protected:
  ~DataChannelInterface() override = default;
};

}  // namespace webrtc
