// An in-memory stream or datagram socket for fuzz targets, and the split of
// an input into the reads it serves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "webrtc/rtc_base/async_socket.h"

namespace fuzz_support {

using rtc::AsyncSocket;
using rtc::SocketAddress;

// An in-memory socket: reads are served from queued chunks (one chunk per
// read event, as a stream or as datagrams from `peer`); writes are kept.
class MemorySocket : public AsyncSocket {
 public:
  explicit MemorySocket(bool datagram) : datagram_(datagram) {}

  SocketAddress GetLocalAddress() const override { return SocketAddress("127.0.0.1", 40000); }
  SocketAddress GetRemoteAddress() const override { return remote_; }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress& addr) override {
    remote_ = addr;
    state_ = CS_CONNECTING;
    return 0;
  }
  int Send(const void* pv, size_t cb) override {
    if (state_ == CS_CLOSED) {
      error_ = rtc::SOCKET_ENOTCONN;
      return -1;
    }
    sent_.insert(sent_.end(), static_cast<const uint8_t*>(pv),
                 static_cast<const uint8_t*>(pv) + cb);
    return static_cast<int>(cb);
  }
  int SendTo(const void* pv, size_t cb, const SocketAddress&) override { return Send(pv, cb); }
  int Recv(void* pv, size_t cb, int64_t* timestamp) override {
    if (timestamp) *timestamp = -1;
    if (chunks_.empty()) {
      error_ = rtc::SOCKET_EWOULDBLOCK;
      return -1;
    }
    std::vector<uint8_t>& chunk = chunks_.front();
    const size_t n = std::min(cb, chunk.size());
    if (n > 0) std::memcpy(pv, chunk.data(), n);
    if (datagram_ || n == chunk.size()) {
      chunks_.pop_front();  // a datagram's excess is lost, as on a real socket
    } else {
      chunk.erase(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
    }
    return static_cast<int>(n);
  }
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr, int64_t* timestamp) override {
    if (paddr) *paddr = peer_;
    return Recv(pv, cb, timestamp);
  }
  int Listen(int) override { return -1; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override {
    state_ = CS_CLOSED;
    return 0;
  }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int GetOption(Option, int* value) override {
    *value = 0;
    return 0;
  }
  int SetOption(Option, int) override { return 0; }

  void Queue(const uint8_t* data, size_t size) { chunks_.emplace_back(data, data + size); }
  void set_peer(const SocketAddress& peer) { peer_ = peer; }
  void Connected() {
    state_ = CS_CONNECTED;
    SignalConnectEvent(this);
  }
  const std::vector<uint8_t>& sent() const { return sent_; }

 private:
  const bool datagram_;
  SocketAddress remote_;
  SocketAddress peer_;
  ConnState state_ = CS_CLOSED;
  int error_ = 0;
  std::deque<std::vector<uint8_t>> chunks_;
  std::vector<uint8_t> sent_;
};

// Splits `data` into chunks: each chunk is a length byte (0 means "the rest")
// followed by that many bytes.
inline std::vector<std::vector<uint8_t>> Chunks(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> chunks;
  size_t pos = 0;
  while (pos < size && chunks.size() < 64) {
    size_t len = data[pos++];
    if (len == 0 || len > size - pos) len = size - pos;
    chunks.emplace_back(data + pos, data + pos + len);
    pos += len;
  }
  return chunks;
}

}  // namespace fuzz_support
