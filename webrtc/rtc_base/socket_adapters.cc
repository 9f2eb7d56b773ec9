#include "webrtc/rtc_base/socket_adapters.h"

#include <algorithm>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace rtc {

BufferedReadAdapter::BufferedReadAdapter(AsyncSocket* socket,
                                         size_t buffer_size)
    : AsyncSocketAdapter(socket),
      buffer_(new char[buffer_size > 0 ? buffer_size : 1]),
      buffer_size_(buffer_size) {}

BufferedReadAdapter::~BufferedReadAdapter() = default;

int BufferedReadAdapter::Send(const void* pv, size_t cb) {
  if (buffering_) {
    SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  return AsyncSocketAdapter::Send(pv, cb);
}

int BufferedReadAdapter::Recv(void* pv, size_t cb, int64_t* timestamp) {
  if (buffering_) {
    SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  size_t read = 0;
  if (data_len_ > 0 && cb > 0) {
    read = std::min(cb, data_len_);
    std::memcpy(pv, buffer_.get(), read);
    data_len_ -= read;
    if (data_len_ > 0) std::memmove(buffer_.get(), buffer_.get() + read, data_len_);
    if (timestamp) *timestamp = -1;
    if (read == cb) return static_cast<int>(read);
  }
  int res = AsyncSocketAdapter::Recv(static_cast<char*>(pv) + read, cb - read,
                                     timestamp);
  if (res >= 0) return static_cast<int>(read) + res;
  return read > 0 ? static_cast<int>(read) : res;
}

int BufferedReadAdapter::DirectSend(const void* pv, size_t cb) {
  return AsyncSocketAdapter::Send(pv, cb);
}

void BufferedReadAdapter::BufferInput(bool on) { buffering_ = on; }

void BufferedReadAdapter::ConsumeInput(char* data, size_t* len, size_t count) {
  count = std::min(count, *len);
  *len -= count;
  if (*len > 0) std::memmove(data, data + count, *len);
}

void BufferedReadAdapter::OnReadEvent(AsyncSocket* socket) {
  if (!buffering_) {
    AsyncSocketAdapter::OnReadEvent(socket);
    return;
  }
  if (data_len_ >= buffer_size_) {
    RTC_LOG(LS_ERROR) << "Input buffer overflow";
    data_len_ = 0;
  }
  int len = AsyncSocketAdapter::Recv(buffer_.get() + data_len_,
                                     buffer_size_ - data_len_, nullptr);
  if (len < 0) {
    RTC_LOG_ERR_EX(LS_INFO, GetError()) << "Recv";
    return;
  }
  data_len_ += static_cast<size_t>(len);
  ProcessInput(buffer_.get(), &data_len_);
}

}  // namespace rtc
