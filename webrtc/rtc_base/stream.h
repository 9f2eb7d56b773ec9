#pragma once

// rtc::StreamInterface: a non-blocking stream of bytes or datagrams with an
// event signal. The SSL stream adapter is one, and runs over another.
//
// Read/Write answer SR_SUCCESS (with the count), SR_BLOCK (try again after
// the matching event), SR_EOS (the stream ended) or SR_ERROR (with an error
// code). SignalEvent(stream, events, error) carries a mask of StreamEvent
// bits; SE_CLOSE carries the error that closed the stream (0: orderly).

#include <cstddef>

#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

enum StreamState { SS_CLOSED = 0, SS_OPENING = 1, SS_OPEN = 2 };
enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };
enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

class StreamInterface {
 public:
  StreamInterface(const StreamInterface&) = delete;
  StreamInterface& operator=(const StreamInterface&) = delete;
  virtual ~StreamInterface() = default;

  virtual StreamState GetState() const = 0;
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                            int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len,
                             size_t* written, int* error) = 0;
  virtual void Close() = 0;

  sigslot::signal3<StreamInterface*, int, int> SignalEvent;

 protected:
  StreamInterface() = default;
};

}  // namespace rtc
