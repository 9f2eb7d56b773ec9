#pragma once

#include <cstddef>
#include <memory>

#include "webrtc/rtc_base/async_socket.h"

namespace rtc {

// Base of protocol adapters that run a handshake over a stream socket
// (proxy tunnels). While buffering is on, everything the peer sends is read
// into the adapter's own buffer and handed to ProcessInput(), and the user's
// Send()/Recv() fail with SOCKET_EWOULDBLOCK (set on the wrapped socket).
// With buffering off the adapter is transparent: Recv() first returns what is
// still buffered, then reads the wrapped socket, and read events pass on.
class BufferedReadAdapter : public AsyncSocketAdapter {
 public:
  // Takes ownership of `socket`; the buffer holds `buffer_size` bytes.
  BufferedReadAdapter(AsyncSocket* socket, size_t buffer_size);
  ~BufferedReadAdapter() override;

  int Send(const void* pv, size_t cb) override;
  int Recv(void* pv, size_t cb, int64_t* timestamp) override;

 protected:
  // Sends on the wrapped socket whether or not buffering is on.
  int DirectSend(const void* pv, size_t cb);
  void BufferInput(bool on = true);
  bool buffering() const { return buffering_; }

  // Called with the buffered bytes (`*len` of them, from `data`) after each
  // read while buffering. The adapter consumes a prefix: it must leave the
  // bytes it did not consume at the start of `data` and set `*len` to their
  // number (ConsumeInput() does both). Bytes left when buffering is turned
  // off are returned by the next Recv().
  virtual void ProcessInput(char* data, size_t* len) = 0;
  static void ConsumeInput(char* data, size_t* len, size_t count);

  void OnReadEvent(AsyncSocket* socket) override;

 private:
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_;
  size_t data_len_ = 0;
  bool buffering_ = false;
};

}  // namespace rtc
